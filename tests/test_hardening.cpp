// The program against hostile surroundings: outputs that take no writes,
// data files that are not files, encoders that hang, signals, odd descriptors
// and odd option values.  Every case runs the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/running_devices.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/sound_kit.h"
#include "host/capture.h"
#include "support/counting_audio.h"
#include "support/little_memory.h"
#include "support/program_run.h"
#include "xm/xm_writer.h"

namespace fs = std::filesystem;

namespace {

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
    std::ofstream(where.dir / "in", std::ios::binary) << input;  // for scripts that read it again
    std::ofstream(where.dir / "script.sh") << script << "\n";
    return run_command(where.dir,
                       "ZAX='" ZAX_BINARY_DIR "/zaxamator' DATA='" ZAX_DATA_DIR "' /bin/sh script.sh",
                       input);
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

TEST(Hardening, ShotsThatCannotBeWrittenOrAreNeverReachedFailTheRun) {
    scratch here;
    fs::create_directories(here.dir / "shot-0.png");  // a folder where the picture should go
    run_result r = run_script(here, quick + "--shots 0,1");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("shot at tick 0 not written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(here.dir / "shot-1.png"));  // the others are still made
    run_result past = run_script(here, quick + "--shots 1,25500");
    EXPECT_EQ(past.status, 1) << past.err;
    EXPECT_NE(past.err.find("no shot at tick 25500"), std::string::npos) << past.err;
}

// ---- start-up ----

TEST(Hardening, ARefusedStartLeavesAnExistingFrameLogAlone) {
    scratch here;
    // A name of no known kind is a bad option (2); a folder that is not there fails (1).
    for (auto [capture, status] : {std::pair{"x.avi", 2}, {"no/such/folder/x.mp4", 1}}) {
        std::ofstream(here.dir / "fl.txt") << "kept\n";
        run_result r = run_script(here, quick + "--frame-log fl.txt --capture " + capture);
        EXPECT_EQ(r.status, status) << capture << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "fl.txt"), "kept\n") << capture;
    }
}

// Each line of a frame log: platform tick, tick_count, hash.
bool is_frame_log_line(const std::string& line) {
    size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first == 0 || first == std::string::npos || second == std::string::npos) return false;
    std::string tick = line.substr(0, first), count = line.substr(first + 1, second - first - 1),
                hash = line.substr(second + 1);
    if (!count.empty() && count[0] == '-') count.erase(0, 1);
    auto all_of = [](const std::string& text, const char* allowed) {
        return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
    };
    return all_of(tick, "0123456789") && all_of(count, "0123456789") && hash.size() == 16 &&
           all_of(hash, "0123456789abcdef");
}

bool is_frame_log(const std::string& text) {
    std::istringstream in(text);
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines)
        if (!is_frame_log_line(l)) return false;
    return lines > 0;
}

TEST(Hardening, AClosedStandardDescriptorIsNotTakenByTheFrameLog) {
    scratch here;
    // The menu goes to standard output and the note on the missing display to
    // standard error: with either closed, neither may land in the log.
    for (const char* closed : {">&-", "2>&-"}) {
        run_result r = run_script(here, "env -u DISPLAY -u WAYLAND_DISPLAY \"$ZAX\" "
                                        "--virtual-clock --data \"$DATA\" --keys esc@0- "
                                        "--frame-log log.txt " +
                                            std::string(closed));
        EXPECT_EQ(r.status, 51) << closed;
        std::string log = slurp(here.dir / "log.txt");
        EXPECT_TRUE(is_frame_log(log)) << closed << "\n" << log.substr(0, 300);
    }
}

// Files in the folder other than the ones a test made itself: temporary
// files left behind.
std::vector<std::string> leftovers(const scratch& here, const std::set<std::string>& expected) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(here.dir)) {
        std::string name = entry.path().filename().string();
        if (!expected.count(name)) names.push_back(name);
    }
    return names;
}

