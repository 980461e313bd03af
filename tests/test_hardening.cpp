// The program against hostile surroundings: outputs that take no writes,
// data files that are not files, encoders that hang, signals, odd descriptors
// and odd option values.  Every case runs the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder of its own for each test.
struct scratch {
    fs::path dir;
    scratch() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("zax-hard-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~scratch() { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Runs a /bin/sh script in `where`, with $ZAX the program and $DATA the
// show's data folder, `input` on standard input.
run_result run_script(const scratch& where, const std::string& script,
                      const std::string& input = "0") {
    std::ofstream(where.dir / "in", std::ios::binary) << input;
    std::ofstream(where.dir / "script.sh") << script << "\n";
    std::string command = "cd '" + where.dir.string() + "' && ZAX='" + ZAX_BINARY_DIR +
                          "/zaxamator' DATA='" + ZAX_DATA_DIR +
                          "' /bin/sh script.sh < in > out 2> err";
    int raw = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(where.dir / "out");
    r.err = slurp(where.dir / "err");
    return r;
}

const std::string quick = "\"$ZAX\" --headless --virtual-clock --data \"$DATA\" --keys esc@0- ";

// ---- writes that fail ----

TEST(Hardening, FrameLogWriteErrorsAreReportedAndFailTheRun) {
    scratch here;
    fs::create_directories(here.dir / "folder");
    // /dev/full refuses every write; /proc/version cannot be opened for writing
    // on some systems and refuses writes on others: either way not a 51.
    for (const char* log : {"/dev/full", "/proc/version"}) {
        run_result r = run_script(here, quick + "--frame-log " + log);
        EXPECT_EQ(r.status, 1) << log << "\n" << r.err;
        EXPECT_NE(r.err.find(log), std::string::npos) << r.err;
    }
    run_result ok = run_script(here, quick + "--frame-log log.txt");
    EXPECT_EQ(ok.status, 51) << ok.err;
    EXPECT_EQ(ok.err, "");
    EXPECT_GT(fs::file_size(here.dir / "log.txt"), 0u);
}

TEST(Hardening, ShotsThatCannotBeWrittenFailTheRun) {
    scratch here;
    fs::create_directories(here.dir / "shot-0.png");  // a folder where the picture should go
    run_result r = run_script(here, quick + "--shots 0,1");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("shot at tick 0 not written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(here.dir / "shot-1.png"));  // the others are still made
}

}  // namespace
