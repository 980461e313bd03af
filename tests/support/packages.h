// What the tests of the packages people download share: where ./zax puts
// the Windows zip and the Wine prefixes, fresh folders, commands run with
// Windows's CR LF read as LF, the Debian source version a library was built
// from, and the unpacked zip, made once for a whole suite (WindowsZip).
// ./zax test makes the packages first (./zax windows, ./zax deb); without
// them, or without Wine, the tests are skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/program_run.h"

namespace packages {

namespace fs = std::filesystem;

inline const fs::path source_dir = ZAX_SOURCE_DIR;
inline const fs::path windows_zip = source_dir / "build-win" / "zaxamator-win64.zip";
inline const fs::path wine_prefix = source_dir / "build-win" / "wineprefix";
// Wine's desktop process serves every program of a prefix with the display
// it was started with: the windowed run gets a prefix of its own, so that it
// never shares one started by a headless run without a display.
inline const fs::path window_prefix = source_dir / "build-win" / "wineprefix-window";
inline const std::string closing = "Vorn supplied you with approximatively 2.3 effects";

// Windows writes text to the console and pipes with CR LF.
inline std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Runs `command` in `folder` with `input` on standard input; Windows's CR LF as LF.
inline run_result run_in(const fs::path& folder, const std::string& command,
                         const std::string& input) {
    run_result r = run_command(folder, command, input);
    r.out = without_cr(r.out);
    r.err = without_cr(r.err);
    return r;
}

inline fs::path fresh_folder(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("zax-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The Debian source version that tools/build-libxmp.sh (or build-soundtouch.sh)
// built into `prefix`, from its record `.zax-libxmp` (`.zax-soundtouch`).
inline std::string built_version(const fs::path& prefix,
                                 const std::string& record_name = ".zax-libxmp") {
    std::istringstream record(slurp(prefix / record_name));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(record, line);
    return line;
}

// A fresh folder `name` with the stand-in encoder that ./zax windows builds
// as `bin`/ffmpeg.exe; empty when there is no stand-in.
inline fs::path folder_with_fake_ffmpeg(const std::string& name, const fs::path& bin) {
    const fs::path fake = fs::path(source_dir) / "build-win" / "exe" / "zax_fake_ffmpeg.exe";
    if (!fs::exists(fake)) return {};
    fs::path dir = fresh_folder(name);
    fs::create_directories(dir / bin);
    fs::copy_file(fake, dir / bin / "ffmpeg.exe");
    return dir;
}

// The Windows zip unpacked once for the suite, run under Wine.
class WindowsZip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!fs::exists(windows_zip) || std::system("command -v wine > /dev/null") != 0) return;
        unpacked = fresh_folder("win");
        std::string unzip = "unzip -q " + in_quotes(windows_zip) + " -d " + in_quotes(unpacked);
        ready = std::system(unzip.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (!unpacked.empty()) fs::remove_all(unpacked);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no Windows zip or no Wine: run ./zax windows";
    }

    // zaxamator.exe from the unpacked zip (or `exe`), run under Wine.
    static std::string wine(const std::string& args, const std::string& environment = "",
                            const fs::path& exe = {}) {
        return "env WINEPREFIX=" + in_quotes(wine_prefix) + " WINEDEBUG=-all " + environment +
               " wine " + in_quotes(exe.empty() ? unpacked / "zaxamator.exe" : exe) + " " + args;
    }

    static inline fs::path unpacked;
    static inline bool ready = false;
};

}  // namespace packages