TEST(Hardening, OutputsThatAreNotTheRunsOwnAreNeverWrittenThrough) {
    scratch here;
    // The terminal picture goes to a terminal only: a log appended to (or a
    // new file, or a pipe) is refused before anything is written to it.
    std::ofstream(here.dir / "app.log") << "line 1\nline 2\n";
    for (const char* redirect : {">> app.log", "> new.log", "| cat > piped.log"}) {
        run_result r = run_script(here, "\"$ZAX\" --terminal --headless --virtual-clock "
                                        "--data \"$DATA\" --keys esc@0- " +
                                            std::string(redirect));
        EXPECT_NE(r.err.find("--terminal"), std::string::npos) << redirect << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "app.log"), "line 1\nline 2\n") << redirect;
    }
    EXPECT_EQ(slurp(here.dir / "new.log"), "");
    EXPECT_EQ(slurp(here.dir / "piped.log"), "");
    // `$?` of a pipe is its last command's: the status is asked for alone.
    run_result alone = run_script(here, "\"$ZAX\" --terminal --headless --data \"$DATA\" > f");
    EXPECT_EQ(alone.status, 2) << alone.err;

    // An output that names one of the show's data files, run in (a copy of)
    // the data folder, is refused before anything is opened.
    ASSERT_EQ(std::system(("cp -r '" + std::string(ZAX_DATA_DIR) + "' '" + here.path("d") + "'")
                              .c_str()),
              0);
    for (const char* output : {"--frame-log ZEDAV.XM", "--frame-log map3.raw",
                               "--frame-log ./PIX1.RAW", "--capture ../d/TITRE.mp4"}) {
        if (std::string(output).find("TITRE.mp4") != std::string::npos)
            fs::create_hard_link(here.dir / "d" / "TITRE.RAW", here.dir / "d" / "TITRE.mp4");
        run_result r = run_script(here, "cd d && \"$ZAX\" --headless --virtual-clock --keys esc@0- " +
                                            std::string(output));
        EXPECT_EQ(r.status, 2) << output << "\n" << r.err;
        EXPECT_NE(r.err.find("data file"), std::string::npos) << output << "\n" << r.err;
    }
    for (const char* name : {"ZEDAV.XM", "map3.raw", "PIX1.RAW", "TITRE.RAW"})
        EXPECT_TRUE(slurp(here.dir / "d" / name) == slurp(fs::path(ZAX_DATA_DIR) / name)) << name;
}

TEST(Hardening, AFrameLogIsPutInPlaceWholeOnlyAfterACompleteShow) {
    scratch here;
    // Runs that end early leave an existing log as it was, and no
    // temporary file beside it.
    struct early {
        const char* what;
        const char* script;
        int status;
    };
    const std::string data_without = "rm -rf d && mkdir d && for f in \"$DATA\"/*; do ln -s \"$f\" d/; done && rm d/";
    for (const early& c :
         {early{"Esc at the menu", "", 3},
          early{"no music", "ZEDAV.XM", 255},
          early{"no tunnel map", "map3.raw", 4}}) {
        std::ofstream(here.dir / "fl.txt") << "kept\n";
        std::string script =
            *c.script ? data_without + c.script +
                            "\n\"$ZAX\" --headless --virtual-clock --data d --frame-log fl.txt"
                      : quick + "--frame-log fl.txt";
        run_result r = run_script(here, script, *c.script ? "0" : "\x1b");
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "fl.txt"), "kept\n") << c.what;
        fs::remove_all(here.dir / "d");
        EXPECT_EQ(leftovers(here, {"fl.txt", "in", "out", "err", "script.sh"}),
                  std::vector<std::string>{})
            << c.what;
    }

    // Two runs logging to one name at once: both complete, and the log is
    // the whole log of one of them, never a mix.
    const std::string run = "\"$ZAX\" --headless --virtual-clock --data \"$DATA\" ";
    run_result alone = run_script(here, run + "--keys esc@280- --frame-log short.txt < in; " + run +
                                            "--keys esc@1400- --frame-log long.txt < in");
    ASSERT_EQ(alone.status, 51);
    run_result both = run_script(here, run + "--keys esc@1400- --frame-log fl.txt < in > /dev/null & " +
                                           run + "--keys esc@280- --frame-log fl.txt < in > /dev/null; "
                                                 "a=$?; wait $!; echo $a $?");
    EXPECT_EQ(both.out, "51 51\n") << both.err;
    std::string log = slurp(here.dir / "fl.txt");
    EXPECT_TRUE(log == slurp(here.dir / "short.txt") || log == slurp(here.dir / "long.txt"))
        << log.size() << " bytes, " << std::count(log.begin(), log.end(), '\0') << " NULs";
    EXPECT_EQ(leftovers(here, {"fl.txt", "short.txt", "long.txt", "in", "out", "err", "script.sh"}),
              std::vector<std::string>{});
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

