// The run's output files (frame log, shots) against hostile surroundings:
// places that take no writes, closed standard descriptors, outputs that are
// not the run's own, early ends, a deleted start folder, a file size limit.
// Every case runs the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/shell_script.h"

namespace fs = std::filesystem;

namespace {

// ---- writes that fail ----

TEST(OutputFiles, FrameLogWriteErrorsAreReportedAndFailTheRun) {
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
    EXPECT_EQ(ok.err, flashing_lights_line);  // the menu's line, and nothing else
    EXPECT_GT(fs::file_size(here.dir / "log.txt"), 0u);
}

TEST(OutputFiles, ShotsThatCannotBeWrittenOrAreNeverReachedFailTheRun) {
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

TEST(OutputFiles, ARefusedStartLeavesAnExistingFrameLogAlone) {
    scratch here;
    // A name of no known kind is a bad option (2); a folder that is not there fails (1).
    for (auto [capture, status] : {std::pair{"x.avi", 2}, {"no/such/folder/x.mp4", 1}}) {
        std::ofstream(here.dir / "fl.txt") << "kept\n";
        run_result r = run_script(here, quick + "--frame-log fl.txt --capture " + capture);
        EXPECT_EQ(r.status, status) << capture << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "fl.txt"), "kept\n") << capture;
    }
}

