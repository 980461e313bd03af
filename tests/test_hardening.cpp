// The program against hostile surroundings: outputs that take no writes,
// data files that are not files, encoders that hang, signals, odd descriptors
// and odd option values.  Every case runs the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/running_devices.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/sound_kit.h"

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

// ---- start-up ----

TEST(Hardening, ARefusedStartLeavesAnExistingFrameLogAlone) {
    scratch here;
    for (const char* capture : {"x.avi", "no/such/folder/x.mp4"}) {
        std::ofstream(here.dir / "fl.txt") << "kept\n";
        run_result r = run_script(here, quick + "--frame-log fl.txt --capture " + capture);
        EXPECT_EQ(r.status, 1) << capture << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "fl.txt"), "kept\n") << capture;
    }
}

// Each line of a frame log: platform tick, tick_count, hash.
bool is_frame_log(const std::string& text) {
    static const std::regex line("[0-9]+ -?[0-9]+ [0-9a-f]{16}");
    std::istringstream in(text);
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines)
        if (!std::regex_match(l, line)) return false;
    return lines > 0;
}

TEST(Hardening, AClosedStandardDescriptorIsNotTakenByTheFrameLog) {
    scratch here;
    // The menu goes to standard output and the unreached shot's note to
    // standard error: with either closed, neither may land in the log.
    for (const char* closed : {">&-", "2>&-"}) {
        run_result r = run_script(here, quick + "--shots 99999999 --frame-log log.txt " + closed);
        EXPECT_EQ(r.status, 51) << closed;
        std::string log = slurp(here.dir / "log.txt");
        EXPECT_TRUE(is_frame_log(log)) << closed << "\n" << log.substr(0, 300);
    }
}

TEST(Hardening, ADeletedStartFolderMattersOnlyToRelativeOutputs) {
    scratch here;
    const std::string gone = "mkdir gone && cd gone && rmdir ../gone && ";
    run_result plain = run_script(here, gone + quick);
    EXPECT_EQ(plain.status, 51) << plain.err;
    run_result absolute = run_script(here, gone + quick + "--frame-log " + here.path("log.txt"));
    EXPECT_EQ(absolute.status, 51) << absolute.err;
    EXPECT_TRUE(is_frame_log(slurp(here.dir / "log.txt")));
    for (const char* relative : {"--frame-log log2.txt", "--shots 5"}) {
        run_result r = run_script(here, gone + quick + relative);
        EXPECT_EQ(r.status, 1) << relative;
        EXPECT_NE(r.err.find("was it deleted?"), std::string::npos) << r.err;
    }
}

// ---- the devices are shut down on every way out ----

struct counting_output : audio_output {
    std::atomic<int64_t> frames{0};
    bool open(int) override { return true; }
    void write(const int16_t*, int count) override { frames += count; }
    int64_t played_frames() override { return frames; }
    void close() override {}
};

TEST(Hardening, AnExceptionStopsTheTimerBeforeTheOutputGoes) {
    counting_output output;
    sound_module* module = nullptr;
    try {
        running_devices devices(&output, clock_kind::real);
        ASSERT_TRUE(sound_init());
        module = sound_load_module(ZAX_DATA_DIR "/ZEDAV.XM");
        ASSERT_NE(module, nullptr);
        ASSERT_NE(sound_play_module(module, 0), 0u);
        for (int i = 0; i < 200 && output.frames == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(output.frames.load(), 0);
        throw std::runtime_error("not the program's own exit");
    } catch (const std::runtime_error&) {}
    // The timer thread is gone: nothing more reaches the output.
    int64_t after = output.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output.frames.load(), after);
    sound_free_module(module);
    sound_close();
}

}  // namespace
