/*
 * Gives each test a scratch folder and runs /bin/sh scripts there through run_command, with $ZAX
 * and $DATA set from build-time paths. The deadline variant wraps the same run in timeout(1).
 * leftovers lists any other files in the folder, and install_fake_ffmpeg puts an executable script
 * in its bin. A scratch must be built while a test runs, because its name comes from the current
 * test.
 */
#include "support/shell_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

scratch::scratch() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("zax-hard-" + std::to_string(::getpid()) + "-" + test->name());
    // Clears any folder left behind by an earlier run with the same process id and test name.
    fs::remove_all(dir);
    fs::create_directories(dir);
}

scratch::~scratch() { fs::remove_all(dir); }

namespace {

run_result run_script_as(const scratch& where, const std::string& runner, const std::string& script,
                         const std::string& input) {
    std::ofstream(where.dir / "in", std::ios::binary) << input;
    std::ofstream(where.dir / "script.sh") << script << "\n";
    return run_command(where.dir,
                       "ZAX='" ZAX_BINARY_DIR "/zaxamator' DATA='" ZAX_DATA_DIR "' " + runner +
                           "/bin/sh script.sh",
                       input);
}

}  // namespace

run_result run_script(const scratch& where, const std::string& script, const std::string& input) {
    return run_script_as(where, "", script, input);
}

run_result run_script_with_deadline(const scratch& where, const std::string& script,
                                    const std::string& input) {
    // timeout(1) runs the script in a process group of its own and stops the
    // whole group: the program, and an encoder it started that it did not stop.
    const std::string seconds = std::to_string(script_deadline_seconds);
    run_result r = run_script_as(where, "timeout -k 10 " + seconds + " ", script, input);
    // 124 is the status timeout(1) returns when it stopped the command. -k 10 sends a kill if the
    // group is still running 10 s after the first signal.
    if (r.status == 124)
        r.err += "\n[the run did not end within " + seconds + " s and was stopped]\n";
    return r;
}

std::vector<std::string> leftovers(const scratch& here, const std::set<std::string>& expected) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(here.dir)) {
        std::string name = entry.path().filename().string();
        if (!expected.count(name)) names.push_back(name);
    }
    return names;
}

void install_fake_ffmpeg(const scratch& here, const std::string& fake) {
    fs::create_directories(here.dir / "bin");
    std::ofstream(here.dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << fake << "\n";
    // Gives the owner read, write and execute, so the shebang script can be run as ffmpeg.
    fs::permissions(here.dir / "bin" / "ffmpeg", fs::perms::owner_all);
}