// A name as long as the system takes (here 124 two-byte letters and ".txt",
// 252 bytes) is written like any other: the temporary beside it gives up the
// end of its stem, never half a letter.
TEST(OutputFiles, ANameAsLongAsTheSystemTakesIsWritten) {
    scratch here;
    std::string name;
    for (int i = 0; i < 124; ++i) name += "\xc3\xa9";  // é
    name += ".txt";
    run_result r = run_script(here, quick + "--frame-log " + name);
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_GT(fs::file_size(here.dir / name), 0u);
    EXPECT_EQ(leftovers(here, {name, "in", "out", "err", "script.sh"}), std::vector<std::string>{});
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

TEST(OutputFiles, AClosedStandardDescriptorIsNotTakenByTheFrameLog) {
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

TEST(OutputFiles, OutputsThatAreNotTheRunsOwnAreNeverWrittenThrough) {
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

TEST(OutputFiles, AFrameLogIsPutInPlaceWholeOnlyAfterACompleteShow) {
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

TEST(OutputFiles, ADeletedStartFolderMattersOnlyToRelativeOutputs) {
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


// Two outputs of one run that are one file, however it is named (the same
// name, a link, a hard link, a folder and back, a shot's name): the run is
// refused as a repeated option is, and the file there stays as it was.
TEST(OutputFiles, OneFileNamedByTwoOutputsIsRefused) {
    scratch here;
    fs::create_directories(here.dir / "sub");
    std::ofstream(here.dir / "kept.txt") << "kept\n";
    fs::create_hard_link(here.dir / "kept.txt", here.dir / "hard.mkv");
    fs::create_symlink("kept.txt", here.dir / "link.mkv");
    install_fake_ffmpeg(here, "cat <&4 > /dev/null & cat <&3 > /dev/null; wait");
    for (const char* options :
         {"--capture same.mkv --frame-log same.mkv", "--frame-log kept.txt --capture hard.mkv",
          "--frame-log kept.txt --capture link.mkv", "--shots 1 --frame-log shot-1.png",
          "--frame-log sub/../shot-1.png --shots 1", "--shots 0,1 --capture ./sub/../same.mkv "
                                                     "--frame-log same.mkv"}) {
        run_result r = run_script(here, with_fake + quick + options);
        EXPECT_EQ(r.status, 2) << options << "\n" << r.err;
        EXPECT_NE(r.err.find("name the same file"), std::string::npos) << options << "\n" << r.err;
        EXPECT_EQ(slurp(here.dir / "kept.txt"), "kept\n") << options;
        EXPECT_EQ(leftovers(here, {"sub", "kept.txt", "hard.mkv", "link.mkv", "bin", "in", "out",
                                   "err", "script.sh"}),
                  std::vector<std::string>{})
            << options;
    }
}

// ---- links and streams ----

// The frame log lines of `text`, in order (a stream also takes the program's
// own output).
std::string frame_log_lines(const std::string& text) {
    std::istringstream in(text);
    std::string lines;
    for (std::string l; std::getline(in, l);)
        if (is_frame_log_line(l)) lines += l + "\n";
    return lines;
}

// An output named by a symbolic link goes to the link's target, and the link
// stays a link: the temporary is made and renamed beside the target, never
// over the name given.  Links are only made here, in the scratch folder.
TEST(OutputFiles, AnOutputNamedByALinkIsWrittenThroughAndTheLinkStays) {
    scratch here;
    run_result plain = run_script(here, quick + "--frame-log plain.txt");
    ASSERT_EQ(plain.status, 51) << plain.err;
    const std::string log = slurp(here.dir / "plain.txt");
    fs::create_directories(here.dir / "real");
    std::ofstream(here.dir / "real" / "old.txt") << "old\n";
    fs::create_symlink("real/old.txt", here.dir / "to-file.txt");
    fs::create_symlink("real/new.txt", here.dir / "dangling.txt");  // the target is made
    fs::create_symlink("to-file.txt", here.dir / "chain.txt");       // a link to a link
    fs::create_symlink("real/shot.png", here.dir / "shot-1.png");
    install_fake_ffmpeg(here, "for a; do out=$a; done\n"
                              "cat <&4 > /dev/null & cat <&3 > /dev/null; wait\n"
                              "echo video > \"${out#file:}\"");
    const std::pair<const char*, const char*> cases[] = {
        {"--frame-log to-file.txt", "real/old.txt"},
        {"--frame-log dangling.txt", "real/new.txt"},
        {"--frame-log chain.txt", "real/old.txt"},
        {"--shots 1", "real/shot.png"},
        {"--capture clip.mkv", "real/clip.mkv"},
    };
    fs::create_symlink("real/clip.mkv", here.dir / "clip.mkv");
    for (auto [option, target] : cases) {
        fs::remove(here.dir / target);
        run_result r = run_script(here, with_fake + quick + option);
        EXPECT_EQ(r.status, 51) << option << "\n" << r.err;
        std::string written = slurp(here.dir / target);
        if (std::string(option).find("frame-log") != std::string::npos)
            EXPECT_EQ(written, log) << option;
        else
            EXPECT_FALSE(written.empty()) << option;
    }
    for (const char* name : {"to-file.txt", "dangling.txt", "chain.txt", "shot-1.png", "clip.mkv"})
        EXPECT_TRUE(fs::is_symlink(here.dir / name)) << name;
    EXPECT_EQ(leftovers(here, {"plain.txt", "real", "to-file.txt", "dangling.txt", "chain.txt",
                               "shot-1.png", "clip.mkv", "bin", "in", "out", "err", "script.sh"}),
              std::vector<std::string>{});
}

// Links that lead nowhere writable, one planted by another user in a shared
// folder, and a recording to a pipe are refused before the show, naming why.
TEST(OutputFiles, OutputsThatCannotBeTakenAreRefusedBeforeTheShow) {
    scratch here;
    fs::create_symlink("loop-b", here.dir / "loop-a");
    fs::create_symlink("loop-a", here.dir / "loop-b");
    fs::create_directories(here.dir / "folder");
    fs::create_symlink("folder", here.dir / "folder-link");
    install_fake_ffmpeg(here, "exit 0");
    struct refusal {
        const char* option;
        std::string why;
    };
    std::vector<refusal> cases = {
        {"--frame-log loop-a", std::strerror(ELOOP)},
        {"--frame-log folder-link", "it is a folder"},
        {"--capture fifo.mkv", "a recording is written to a file"},
    };
    // Linux's own rule for links in /tmp and its like; testable where the
    // test may give a link to another user (as root).
    fs::create_directories(here.dir / "shared");
    fs::permissions(here.dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink("../victim.txt", here.dir / "shared" / "planted");
    if (geteuid() == 0 &&
        std::system(("chown -h 65534 '" + here.path("shared/planted") + "'").c_str()) == 0)
        cases.push_back({"--frame-log shared/planted", "made by someone else"});
    for (const refusal& c : cases) {
        run_result r = run_script(here, "mkfifo fifo.mkv\n" + with_fake + quick + c.option);
        EXPECT_EQ(r.status, 1) << c.option << "\n" << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.option << "\n" << r.err;
        fs::remove(here.dir / "fifo.mkv");
    }
    EXPECT_FALSE(fs::exists(here.dir / "victim.txt"));
    EXPECT_TRUE(fs::is_empty(here.dir / "folder"));
}

// A pipe, a device or one of the program's own descriptors (/dev/stdout, here
// through links of the test's own to it) takes the lines as they come: it is
// opened as it is, never replaced by a file.
TEST(OutputFiles, PipesAndDescriptorsTakeTheLinesAsTheyCome) {
    scratch here;
    run_result plain = run_script(here, quick + "--frame-log plain.txt");
    ASSERT_EQ(plain.status, 51) << plain.err;
    const std::string log = slurp(here.dir / "plain.txt");
    ASSERT_FALSE(log.empty());
    fs::create_symlink("/dev/stdout", here.dir / "stdout-link");
    fs::create_symlink("/proc/self/fd/3", here.dir / "fd3-link");
    struct stream_case {
        const char* before;  // shell lines run first
        const char* name;    // the output's name
        const char* after;   // where the program's output goes
    };
    const stream_case cases[] = {
        {"mkfifo fifo\ncat fifo > got.txt &\n", "fifo", ""},
        {"", "stdout-link", " > got.txt"},
        {"", "stdout-link", " | cat > got.txt"},
        {"", "fd3-link", " 3> got.txt"},
        {"", "fd3-link", " 3>> got.txt"},
    };
    for (const auto& [before, name, after] : cases) {
        std::ofstream(here.dir / "got.txt") << "";
        // The program's status, through a pipe too; the wait lets cat finish.
        const std::string script = std::string(before) + "(" + quick + "--frame-log " + name +
                                   "; echo $? > status)" + after + "\nwait; exit $(cat status)";
        run_result r = run_script(here, script);
        EXPECT_EQ(r.status, 51) << script << "\n" << r.err;
        // The program's own output shares standard output: the lines are whole.
        std::string got = slurp(here.dir / "got.txt");
        EXPECT_EQ(frame_log_lines(got), log) << script;
        if (std::string(name) == "fifo")
            EXPECT_TRUE(fs::is_fifo(here.dir / name)) << script;
        else
            EXPECT_TRUE(fs::is_symlink(here.dir / name)) << script;
        fs::remove(here.dir / "fifo");
    }
    EXPECT_EQ(leftovers(here, {"plain.txt", "stdout-link", "fd3-link", "got.txt", "status", "in",
                               "out", "err", "script.sh"}),
              std::vector<std::string>{});
}

// A file size limit makes writes fail as on a full disk: the run fails with
// a message, and neither a cut log nor a cut picture is left.
TEST(OutputFiles, AFileSizeLimitFailsTheRunAndLeavesNoCutFiles) {
    scratch here;
    run_result r = run_script(here, "ulimit -f 20\n\"$ZAX\" --headless --virtual-clock --data "
                                    "\"$DATA\" --keys esc@900- --frame-log log.txt --shots 600");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(here, {"in", "out", "err", "script.sh"}), std::vector<std::string>{});
}

}  // namespace