// ---- a misbehaving encoder ----

// Puts `fake` in the scratch folder's bin as the ffmpeg the program finds;
// it knows that folder as $FAKE_DIR.
void install_fake_ffmpeg(const scratch& here, const std::string& fake) {
    fs::create_directories(here.dir / "bin");
    std::ofstream(here.dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << fake << "\n";
    fs::permissions(here.dir / "bin" / "ffmpeg", fs::perms::owner_all);
}

const std::string with_fake = "export FAKE_DIR=\"$PWD\" PATH=\"$PWD/bin:$PATH\"\n";

// An encoder that takes everything it is given and never ends.
const std::string never_ends =
    "echo $$ > \"$FAKE_DIR/ffmpeg.pid\"\n"
    "cat <&3 >/dev/null & cat <&4 >/dev/null; wait\n"
    "exec sleep 100000";

// Captures the show's first two seconds with a one-second limit.
run_result capture_with(const scratch& here, const std::string& fake) {
    install_fake_ffmpeg(here, fake);
    return run_script(here, with_fake +
                                "export ZAX_ENCODER_TIMEOUT=1\n"
                                "\"$ZAX\" --data \"$DATA\" --keys esc@280- "
                                "--capture show.mp4");
}

// The stand-in ffmpeg has ended (or waits only to be reaped by init).
bool ffmpeg_ended(const scratch& here) {
    std::string pid = slurp(here.dir / "ffmpeg.pid");
    if (pid.empty()) return false;
    for (int i = 0; i < 200; ++i) {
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

TEST(Hardening, AHungEncoderIsStoppedAndTheCaptureFails) {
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

TEST(Hardening, TwoCapturesToOneNameNeverWriteIntoEachOther) {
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

TEST(Hardening, ASlowEncoderThatKeepsReadingFinishes) {
    scratch here;
    // Takes the picture in bursts with pauses under the limit, writing its
    // file as it goes (as a real encoder does), and takes a while over the end.
    run_result r =
        capture_with(here,
                     "for last; do :; done\n"
                     "(while [ \"$(dd bs=65536 count=64 2>/dev/null <&3 | wc -c)\" -gt 0 ]; do "
                     "echo frames >> \"${last#file:}\"; sleep 0.4; done) &\n"
                     "cat <&4 >/dev/null\nwait\nsleep 0.5\necho done >> \"${last#file:}\"");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(videos_in(here), std::vector<std::string>{"show.mp4"});
}

TEST(Hardening, AQuitCrashOrAbortMidCaptureRemovesThePartialFile) {
    for (int sig : {SIGQUIT, SIGSEGV, SIGABRT}) {
        scratch here;
        install_fake_ffmpeg(here, never_ends);
        run_result r = run_script(here, with_fake +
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

// ---- data files that are not what they should be ----

// How a data file is spoiled, as shell commands on $F (its path in a copy
// of the data folder) and $REAL (the good file).
struct spoiled {
    const char* what;
    const char* make;
};
const spoiled fifo{"a FIFO", "mkfifo \"$F\""};
const spoiled folder{"a folder", "mkdir \"$F\""};
const spoiled device{"a device", "ln -s /dev/zero \"$F\""};
const spoiled empty{"empty", ": > \"$F\""};
const spoiled cut_short{"truncated", "head -c 1000 \"$REAL\" > \"$F\""};

// Runs the (shortened) show on a copy of the data with `name` spoiled; a
// hang is cut at 60 s (status 124).
run_result run_with_spoiled(const scratch& here, const std::string& name, const spoiled& how) {
    return run_script(here,
                      "rm -rf d && mkdir d && for f in \"$DATA\"/*; do ln -s \"$f\" d/; done\n"
                      "F=d/" +
                          name + " REAL=\"$DATA/" + name + "\"\nrm \"$F\"\n" + how.make +
                          "\ntimeout 60 " +
                          "\"$ZAX\" --headless --virtual-clock --data d --keys esc@0-");
}

TEST(Hardening, AModuleThatIsNotAFileOrTooBigIsAKitError) {
    scratch here;
    const spoiled huge{"4 GB (sparse)", "truncate -s 4G \"$F\""};
    for (const spoiled& how : {fifo, folder, device, huge}) {
        run_result r = run_with_spoiled(here, "ZEDAV.XM", how);
        EXPECT_EQ(r.status, 255) << how.what << "\n" << r.err;
        EXPECT_NE(r.out.find("MIDAS error"), std::string::npos) << how.what;
        EXPECT_NE(r.err.find("Module ZEDAV.XM cannot be read: "), std::string::npos)
            << how.what << "\n"
            << r.err;
    }
}

// One line says which map and why (a short map is not "the rest black":
// the show stops), with the status of missing tunnel data.
TEST(Hardening, ATunnelMapThatCannotBeReadWholeStopsTheShow) {
    scratch here;
    struct expected {
        const char* map;
        spoiled how;
        const char* why;
    };
    for (const expected& c :
         {expected{"map3.raw", fifo, "cannot be read: not a regular file"},
          expected{"map3.raw", folder, "cannot be read: a folder, not a file"},
          expected{"map3.raw", device, "cannot be read: not a regular file"},
          expected{"map3.raw", empty, "short: 0 of 196608 bytes"},
          expected{"map0.raw", cut_short, "short: 1000 of 196608 bytes"}}) {
        run_result r = run_with_spoiled(here, c.map, c.how);
        EXPECT_EQ(r.status, 4) << c.how.what << "\n" << r.err;
        EXPECT_EQ(r.err, "Cannot load the tunnel texture \"" + std::string(c.map) + "\" (" + c.why +
                             "): the show cannot run without it.\n")
            << c.how.what;
    }
}

TEST(Hardening, OtherPicturesShortOrUnreadableAreNamedAndShowBlack) {
    scratch here;
    struct expected {
        spoiled how;
        const char* says;
    };
    for (const expected& c : {expected{fifo, "cannot be read: not a regular file"},
                              expected{folder, "cannot be read: a folder"},
                              expected{empty, "is short: 0 of 192000 bytes"},
                              expected{cut_short, "is short: 1000 of 192000 bytes"}}) {
        run_result r = run_with_spoiled(here, "PIX1.RAW", c.how);
        EXPECT_EQ(r.status, 51) << c.how.what << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("Picture PIX1.RAW ") + c.says), std::string::npos)
            << c.how.what << "\n"
            << r.err;
    }
}

// ---- music that never moves on ----

// The title holds until the music changes pattern; a song that never does
// (one order, or its one pattern repeated) ends the hold when it stops.
// Esc comes at tick 900: by then the title must have given way to the
// tunnel, whose frames all differ, where a held title shows one picture.
TEST(Hardening, TheTitleEndsWhenASongOfOnePatternEnds) {
    for (const std::vector<uint8_t>& order :
         {std::vector<uint8_t>{0}, std::vector<uint8_t>{0, 0}}) {
        scratch here;
        fs::create_directories(here.dir / "d");
        for (const auto& entry : fs::directory_iterator(ZAX_DATA_DIR))
            if (entry.path().filename() != "ZEDAV.XM")
                fs::create_symlink(entry.path(), here.dir / "d" / entry.path().filename());
        xm::module_data song = xm::minimal_module({16}, order, 2);  // 1.92 s a pattern
        song.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
        ASSERT_TRUE(xm::write_file(song, (here.dir / "d" / "ZEDAV.XM").string()));

        run_result r = run_script(here,
                                  "timeout 120 \"$ZAX\" --headless --virtual-clock --data d "
                                  "--keys esc@900- --frame-log log.txt");
        EXPECT_EQ(r.status, 51) << r.err;
        std::istringstream log(slurp(here.dir / "log.txt"));
        std::set<std::string> late_pictures;
        int64_t tick = 0;
        int32_t show_tick = 0;
        std::string hash;
        while (log >> tick >> show_tick >> hash)
            if (tick >= 700 && tick < 900) late_pictures.insert(hash);
        EXPECT_GT(late_pictures.size(), 20u) << order.size() << " orders";
    }
}

// ---- the same frames on every run ----

// Under the simulated clock a window with a sound device gives the frame
// log of a headless run and of a capture, run after run.  The runs go
// through the title, which follows the music's play status, and a little
// of the tunnel.
TEST(Hardening, TheSimulatedClockGivesTheSameFramesWithAWindowAndSound) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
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
                             "xvfb-run -a -s '-screen 0 1024x768x24' sh -c '" +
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
TEST(Hardening, ADisplayThatGoesAwayEndsTheRunWithOneLine) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    scratch here;
    run_result r = run_script(
        here,
        "Xvfb -displayfd 3 -screen 0 1024x768x24 3> display 2> /dev/null & X=$!\n"
        "while [ ! -s display ]; do sleep 0.05; done\n"
        "DISPLAY=:$(cat display) SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
        "\"$ZAX\" --data \"$DATA\" --frame-log fl.txt < in > /dev/null 2> program.err & P=$!\n"
        "sleep 2\nkill $X\nwait $X\nwait $P\necho $?");
    std::string err = slurp(here.dir / "program.err");
    EXPECT_EQ(r.out, "1\n") << err;
    size_t line = err.find("zaxamator: the display went away\n");
    EXPECT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find("display went away", line + 30), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    EXPECT_EQ(leftovers(here, {"in", "out", "err", "script.sh", "display", "program.err"}),
              std::vector<std::string>{});
}

// ---- options ----

TEST(Hardening, OutOfRangeKeyTimesAreBadOptions) {
    scratch here;
    for (const char* keys : {"esc@9223372036854775807", "esc@0-9223372036854775807",
                             "esc@99999999999999999999", "esc@1099511627777"}) {
        run_result r = run_script(here, "\"$ZAX\" --headless --keys " + std::string(keys));
        EXPECT_EQ(r.status, 2) << keys;
        EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
    }
    // The last tick a script may name is still taken (the run ends long before).
    run_result r = run_script(here, quick + "--keys esc@0-,esc@1099511627776");
    EXPECT_EQ(r.status, 51) << r.err;
}

// ---- the terminal ----

// The program at the menu on a terminal of its own, run as a shell runs a
// foreground job: a session leader stands in for the shell, the program is
// a process group of its own in the foreground (so Ctrl-Z can stop it).
struct terminal_run {
    int master = -1;
    int slave = -1;  // kept open to read the terminal's settings
    pid_t shell = -1;
    pid_t program = -1;

    // Starts the program; its standard output goes to out_fd (or the
    // terminal).  The stand-in shell keeps no copy of keep_out_of_shell.
    std::string seen;  // what the program wrote to the terminal so far

    void start(int out_fd, int keep_out_of_shell = -1, bool picture = false) {
        std::string zax = ZAX_BINARY_DIR "/zaxamator";
        std::vector<std::string> args = {zax,      "--headless", "--virtual-clock", "--keys",
                                         "esc@0-", "--data",     ZAX_DATA_DIR};
        // The picture in the terminal, under the real clock so that it lasts.
        if (picture) args = {zax, "--terminal", "--headless", "--data", ZAX_DATA_DIR};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        shell = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(shell, 0);
        if (shell == 0) {
            if (keep_out_of_shell >= 0) close(keep_out_of_shell);
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
                if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
                execv(argv[0], argv.data());
                _exit(127);
            }
            setpgid(job, job);
            (void)!write(report[1], &job, sizeof job);
            int status = 0;
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
            _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        close(report[1]);
        ASSERT_EQ(read(report[0], &program, sizeof program), ssize_t(sizeof program));
        close(report[0]);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool is_raw() const { return (settings().c_lflag & (ICANON | ECHO)) == 0; }
    bool is_cooked() const { return (settings().c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }
    // Waits up to 30 s for the terminal to be raw (or not).
    bool wait_raw(bool raw) {
        for (int i = 0; i < 3000; ++i) {
            if (raw ? is_raw() : is_cooked()) return true;
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void drain() {
        char text[4096];
        pollfd p{master, POLLIN, 0};
        for (ssize_t n; poll(&p, 1, 0) > 0 && (n = read(master, text, sizeof text)) > 0;)
            seen.append(text, size_t(n));
    }
    // Waits up to 30 s for the program to have written `text`.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 3000 && seen.find(text) == std::string::npos; ++i) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen.find(text) != std::string::npos;
    }
    bool is_stopped() const {
        std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        size_t close_paren = text.rfind(')');
        return close_paren != std::string::npos && text.size() > close_paren + 2 &&
               text[close_paren + 2] == 'T';
    }
    void type(const char* keys) { (void)!write(master, keys, std::strlen(keys)); }
    // The program's exit status (128 + signal when a signal ended it).
    int finish() {
        int status = 0;
        while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {}
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~terminal_run() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

TEST(Hardening, AClosedPipeOnStandardOutputLeavesTheTerminalRestored) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    terminal_run run;
    run.start(out[1], out[0]);
    close(out[1]);
    ASSERT_TRUE(run.wait_raw(true));  // at the menu
    close(out[0]);                    // the reader quits, as `| head` does
    run.type("0");                    // the next line written raises SIGPIPE
    EXPECT_EQ(run.finish(), 128 + SIGPIPE);
    EXPECT_TRUE(run.is_cooked());
}

// Every signal that ends the program by default leaves the terminal as it
// was: cooked, on the main screen, the cursor shown.
TEST(Hardening, EverySignalThatEndsTheProgramLeavesTheTerminalAsItWas) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        terminal_run at_menu;
        at_menu.start(-1);
        ASSERT_TRUE(at_menu.wait_raw(true));
        kill(at_menu.program, sig);
        EXPECT_EQ(at_menu.finish(), 128 + sig);
        EXPECT_TRUE(at_menu.is_cooked());

        terminal_run picture;
        picture.start(-1, -1, true);
        ASSERT_TRUE(picture.wait_raw(true));
        picture.type("0");
        ASSERT_TRUE(picture.wait_for("\x1b[?1049h"));  // on the alternate screen
        kill(picture.program, sig);
        EXPECT_EQ(picture.finish(), 128 + sig);
        EXPECT_TRUE(picture.is_cooked());
        size_t entered = picture.seen.rfind("\x1b[?1049h");
        size_t left = picture.seen.rfind("\x1b[?1049l");
        EXPECT_TRUE(left != std::string::npos && left > entered) << "still on the alternate screen";
        EXPECT_GT(picture.seen.rfind("\x1b[?25h"), entered) << "the cursor is still hidden";
    }
}

// A file size limit makes writes fail as on a full disk: the run fails with
// a message, and neither a cut log nor a cut picture is left.
TEST(Hardening, AFileSizeLimitFailsTheRunAndLeavesNoCutFiles) {
    scratch here;
    run_result r = run_script(here, "ulimit -f 20\n\"$ZAX\" --headless --virtual-clock --data "
                                    "\"$DATA\" --keys esc@900- --frame-log log.txt --shots 600");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(here, {"in", "out", "err", "script.sh"}), std::vector<std::string>{});
}

TEST(Hardening, StoppedAtTheMenuAndContinuedTheTerminalIsRawAgain) {
    terminal_run run;
    run.start(-1);
    ASSERT_TRUE(run.wait_raw(true));
    run.type("\x1a");  // Ctrl-Z
    for (int i = 0; i < 3000 && !run.is_stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run.is_stopped());
    EXPECT_TRUE(run.is_cooked());  // the shell gets its terminal back
    kill(run.program, SIGCONT);    // fg
    EXPECT_TRUE(run.wait_raw(true));
    run.type("\x1b");  // one key, no Enter: Esc at the menu
    EXPECT_EQ(run.finish(), 3);
}

// ---- the devices are shut down on every way out ----

// A capture whose writer threads cannot start: open() says so, and the
// capture is not left half open (a destructor that finds no writers, the
// encoder's pipes and log still open).
TEST(Hardening, ACaptureWhoseWritersCannotStartFailsCleanly) {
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

TEST(Hardening, AnExceptionStopsTheTimerBeforeTheOutputGoes) {
    counting_audio_output output;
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
