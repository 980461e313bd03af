// Capture with an encoder that misbehaves: one that hangs, is slow, shares
// its output's name with another run's, is cut off mid-show, or whose
// writers cannot start.  A stand-in ffmpeg (a shell script) plays the part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/recording/capture.h"
#include "host/recording/ffmpeg.h"
#include "support/little_memory.h"
#include "support/shell_script.h"

namespace fs = std::filesystem;

namespace {

// An encoder that takes everything it is given and never ends.
const std::string never_ends =
    "echo $$ > \"$FAKE_DIR/ffmpeg.pid\"\n"
    "cat <&3 >/dev/null & cat <&4 >/dev/null; wait\n"
    "exec sleep 100000";

// Captures the show's first two seconds with `fake` as the encoder and a
// limit of `limit` seconds on its stalls; an encoder's hang the program
// missed ends at the script's deadline.
run_result capture_with(const scratch& here, const std::string& fake, int limit = 1) {
    install_fake_ffmpeg(here, fake);
    return run_script_with_deadline(
        here, with_fake + "export ZAX_ENCODER_TIMEOUT=" + std::to_string(limit) +
                  "\n"
                  "\"$ZAX\" --data \"$DATA\" --keys esc@280- "
                  "--capture show.mp4");
}

// The stand-in ffmpeg has ended (or waits only to be reaped by init), within
// 30 s: a busy machine is slow to run a killed process's end.
bool ffmpeg_ended(const scratch& here) {
    std::string pid = slurp(here.dir / "ffmpeg.pid");
    if (pid.empty()) return false;
    for (int i = 0; i < 3000; ++i) {
        if (kill(std::stoi(pid), 0) != 0) return true;
        std::string stat = slurp("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
        size_t paren = stat.rfind(')');
        if (paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> videos_in(const scratch& here) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(here.dir)) {
        std::string name = entry.path().filename().string();
        if (name.find(".mp4") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(EncoderFailures, AHungEncoderIsStoppedAndTheCaptureFails) {
    struct hang {
        const char* what;
        std::string fake;
        const char* message;
    };
    const hang cases[] = {
        {"reads nothing", "echo $$ > \"$FAKE_DIR/ffmpeg.pid\"\nexec sleep 100000",
         "ffmpeg took no input for 1 s"},
        {"reads all, never ends", never_ends, "ffmpeg wrote nothing for 1 s after its input ended"},
    };
    for (const hang& c : cases) {
        scratch here;
        run_result r = capture_with(here, c.fake);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_TRUE(ffmpeg_ended(here)) << c.what;
        EXPECT_EQ(videos_in(here), std::vector<std::string>{}) << c.what;
    }
}

TEST(EncoderFailures, TwoCapturesToOneNameNeverWriteIntoEachOther) {
    scratch here;
    // Writes "start PID", then, once both inputs have ended, how many bytes
    // of picture it read and "end PID": a file is whole when both lines
    // name one encoder.
    install_fake_ffmpeg(here,
                        "for last; do :; done\nout=\"${last#file:}\"\n"
                        "echo start $$ > \"$out\"\n"
                        "cat <&4 > /dev/null & n=$(cat <&3 | wc -c); wait\n"
                        "echo \"$n end $$\" >> \"$out\"");
    run_result r = run_script(here, with_fake +
                                        "\"$ZAX\" --data \"$DATA\" --keys esc@700- "
                                        "--capture same.mp4 < in > /dev/null 2>&1 &\n"
                                        "\"$ZAX\" --data \"$DATA\" --keys esc@280- "
                                        "--capture same.mp4 < in > /dev/null 2>&1\n"
                                        "a=$?; wait $!; echo $a $?");
    EXPECT_EQ(r.out, "51 51\n") << r.err;
    std::istringstream video(slurp(here.dir / "same.mp4"));
    std::string start, start_pid, bytes, end, end_pid;
    video >> start >> start_pid >> bytes >> end >> end_pid;
    EXPECT_EQ(start, "start");
    EXPECT_EQ(end, "end");
    EXPECT_EQ(start_pid, end_pid) << slurp(here.dir / "same.mp4");
    EXPECT_EQ(videos_in(here), std::vector<std::string>{"same.mp4"});
}

TEST(EncoderFailures, ASlowEncoderThatKeepsReadingFinishes) {
    scratch here;
    // Takes the picture in bursts with pauses well under the limit (a 5 s
    // limit leaves room for a busy machine's slow start of each step),
    // writing its file as it goes (as a real encoder does), and takes a
    // while over the end.
    run_result r =
        capture_with(here,
                     "for last; do :; done\n"
                     "(while [ \"$(dd bs=65536 count=64 2>/dev/null <&3 | wc -c)\" -gt 0 ]; do "
                     "echo frames >> \"${last#file:}\"; sleep 0.2; done) &\n"
                     "cat <&4 >/dev/null\nwait\nsleep 0.3\necho done >> \"${last#file:}\"",
                     5);
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(videos_in(here), std::vector<std::string>{"show.mp4"});
}

// An encoder that takes everything and ends well having written nothing
// has failed all the same: no empty file under the name, an old one kept.
TEST(EncoderFailures, AnEncoderThatWritesNothingFailsTheCapture) {
    scratch here;
    std::ofstream(here.dir / "show.mp4") << "old";
    run_result r = capture_with(here, "cat <&4 > /dev/null & cat <&3 > /dev/null; wait");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg wrote an empty file"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(here.dir / "show.mp4"), "old");
    EXPECT_EQ(videos_in(here), std::vector<std::string>{"show.mp4"});
}

TEST(EncoderFailures, AQuitCrashOrAbortMidCaptureRemovesThePartialFile) {
    for (int sig : {SIGQUIT, SIGSEGV, SIGABRT}) {
        scratch here;
        install_fake_ffmpeg(here, never_ends);
        run_result r = run_script_with_deadline(
            here, with_fake +
                      "ulimit -c 0\n"
                      "\"$ZAX\" --data \"$DATA\" --capture show.mp4 < in &\n"
                      "while [ ! -s ffmpeg.pid ]; do sleep 0.05; done\n"
                      "sleep 0.3\nkill -" +
                      std::to_string(sig) + " $!\nwait $!\n");
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(ffmpeg_ended(here)) << sig;
        EXPECT_EQ(videos_in(here), std::vector<std::string>{}) << sig;
    }
}

// A program killed outright (kill -9) can clean nothing up: its encoder
// dies with it, and the next run to write that name removes the partial
// files such runs left, its own kind only: never those of a run still going,
// nor other names' or other files'.
TEST(EncoderFailures, AnEncoderDiesWithItsProgramAndTheNextRunClearsWhatWasLeft) {
    scratch here;
    install_fake_ffmpeg(here, never_ends);
    run_result r =
        run_script_with_deadline(here, with_fake +
                                           "\"$ZAX\" --data \"$DATA\" --capture show.mp4 < in &\n"
                                           "while [ ! -s ffmpeg.pid ]; do sleep 0.05; done\n"
                                           "kill -9 $!\nwait $!\nstatus=$?\n"
                                           "echo $! > zax.pid\nexit $status\n");
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    EXPECT_TRUE(ffmpeg_ended(here));
    std::vector<std::string> left = videos_in(here);
    ASSERT_EQ(left.size(), 1u);  // the partial file: nothing could remove it
    EXPECT_EQ(left[0].rfind(".show.", 0), 0u) << left[0];

    // Beside it: a GIF pass's file of the same run, a partial file of a run
    // still going (this test's process), and files of another pattern.
    std::string dead = slurp(here.dir / "zax.pid");
    dead.resize(dead.find_first_of("\n"));  // the killed program's number
    const std::string alive = ".show." + std::to_string(getpid()) + "-abcdefghijkl.partial.mp4";
    for (const std::string& name :
         {alive, std::string(".other.1-abcdefghijkl.partial.mp4"), std::string(".show.mp4"),
          std::string(".show.x1-abcdefghijkl.partial.mp4"),
          ".show." + dead + "-abcdefghijkl.partial.mp4.palette"})
        std::ofstream(here.dir / name) << "someone's";
    install_fake_ffmpeg(here, "for last; do :; done\n"
                              "cat <&4 > /dev/null & cat <&3 > /dev/null; wait\n"
                              "echo video > \"${last#file:}\"");
    run_result again = run_script(here, with_fake + quick + "--capture show.mp4");
    EXPECT_EQ(again.status, 51) << again.err;
    std::vector<std::string> now = videos_in(here);
    std::sort(now.begin(), now.end());
    std::vector<std::string> kept = {".other.1-abcdefghijkl.partial.mp4", ".show.mp4", alive,
                                     ".show.x1-abcdefghijkl.partial.mp4", "show.mp4"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(now, kept);
}

// A long GIF says up front what it will take (two passes over every frame
// after the show, and the space for them), and each pass shows itself in
// the progress: the minutes after the show's 99 % are no silence.
TEST(EncoderFailures, ALongGifSaysWhatItTakesAndShowsItsPasses) {
    scratch here;
    // Each step reads what it is given and writes its output.
    install_fake_ffmpeg(here, "for last; do :; done\n"
                              "cat <&4 > /dev/null & cat <&3 > /dev/null; wait\n"
                              "echo picture > \"${last#file:}\"");
    // A clip of 40 s asked for; Esc ends the show early, as any show may end.
    run_result r = run_script(here, with_fake + quick + "--end 40 --capture long.gif");
    EXPECT_EQ(r.status, 51) << r.err;
    for (const char* words : {"two passes over every frame", "GB free beside it",
                              "GIF pass 1 of 2 (the palette)", "GIF pass 2 of 2 (the picture)"})
        EXPECT_NE(r.err.find(words), std::string::npos) << words << "\n" << r.err;
    EXPECT_EQ(slurp(here.dir / "long.gif"), "picture\n");
}

// ---- the devices are shut down on every way out ----

// An encoder whose descriptors cannot be set up (here a log that is no
// descriptor) is not started: it would run without them and the capture
// would learn of it only at the stall limit.
TEST(EncoderFailures, AnEncoderWhoseDescriptorsCannotBeSetUpIsNotStarted) {
    int fds[2];
    ASSERT_EQ(make_encoder_pipe(fds), 0);
    pid_t pid = 0;
    const int error = spawn_encoder({"/bin/true"}, -1, fds[0], fds[0], pid);
    if (pid > 0) waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(pid, 0);
}

// A capture whose writer threads cannot start: open() says so, and the
// capture is not left half open (a destructor that finds no writers, the
// encoder's pipes and log still open).
TEST(EncoderFailures, ACaptureWhoseWritersCannotStartFailsCleanly) {
    if (!memory_limits_work) GTEST_SKIP() << "no memory limit under the address sanitizer";
    scratch here;
    install_fake_ffmpeg(here, "cat <&4 > /dev/null & cat <&3 > /dev/null; wait");
    setenv("PATH", (here.path("bin") + ":" + getenv("PATH")).c_str(), 1);
    auto open_descriptors = [] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
        return n;
    };
    int status = in_child_with_little_memory(1 << 20, [&] {
        int before = open_descriptors();
        try {
            video_capture capture;
            std::string error = capture.open(here.path("show.mp4"));
            if (error.empty()) return 3;  // the writers started after all
            if (error.find("cannot start the capture") == std::string::npos) return 4;
        } catch (const std::exception&) {
            return 5;
        }
        return open_descriptors() == before ? 0 : 6;
    });
    if (status == 3) GTEST_SKIP() << "the writers' threads started under the limit";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(videos_in(here), std::vector<std::string>{});
}

}  // namespace
