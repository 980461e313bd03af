// The program as a viewer runs it: the console lines, the exit statuses,
// and the ways a run can end early.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Runs zaxamator with `args`, feeding `input` on standard input.
run_result run_zaxamator(const std::string& args, const std::string& input) {
    fs::path dir = fs::temp_directory_path() / ("zax-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    run_result r = run_command(dir, "'" ZAX_BINARY_DIR "/zaxamator' " + args, input);
    fs::remove_all(dir);
    return r;
}

std::string last_line(const std::string& text) {
    size_t end = text.size();
    if (end && text[end - 1] == '\n') --end;
    size_t start = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

// A data folder made of links to the real data, less some files, plus others.
struct data_copy {
    fs::path dir = fs::temp_directory_path() / ("zax-data-" + std::to_string(::getpid()));
    data_copy(std::initializer_list<std::string> leave_out) {
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(ZAX_DATA_DIR)) {
            std::string name = entry.path().filename().string();
            if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end())
                fs::create_symlink(entry.path(), dir / name);
        }
    }
    ~data_copy() { fs::remove_all(dir); }
    std::string arg() const { return "--data '" + dir.string() + "'"; }
};

const std::string closing = "Vorn supplied you with approximatively 2.3 effects";
const std::string quick = " --headless --virtual-clock --data '" ZAX_DATA_DIR "'";

TEST(Program, WholeShowEndsWithTheClosingLineAndFiftyOne) {
    run_result r = run_zaxamator(quick, "0");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(r.out.rfind("Loading musik...\n", 0), 0u) << r.out.substr(0, 200);
    EXPECT_LT(r.out.find("Loading musik..."), r.out.find("Z.A.X ^ Zaxamator ^ initialisation"));
    EXPECT_EQ(last_line(r.out), closing);
}

// The host's own line under the menu (the program's text is its own): the
// show flashes and how to dim it, or that it is dimmed.
TEST(Program, TheMenuWarnsOfFlashingLights) {
    struct menu {
        const char* options;
        const char* input;
        const char* says;
    };
    for (const menu& c :
         {menu{"", "x3\x1b", "zaxamator: this show has flashing lights; --dim-flashes dims them.\n"},
          menu{" --dim-flashes", "0",
               "zaxamator: this show has flashing lights: dimmed (--dim-flashes).\n"}}) {
        run_result r = run_zaxamator(quick + c.options + " --keys esc@0- 2>&1", c.input);
        const size_t menu_end = r.out.find("Make Your Choice :\n");
        ASSERT_NE(menu_end, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.says), menu_end + 19) << c.options << "\n" << r.out;
        run_result apart = run_zaxamator(quick + c.options + " --keys esc@0-", c.input);
        EXPECT_EQ(apart.out.find("flashing"), std::string::npos) << "the program's text is its own";
        EXPECT_EQ(apart.err, c.says);
    }
}

TEST(Program, EscapeHeldRunsThroughTheTimeline) {
    run_result r = run_zaxamator(quick + " --keys esc@0-", "4");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(last_line(r.out), closing);
}

TEST(Program, EscapeOrEndOfInputAtTheMenuStops) {
    for (const char* input : {"x3\x1b", ""}) {
        run_result r = run_zaxamator(quick, input);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.out.find("Make Your Choice :\n\nUser break!\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(closing), std::string::npos);
    }
}

TEST(Program, MissingOrBrokenMusicIsAKitError) {
    data_copy without_music({"ZEDAV.XM"});
    run_result r = run_zaxamator("--headless --virtual-clock " + without_music.arg(), "0");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Loading musik...\nMIDAS error: Unable to open file\n");

    std::string real = slurp(fs::path(ZAX_DATA_DIR) / "ZEDAV.XM");
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919u + 13u) >> 3);
    for (const std::string& bytes : {std::string(), noise, real.substr(0, 300)}) {
        std::ofstream(without_music.dir / "ZEDAV.XM", std::ios::binary) << bytes;
        r = run_zaxamator("--headless --virtual-clock " + without_music.arg(), "0");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Loading musik...\nMIDAS error: Invalid module file\n");
        fs::remove(without_music.dir / "ZEDAV.XM");
    }
}

