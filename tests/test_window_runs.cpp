// The program in a window on an X server of its own (Xvfb): the same frames
// as a headless run, and a display that goes away mid-show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
