// The program run by a /bin/sh script in a scratch folder of the test's own,
// as a user or a shell script would run it, for the tests of how it meets
// hostile surroundings (outputs that take no writes, spoiled data, encoders
// that hang, lost displays).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"

// A scratch folder of its own for each test, named for the test and removed
// after it.
struct scratch {
    std::filesystem::path dir;
    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Runs a /bin/sh script in `where`, with $ZAX the program and $DATA the
// show's data folder, `input` on standard input (also kept as the file
// "in", for scripts that read it again).
run_result run_script(const scratch& where, const std::string& script,
                      const std::string& input = "0");

// run_script for a run that would never end if what the test checks failed
// (an encoder's hang not noticed, say): the script and all it started are
// stopped after script_deadline_seconds, a time only a hang reaches, and
// the run fails with status 124 and a line on its standard error saying so.
inline constexpr int script_deadline_seconds = 300;
run_result run_script_with_deadline(const scratch& where, const std::string& script,
                                    const std::string& input = "0");

// The start of a short headless run under the simulated clock: Esc held
// from the first tick.  Options follow.
inline const std::string quick =
    "\"$ZAX\" --headless --virtual-clock --data \"$DATA\" --keys esc@0- ";

// The host's line under the video-mode menu, on standard error.
inline const std::string flashing_lights_line =
    "zaxamator: this show has flashing lights; --dim-flashes dims them.\n";

// Files in the folder other than `expected`: temporary files left behind.
std::vector<std::string> leftovers(const scratch& here, const std::set<std::string>& expected);

// Puts `fake` (a shell script's body) in the scratch folder's bin as the
// ffmpeg the program finds once `with_fake` is run; it knows that folder as
// $FAKE_DIR.
void install_fake_ffmpeg(const scratch& here, const std::string& fake);
inline const std::string with_fake = "export FAKE_DIR=\"$PWD\" PATH=\"$PWD/bin:$PATH\"\n";
