#include "support/shell_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

scratch::scratch() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("zax-hard-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
}

scratch::~scratch() { fs::remove_all(dir); }

run_result run_script(const scratch& where, const std::string& script, const std::string& input) {
    std::ofstream(where.dir / "in", std::ios::binary) << input;
    std::ofstream(where.dir / "script.sh") << script << "\n";
    return run_command(where.dir,
                       "ZAX='" ZAX_BINARY_DIR "/zaxamator' DATA='" ZAX_DATA_DIR "' /bin/sh script.sh",
                       input);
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
    fs::permissions(here.dir / "bin" / "ffmpeg", fs::perms::owner_all);
}