TEST(Program, MissingTunnelTextureStopsBeforeTheMenu) {
    data_copy without_map({"map3.raw"});
    run_result r = run_zaxamator("--headless --virtual-clock " + without_map.arg(), "0");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("map3.raw"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Now choose your video mode"), std::string::npos);
}

TEST(Program, BadOptionsAreRefused) {
    struct bad {
        const char* args;
        const char* says;  // part of the message
    };
    for (const bad& c : {bad{"--bogus", "unknown option"}, bad{"--keys", "needs a value"},
                         bad{"--keys enter@3", "--keys"}, bad{"--shots x", "--shots"},
                         bad{"--headless=1", "takes no value"},
                         bad{"--capture-quality best", "fast, small, share or lossless"},
                         bad{"--capture-quality", "needs a value"},
                         bad{"--capture x.mov", ".mp4, .mkv, .webm, .gif or .webp"},
                         bad{"--capture x", ".mp4, .mkv, .webm, .gif or .webp"},
                         bad{"--capture-quality small", "--capture"},
                         bad{"--frame-log a.txt --frame-log b.txt", "given twice"},
                         bad{"--capture a.mp4 --capture=b.mkv", "given twice"},
                         bad{"--look blurry", "sharp or crt"}, bad{"--look", "needs a value"},
                         bad{"--look=CRT", "sharp or crt"},
                         bad{"--look crt --capture x.mp4", "1080p or more"}}) {
        run_result r = run_zaxamator(c.args, "");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(std::string("zaxamator: ")), std::string::npos) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    run_result help = run_zaxamator("--help", "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--virtual-clock"), std::string::npos);
}

