// The program in a window on an X server of its own (Xvfb): the same frames
// as a headless run, and a display that goes away mid-show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_script.h"

namespace fs = std::filesystem;

namespace {

// ---- the same frames on every run ----

// Under the simulated clock a window with a sound device gives the frame
// log of a headless run and of a capture, run after run.  The runs go
// through the title, which follows the music's play status, and a little
// of the tunnel.
TEST(WindowRuns, TheSimulatedClockGivesTheSameFramesWithAWindowAndSound) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    scratch here;
    install_fake_ffmpeg(here,
                        "for last; do :; done\n"
                        "cat <&3 >/dev/null & cat <&4 >/dev/null; wait\n"
                        "echo video > \"${last#file:}\"");
    const std::string show = "\"$ZAX\" --virtual-clock --data \"$DATA\" --keys esc@5600- ";
    run_result r =
        run_script(here, with_fake + "export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11\n" + show +
                             "--headless --frame-log headless.txt < in > /dev/null &\n" + show +
                             "--capture show.mp4 --frame-log captured.txt < in > /dev/null 2>&1 &\n"
                             "'" ZAX_SOURCE_DIR "/tests/scripts/with_xvfb.sh' 1024x768x24 sh -c '" +
                             "\"$ZAX\" --virtual-clock --data \"$DATA\" --keys esc@5600- "
                             "--frame-log window1.txt < in > /dev/null & "
                             "\"$ZAX\" --virtual-clock --data \"$DATA\" --keys esc@5600- "
                             "--frame-log window2.txt < in > /dev/null; wait'\n"
                             "wait\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string headless = slurp(here.dir / "headless.txt");
    EXPECT_GT(std::count(headless.begin(), headless.end(), '\n'), 5600);
    for (const char* run : {"window1.txt", "window2.txt", "captured.txt"})
        EXPECT_TRUE(slurp(here.dir / run) == headless) << run << " differs from the headless run";
}

// ---- seeks in a window on the real clock ----

struct logged_frame {
    int64_t platform_tick;
    std::string rest;  // the show's tick_count and the frame's hash
};

std::vector<logged_frame> read_frame_log(const fs::path& file) {
    std::vector<logged_frame> lines;
    std::istringstream in(slurp(file));
    logged_frame line;
    while (in >> line.platform_tick && std::getline(in, line.rest)) lines.push_back(line);
    return lines;
}

// The window takes a while to open at the first graphics mode (a tenth of a
// second to seconds on a busy machine), and the music starts once it is
// open: that time is not the show's.  The first frame after each seek, on,
// back and on again, is the frame a headless run shows at the target's show
// time.  The key script's clock counts the window's opening, and a control
// whose tick the show passes on its way to a target is taken on the way: so
// the show plays at 4x, and each seek comes 1500 ticks after the target
// before it (the window may take ten seconds to open).  The frame that lands
// on a seek forward is the first one at or past its target; back, the first
// one whose platform tick falls.
TEST(WindowRuns, SeeksOnTheRealClockLandOnTheFramesOfTheirShowTime) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    scratch here;
    run_result r = run_script(
        here, "\"$ZAX\" --headless --virtual-clock --data \"$DATA\" --end 20600t "
              "--frame-log headless.txt < in > /dev/null\n"
              "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "
              "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" ZAX_SOURCE_DIR
              "/tests/scripts/with_xvfb.sh' 1024x768x24 \"$ZAX\" --data \"$DATA\" "
              "--keys speed@100=4,seek@200=8000t,seek@9500=702t,seek@2200=20599t,esc@22100- "
              "--frame-log window.txt < in > /dev/null");
    ASSERT_EQ(r.status, 51) << r.err;
    std::map<int64_t, std::string> show;
    for (const logged_frame& line : read_frame_log(here.dir / "headless.txt"))
        show[line.platform_tick] = line.rest;
    const std::vector<logged_frame> window = read_frame_log(here.dir / "window.txt");
    size_t at = 0;
    auto landed_on = [&](int64_t target) {
        while (at < window.size() && window[at].platform_tick < target) ++at;
        ASSERT_LT(at, window.size()) << "no frame after the seek to " << target;
        EXPECT_EQ(window[at].rest, show[target]) << "the first frame after the seek to " << target;
    };
    landed_on(8000);
    while (at + 1 < window.size() && window[at + 1].platform_tick >= window[at].platform_tick) ++at;
    ASSERT_LT(++at, window.size()) << "no frame after the seek back";
    EXPECT_EQ(window[at].rest, show[702]) << "the first frame after the seek back to 702";
    landed_on(20599);
}

// A window whose X server goes away mid-show: one line, status 1, and the
// outputs closed in order (the frame log of a show that was not seen to
// its end is not kept).
TEST(WindowRuns, ADisplayThatGoesAwayEndsTheRunWithOneLine) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    scratch here;
    run_result r = run_script(
        here,
        "Xvfb -displayfd 3 -screen 0 1024x768x24 3> display 2> /dev/null & X=$!\n"
        "while [ ! -s display ]; do sleep 0.05; done\n"
        "DISPLAY=:$(cat display) SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
        "\"$ZAX\" --data \"$DATA\" --frame-log fl.txt < in > /dev/null 2> program.err & P=$!\n"
        // The display goes once the show is on it: its frame log has grown
        // (a fixed wait is too short for a slow start on a busy machine).
        "i=0; while [ -z \"$(find . -name '.fl.*.partial.txt' -size +0)\" ] && [ $i -lt 600 ]; do "
        "sleep 0.1; i=$((i+1)); done\n"
        "kill $X\nwait $X\nwait $P\necho $?");
    std::string err = slurp(here.dir / "program.err");
    EXPECT_EQ(r.out, "1\n") << err;
    size_t line = err.find("zaxamator: the display went away\n");
    EXPECT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find("display went away", line + 30), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    EXPECT_EQ(leftovers(here, {"in", "out", "err", "script.sh", "display", "program.err"}),
              std::vector<std::string>{});
}

}  // namespace