// Under the virtual clock a run depends on nothing but its input: two runs
// present the same frames at the same ticks, hash for hash.  Esc held from
// tick 2800 on ends every later part at once, so the runs cover the title, the
// first tunnel and rotozoom passes and the start of the second tunnel pass
// (where the tunnel's own clock carries on), with their particles and music,
// and still end as a whole show does.
// speed@T=-1 in the key script: the frame log of the show played backwards
// under the virtual clock is the forward run's frame log in reverse, line for
// line (the title's ticks, the passage into the first tunnel, and back to
// the first frame, where it pauses; the script done, it plays on forwards).
TEST(Program, BackwardsFrameLogIsTheShowsInReverse) {
    fs::path dir = fs::temp_directory_path() / ("zax-backwards-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path forward = dir / "forward.txt", backward = dir / "backward.txt";
    run_result a = run_zaxamator(quick + " --end 1200t --frame-log '" + forward.string() + "'", "0");
    run_result b = run_zaxamator(quick + " --start 1100t --end 1200t --keys speed@1110=-1 --frame-log '" +
                                     backward.string() + "'",
                                 "0");
    ASSERT_EQ(a.status, 51) << a.err;
    ASSERT_EQ(b.status, 51) << b.err;
    auto read_lines = [](const fs::path& file) {
        std::vector<std::string> lines;
        std::istringstream text(slurp(file));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> whole = read_lines(forward), run = read_lines(backward);
    fs::remove_all(dir);
    auto tick_of = [](const std::string& line) { return std::stoll(line.substr(0, line.find(' '))); };
    // 1100 .. 1110 forwards, 1109 .. the first frame backwards, then on to 1200.
    size_t turn = 1;
    while (turn < run.size() && tick_of(run[turn]) > tick_of(run[turn - 1])) ++turn;
    ASSERT_LT(turn, run.size());
    EXPECT_EQ(tick_of(run[turn - 1]), 1110);
    size_t again = turn + 1;
    while (again < run.size() && tick_of(run[again]) < tick_of(run[again - 1])) ++again;
    const std::vector<std::string> back(run.begin() + ptrdiff_t(turn), run.begin() + ptrdiff_t(again));
    auto upto = std::find_if(whole.begin(), whole.end(),
                             [&](const std::string& line) { return tick_of(line) >= 1110; });
    std::vector<std::string> expected(whole.begin(), upto);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(back.size(), expected.size());
    EXPECT_TRUE(back == expected) << "the backwards frames are not the show's in reverse";
    EXPECT_TRUE(std::vector<std::string>(run.begin() + ptrdiff_t(again), run.end()) ==
                std::vector<std::string>(whole.begin() + 1, whole.end()));
}

// --speed -1 from --start down to --end: each tick's frame once, the forward
// run's in reverse, and there the show ends as a show does (its closing
// line, 51).  The frame log at 0.5x is the one at 1x: every tick once.
TEST(Program, ARunAtASpeedShowsEachTickOnceEitherWay) {
    fs::path dir = fs::temp_directory_path() / ("zax-speed-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path forward = dir / "forward.txt", backward = dir / "backward.txt",
                   slow = dir / "slow.txt";
    run_result a = run_zaxamator(quick + " --end 1200t --frame-log '" + forward.string() + "'", "0");
    run_result b = run_zaxamator(quick + " --speed -1 --start 1200t --end 1100t --frame-log '" +
                                     backward.string() + "'",
                                 "0");
    run_result c = run_zaxamator(quick + " --speed 0.5 --end 1200t --frame-log '" + slow.string() + "'", "0");
    const std::string whole = slurp(forward), back = slurp(backward), half = slurp(slow);
    fs::remove_all(dir);
    ASSERT_EQ(a.status, 51) << a.err;
    ASSERT_EQ(b.status, 51) << b.err;
    ASSERT_EQ(c.status, 51) << c.err;
    EXPECT_EQ(last_line(b.out), last_line(a.out));
    EXPECT_TRUE(half == whole) << "at 0.5x the frame log differs from 1x";
    std::vector<std::string> expected, run;
    std::istringstream forward_lines(whole), backward_lines(back);
    for (std::string line; std::getline(forward_lines, line);) {
        const int64_t tick = std::stoll(line.substr(0, line.find(' ')));
        if (tick >= 1100 && tick <= 1200) expected.insert(expected.begin(), line);
    }
    for (std::string line; std::getline(backward_lines, line);) run.push_back(line);
    EXPECT_EQ(run.size(), expected.size());
    EXPECT_TRUE(run == expected) << "the frames of --speed -1 are not the show's in reverse";
}

// Backwards on the real clock a run set going backwards takes its time: two
// seconds of show at -4x last half a second at least (a busy machine only
// makes it longer), each frame once, from --start down to --end.  It ended
// at once, its first frame and its last, before the wall time was counted
// from its first frame.
TEST(Program, ARunBackwardsOnTheRealClockTakesItsTime) {
    // A frame log's lines as (platform tick, the rest: the frame itself).
    auto backwards_run = [](const std::string& clock) {
        fs::path log = fs::temp_directory_path() / ("zax-back-" + std::to_string(::getpid()) + ".txt");
        const auto started = std::chrono::steady_clock::now();
        run_result r = run_zaxamator(" --headless --data '" ZAX_DATA_DIR "'" + clock +
                                         " --speed -4 --start 1400t --end 1120t --frame-log '" +
                                         log.string() + "'",
                                     "0");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::istringstream lines(slurp(log));
        fs::remove(log);
        EXPECT_EQ(r.status, 51) << r.err;
        std::vector<std::pair<int64_t, std::string>> frames;
        for (std::string line; std::getline(lines, line);) {
            const size_t space = line.find(' ');
            frames.emplace_back(std::stoll(line.substr(0, space)), line.substr(space + 1));
        }
        return std::pair{frames, took.count()};
    };
    const auto exact = backwards_run(" --virtual-clock").first;
    const auto [real, took] = backwards_run("");
    ASSERT_GE(exact.size(), 2u);
    ASSERT_GE(real.size(), 2u);
    EXPECT_EQ(exact.front().first, 1400);
    EXPECT_EQ(exact.back().first, 1120);
    // A quarter of the 280 ticks' time at least, whatever the machine's load.
    EXPECT_GE(took, 280.0 / 140 / 4);
    // On the real clock the platform's ticks count from the program's start,
    // which a busy machine delays: the frames are the show's own from 1400t
    // down to 1120t, each once, in the order backward play shows them.
    EXPECT_EQ(real.front().second, exact.front().second);
    EXPECT_EQ(real.back().second, exact.back().second);
    size_t at = 0;
    for (const auto& [tick, frame] : real) {
        while (at < exact.size() && exact[at].second != frame) ++at;
        ASSERT_LT(at, exact.size()) << "a frame at " << tick << " is not the show's, or out of order";
        ++at;
    }
    for (size_t i = 1; i < real.size(); ++i) EXPECT_LT(real[i].first, real[i - 1].first);
}

// Headless on the real clock nobody can lift a pause once the key script
// has nothing left: the show ends there, as --end ends it (the closing
// line, status 51), with a line saying why.  A pause the script lifts
// holds until then.  (A run that hangs is stopped after two minutes.)
TEST(Program, APauseNobodyCanLiftEndsTheRunWhereItStands) {
    const fs::path dir = fs::temp_directory_path() / ("zax-paused-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto on_the_real_clock = [&](const std::string& args) {
        return run_command(dir,
                           "timeout 120 '" ZAX_BINARY_DIR "/zaxamator' --headless --data '" ZAX_DATA_DIR
                           "' " + args,
                           "0");
    };
    for (const char* keys : {"pause@100", "speed@300=-1"}) {
        run_result r = on_the_real_clock(std::string("--keys ") + keys);
        EXPECT_EQ(r.status, 51) << keys << ": " << r.err;
        EXPECT_NE(r.err.find("zaxamator: the show stands paused at "), std::string::npos)
            << keys << ": " << r.err;
        EXPECT_NE(r.out.find(closing), std::string::npos) << keys;
    }
    run_result lifted = on_the_real_clock("--end 300t --keys pause@100,resume@200");
    EXPECT_EQ(lifted.status, 51) << lifted.err;
    EXPECT_EQ(lifted.err.find("stands paused"), std::string::npos) << lifted.err;
    fs::remove_all(dir);
}

// The key script's clock moves with a seek: the worked example --help and
// the README give (play 5 s, go to 1:10, end the show 3 s later) does so.
// Its frames are the show's to the seek and from 1:10 to the Esc, and after
// the Esc only the few the parts draw as they run out.
TEST(Program, TheKeyScriptsSeekThenStopExampleDoesWhatItSays) {
    const std::string help = run_zaxamator("--help", "").out;
    const size_t at = help.find("--keys seek@");
    ASSERT_NE(at, std::string::npos) << "no worked example in --help";
    const std::string script = help.substr(at + 7, help.find_first_of(" \n", at + 7) - (at + 7));
    EXPECT_EQ(script, "seek@700=1:10,esc@10220-");
    EXPECT_NE(slurp(ZAX_SOURCE_DIR "/README.md").find("--keys " + script + " "), std::string::npos)
        << "the README's example differs";

    fs::path dir = fs::temp_directory_path() / ("zax-example-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path whole = dir / "whole.txt", example = dir / "example.txt";
    run_result a = run_zaxamator(quick + " --end 10400t --frame-log '" + whole.string() + "'", "0");
    run_result b = run_zaxamator(quick + " --keys " + script + " --frame-log '" + example.string() + "'", "0");
    ASSERT_EQ(a.status, 51) << a.err;
    EXPECT_EQ(b.status, 51) << b.err;
    std::map<int64_t, std::string> show;
    std::vector<std::pair<int64_t, std::string>> run;
    for (auto [file, into] : {std::pair{whole, 0}, std::pair{example, 1}}) {
        std::istringstream lines(slurp(file));
        int64_t tick;
        for (std::string rest; lines >> tick && std::getline(lines, rest);) {
            if (into == 0) show[tick] = rest;
            else run.emplace_back(tick, rest);
        }
    }
    fs::remove_all(dir);
    size_t i = 0;
    for (; i < run.size() && run[i].first <= 700; ++i)
        EXPECT_EQ(run[i].second, show[run[i].first]) << "before the seek, tick " << run[i].first;
    EXPECT_GE(i, 690u) << "the show did not play to 700";
    ASSERT_LT(i, run.size());
    EXPECT_EQ(run[i].first, 9800) << "the seek's frame";
    for (; i < run.size() && run[i].first <= 10220; ++i)
        EXPECT_EQ(run[i].second, show[run[i].first]) << "after the seek, tick " << run[i].first;
    EXPECT_EQ(run[i - 1].first, 10220) << "the show did not play to the Esc";
    EXPECT_LT(run.size() - i, 40u) << "the show went on after the Esc";
}

TEST(Program, VirtualClockRunsRepeatFrameForFrame) {
    fs::path dir = fs::temp_directory_path() / ("zax-replay-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path log = dir / ("frames-" + std::to_string(run) + ".txt");
        run_result r =
            run_zaxamator(quick + " --keys esc@2800- --frame-log '" + log.string() + "'", "0");
        ASSERT_EQ(r.status, 51) << r.err;
        logs[run] = slurp(log);
    }
    fs::remove_all(dir);

    std::istringstream lines(logs[0]);
    std::set<std::string> hashes;
    int frames = 0;
    for (std::string platform, tick, hash; lines >> platform >> tick >> hash; ++frames)
        hashes.insert(hash);
    EXPECT_GT(frames, 2700);
    EXPECT_GT(hashes.size(), 1500u);  // a moving show, not one frame over and over
    EXPECT_TRUE(logs[0] == logs[1]) << "the two runs' frame logs differ";
}

}  // namespace
