// The Windows zip, tried under Wine as people would use it: the Linux
// frame log, help, broken data, names in any language for the program, its
// captures and its tools, the licence and notices it carries, and the
// encoder it feeds.  ./zax test makes it first (./zax windows); without it,
// or without Wine, these tests are skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/recording/capture.h"
#include "host/recording/ffmpeg.h"
#include "host/recording/yuv_convert.h"
#include "png/png_file.h"
#include "support/packages.h"
#include "support/program_run.h"

namespace {

using namespace packages;

TEST_F(WindowsZip, WholeShowGivesTheLinuxFrameLog) {
    fs::path dir = fresh_folder("win-show");
    run_result windows = run_in(dir, wine("--headless --virtual-clock --frame-log f.txt"), "0");
    EXPECT_EQ(windows.status, 51) << windows.err;
    EXPECT_NE(windows.out.find(closing), std::string::npos);
    run_result linux = run_in(dir,
                              in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") +
                                  " --headless --virtual-clock --frame-log g.txt --data " +
                                  in_quotes(ZAX_DATA_DIR),
                              "0");
    ASSERT_EQ(linux.status, 51);
    std::string windows_log = slurp(dir / "f.txt"), linux_log = slurp(dir / "g.txt");
    EXPECT_FALSE(windows_log.empty());
    EXPECT_TRUE(windows_log == linux_log) << "the frame logs differ";
    EXPECT_EQ(windows.out, linux.out);
    fs::remove_all(dir);
}

// Time in the viewer's hands on Windows: pause, step, speed and seeks forth
// and back (a cold boot of the stand-in PC each) as --keys items give the
// frames and the text of the Linux program.
TEST_F(WindowsZip, TimeControlGivesTheLinuxFrameLog) {
    fs::path dir = fresh_folder("win-time");
    const std::string args =
        " --headless --virtual-clock --keys pause@300,step@310,resume@330,speed@400=2,"
        "speed@600=0.25,speed@700=1,seek@800=9000t,seek@9100=700t,seek@1200=24000t";
    run_result windows = run_in(dir, wine(args + " --frame-log w.txt"), "0");
    EXPECT_EQ(windows.status, 51) << windows.err;
    run_result linux = run_in(dir,
                              in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") + args +
                                  " --frame-log l.txt --data " + in_quotes(ZAX_DATA_DIR),
                              "0");
    ASSERT_EQ(linux.status, 51) << linux.err;
    const std::string linux_log = slurp(dir / "l.txt");
    // The seeks are in it: frames at 800 and 9000 follow each other.
    EXPECT_NE(linux_log.find("\n9000 "), std::string::npos);
    EXPECT_TRUE(slurp(dir / "w.txt") == linux_log) << "the frame logs differ";
    EXPECT_EQ(windows.out, linux.out);
    fs::remove_all(dir);
}

// The picture in the console is POSIX-only: Windows neither offers nor takes it.
TEST_F(WindowsZip, HelpLeavesOutTheTerminalPictureAndRefusesIt) {
    fs::path dir = fresh_folder("win-help");
    run_result help = run_in(dir, wine("--help"), "");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("--capture FILE"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("--terminal"), std::string::npos) << help.out;
    run_result terminal = run_in(dir, wine("--terminal"), "");
    EXPECT_EQ(terminal.status, 2);
    EXPECT_NE(terminal.err.find("not available on Windows"), std::string::npos) << terminal.err;
    fs::remove_all(dir);
}

// Broken data: the same messages and statuses as the Linux program.
TEST_F(WindowsZip, BrokenDataFailsAsOnLinux) {
    struct broken_data {
        const char* name;
        const char* file;
        const char* replacement;  // nullptr: the file is missing
    };
    for (const broken_data& c : {broken_data{"bad module", "ZEDAV.XM", "not a module"},
                                 broken_data{"missing texture", "map3.raw", nullptr}}) {
        SCOPED_TRACE(c.name);
        fs::path data = fresh_folder("win-data");
        fs::copy(unpacked / "data", data);
        fs::remove(data / c.file);
        if (c.replacement) std::ofstream(data / c.file) << c.replacement;
        const std::string args = " --headless --virtual-clock --data " + in_quotes(data);
        fs::path dir = fresh_folder("win-run");
        run_result windows = run_in(dir, wine(args), "0");
        run_result linux =
            run_in(dir, in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") + args, "0");
        EXPECT_NE(linux.status, 51);
        EXPECT_EQ(windows.status, linux.status);
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.err, linux.err);
        fs::remove_all(dir);
        fs::remove_all(data);
    }
}

// How many temporary files of an output are left in `dir`.
int partial_files_in(const fs::path& dir) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".partial.") != std::string::npos) ++count;
    return count;
}

// Folders and files named in any language: the program in such a folder
// (its data beside it), a data folder given with --data, the frame log and
// the pictures of --shots written under such names.  Every run draws what
// the Linux program draws with plain names, and the names arrive exactly.
TEST_F(WindowsZip, NamesInAnyLanguage) {
    fs::path dir = fresh_folder("win-names");
    const std::string show = " --headless --virtual-clock --end 6 --shots 300";
    run_result linux = run_in(dir,
                              in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") + show +
                                  " --frame-log plain.txt --data " + in_quotes(ZAX_DATA_DIR),
                              "0");
    ASSERT_EQ(linux.status, 51) << linux.err;
    const std::string plain_log = slurp(dir / "plain.txt");
    rgb_image plain_shot;
    ASSERT_EQ(read_png(dir / "shot-300.png", plain_shot), "");
    ASSERT_FALSE(plain_log.empty());

    for (const char* name : {"Données", "データ", "Ünïcödé ✓"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        // The program's own folder: zaxamator.exe and its data folder.
        fs::path program = dir / n;
        fs::copy(unpacked, program, fs::copy_options::recursive);
        fs::path data = dir / (n + " data"), out = dir / (n + " out");
        fs::copy(unpacked / "data", data);
        fs::create_directories(out);
        // Found beside the .exe; outputs named relative to a folder of that name.
        run_result beside = run_in(
            out, wine(show + " --frame-log " + in_quotes(n + ".txt"), "", program / "zaxamator.exe"),
            "0");
        EXPECT_EQ(beside.status, 51) << beside.err;
        EXPECT_TRUE(slurp(out / (n + ".txt")) == plain_log) << "the frame log differs";
        rgb_image shot;
        EXPECT_EQ(read_png(out / "shot-300.png", shot), "");
        EXPECT_TRUE(shot.rgb == plain_shot.rgb) << "the picture differs";
        // Named with --data; the log by its full name.
        fs::path log = out / (n + " ✓ log.txt");
        run_result named = run_in(
            dir, wine(show + " --data " + in_quotes(data) + " --frame-log " + in_quotes(log)), "0");
        EXPECT_EQ(named.status, 51) << named.err;
        EXPECT_TRUE(slurp(log) == plain_log) << "the frame log differs";
        EXPECT_EQ(partial_files_in(out), 0) << "a temporary file was left";
        // A refused output is named as given.
        fs::path nowhere = out / n / "log.txt";
        run_result refused = run_in(dir, wine(show + " --frame-log " + in_quotes(nowhere)), "0");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(n + "/log.txt: No such file or directory"), std::string::npos)
            << refused.err;
    }
    fs::remove_all(dir);
}

// A capture named in any language, through a stand-in ffmpeg.exe in such a
// folder: the encoder is found, started with the name intact and writes it.
TEST_F(WindowsZip, CaptureNamedInAnyLanguage) {
    fs::path dir = folder_with_fake_ffmpeg("win-capture-names", "bin ü");
    ASSERT_FALSE(dir.empty()) << "./zax windows builds the stand-in encoder";
    fs::create_directories(dir / "bin ü" / "vidéo データ");
    const std::string environment = "WINEPATH=" + in_quotes(dir / "bin ü") +
                                    " ZAX_FAKE_FFMPEG_LOG=" + in_quotes(dir / "ffmpeg.txt");
    const std::string name = "Ünïcödé ✓.mp4";
    fs::path folder = dir / "bin ü" / "vidéo データ";
    run_result r = run_in(folder, wine("--end 2 --capture " + in_quotes(name), environment), "0");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(slurp(folder / name), "not a video\n");
    EXPECT_EQ(partial_files_in(folder), 0) << "a temporary file was left";
    EXPECT_NE(r.err.find("capture: wrote "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vidéo データ\\" + name + ":"), std::string::npos) << r.err;
    std::string recorded = without_cr(slurp(dir / "ffmpeg.txt"));
    EXPECT_NE(recorded.find("bin ü\\ffmpeg.exe\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("vidéo データ\\.Ünïcödé ✓."), std::string::npos) << recorded;
    fs::remove_all(dir);
}

// An encoder that computes for longer than the limit without writing (as
// ffmpeg does making a GIF's palette: here 8 s against a limit of 3 s, room
// for a slow start on a busy machine) is at work, not hung: its processor
// time says so, and the capture completes.
TEST_F(WindowsZip, ThinkingEncoderIsNotTakenForAHungOne) {
    fs::path dir = folder_with_fake_ffmpeg("win-think", "bin");
    ASSERT_FALSE(dir.empty()) << "./zax windows builds the stand-in encoder";
    run_result r = run_in(dir,
                          wine("--end 2 --capture clip.mp4",
                               "WINEPATH=" + in_quotes(dir / "bin") +
                                   " ZAX_ENCODER_TIMEOUT=3 ZAX_FAKE_FFMPEG_HANG=think"),
                          "0");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(slurp(dir / "clip.mp4"), "not a video\n");
    fs::remove_all(dir);
}

// Its twin: an encoder that hangs once its input has ended is stopped at a
// limit of several seconds too, however often this program itself runs in
// the meantime (it is the encoder's processor time that counts as work, and
// under Wine asking for a process's times answers with the asker's own).
// The deadline is for a capture that would never end.
TEST_F(WindowsZip, HungEncoderIsStoppedAtALongerLimit) {
    fs::path dir = folder_with_fake_ffmpeg("win-hung", "bin");
    ASSERT_FALSE(dir.empty()) << "./zax windows builds the stand-in encoder";
    run_result r = run_in(dir,
                          "timeout 300 " + wine("--end 2 --capture clip.mp4",
                                                "WINEPATH=" + in_quotes(dir / "bin") +
                                                    " ZAX_ENCODER_TIMEOUT=6 ZAX_FAKE_FFMPEG_HANG=after"),
                          "0");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg wrote nothing for 6 s after its input ended and was stopped"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "clip.mp4"));
    EXPECT_EQ(partial_files_in(dir), 0) << "a temporary file was left";
    fs::remove_all(dir);
}

// In a console the names read right as well: the console is handed UTF-16.
// (Wine's console in a pseudo-terminal made by script(1) draws what it is
// given with cursor moves in between, which are taken out before comparing.)
// The tools take names in any language too, through their UTF-8 code page:
// a picture to PNG and back to the same bytes, the music to a WAV file, a
// Windows path's file name found after its backslash.
TEST_F(WindowsZip, ToolsTakeNamesInAnyLanguage) {
    fs::path dir = fresh_folder("win-tools");
    const std::string n = "データ Ünï ✓";
    fs::path folder = dir / n;
    fs::create_directories(folder);
    fs::copy(unpacked / "data" / "TITRE.RAW", folder / "TITRE.RAW");
    const fs::path raw_tool = unpacked / "zaxamator-raw.exe";
    run_result png = run_in(
        dir, wine("to-png " + in_quotes(n + "\\TITRE.RAW") + " " + in_quotes(n + "\\" + n + ".png"), "",
                  raw_tool),
        "");
    EXPECT_EQ(png.status, 0) << png.err;
    fs::create_directories(folder / "back");
    run_result raw = run_in(dir,
                            wine("to-raw " + in_quotes(folder / (n + ".png")) + " " +
                                     in_quotes(folder / "back" / "TITRE.RAW"),
                                 "", raw_tool),
                            "");
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(slurp(folder / "back" / "TITRE.RAW") == slurp(folder / "TITRE.RAW"))
        << "the picture did not come back the same";

    fs::copy(unpacked / "data" / "ZEDAV.XM", folder / (n + ".xm"));
    run_result wav = run_in(dir,
                            wine(in_quotes(folder / (n + ".xm")) + " " + in_quotes(folder / (n + ".wav")),
                                 "", unpacked / "zaxamator-wav.exe"),
                            "");
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(slurp(folder / (n + ".wav")).substr(0, 4), "RIFF");
    fs::remove_all(dir);
}

// The zip may be passed on: the licence beside the programs, and one file
// naming every library linked in, its licence and its exact source (libxmp's
// the version built), with the licences' texts.
TEST_F(WindowsZip, CarriesTheLicenceAndTheNotices) {
    EXPECT_EQ(without_cr(slurp(unpacked / "COPYING.txt")), slurp(source_dir / "COPYING"));
    const std::string notices = without_cr(slurp(unpacked / "NOTICES.txt"));
    EXPECT_NE(notices.find("Zaxamator\n    licence: GPL-2.0-or-later\n    source:  Zaxamator's git commit "),
              std::string::npos) << notices.substr(0, 3000);
    const std::string xmp_version = built_version(source_dir / "build-win" / "libxmp");
    ASSERT_FALSE(xmp_version.empty());
    const std::string st_version =
        built_version(source_dir / "build-win" / "soundtouch", ".zax-soundtouch");
    ASSERT_FALSE(st_version.empty());
    const struct {
        const char* part;
        const char* licence;
        std::string source;
    } parts[] = {{"libxmp", "LGPL-2.1-or-later", "libxmp (= " + xmp_version + ")"},
                 {"SoundTouch", "LGPL-2.1-or-later", "soundtouch (= " + st_version + ")"},
                 {"SDL2", "Zlib", "libsdl2 (= "},
                 {"libpng", "libpng-2.0", "libpng1.6 (= "},
                 {"zlib", "Zlib", "zlib (= "},
                 {"MinGW-w64 run-time and winpthreads", "ZPL-2.1", "mingw-w64 (= "},
                 {"libstdc++ and libgcc", "GPL-3.0-or-later WITH GCC-exception-3.1", "gcc-mingw-w64 (= "}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.part);
        size_t at = notices.find("\n" + std::string(p.part));
        ASSERT_NE(at, std::string::npos);
        std::istringstream entry(notices.substr(at + 1));
        std::string name, licence, source;
        std::getline(entry, name);
        std::getline(entry, licence);
        std::getline(entry, source);
        EXPECT_EQ(licence.rfind("    licence: " + std::string(p.licence), 0), 0u) << licence;
        EXPECT_EQ(source.rfind("    source:  " + p.source, 0), 0u) << source;
    }
    // The texts: the LGPL libxmp needs, the GCC run-time's exception.
    EXPECT_NE(notices.find("GNU LESSER GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(notices.find("GCC RUNTIME LIBRARY EXCEPTION"), std::string::npos);
}

TEST_F(WindowsZip, ConsoleShowsNamesInAnyLanguage) {
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
    fs::path dir = fresh_folder("win-console");
    const std::string name = "nö_データ_Ünïcödé✓";
    std::ofstream(dir / "run.sh") << wine("--frame-log " + in_quotes(dir / name / "x.txt"))
                                  << "\n";
    run_result console = run_in(dir,
                                "LANG=C.UTF-8 timeout 300 script -qec 'sh run.sh' /dev/null | "
                                "perl -pe 's/\\e\\[[0-9;?]*[a-zA-Z]//g'",
                                "");
    EXPECT_NE(console.out.find(name + "/x.txt"), std::string::npos)
        << console.out;
    fs::remove_all(dir);
}

// --capture through a stand-in ffmpeg.exe on PATH: the same arguments as on
// Linux, every frame and every sample through the two pipes, and the file
// under its name only when the encoder succeeded.
TEST_F(WindowsZip, CaptureFeedsTheEncoderThroughTwoPipes) {
    fs::path dir = folder_with_fake_ffmpeg("win-capture", "bin");
    ASSERT_FALSE(dir.empty()) << "./zax windows builds the stand-in encoder";
    const std::string path = "WINEPATH=" + in_quotes(dir / "bin") +
                             " ZAX_FAKE_FFMPEG_LOG=" + in_quotes(dir / "ffmpeg.txt");

    run_result ok = run_in(dir, wine("--capture show.mp4", path), "0");
    EXPECT_EQ(ok.status, 51) << ok.err;
    EXPECT_EQ(slurp(dir / "show.mp4"), "not a video\n");
    EXPECT_EQ(partial_files_in(dir), 0) << "a temporary file was left";
    std::vector<std::string> recorded;
    std::istringstream lines(without_cr(slurp(dir / "ffmpeg.txt")));
    for (std::string line; std::getline(lines, line);) recorded.push_back(line);
    ASSERT_GE(recorded.size(), 4u);
    // Everything between the program's name and the output's name is as on Linux.
    std::vector<std::string> expected = ffmpeg_arguments("ffmpeg", capture_settings{}, *capture_format_for("x.mp4"), "x");
    std::vector<std::string> middle(recorded.begin() + 1, recorded.end() - 3);
    EXPECT_EQ(middle, std::vector<std::string>(expected.begin() + 1, expected.end() - 1));
    std::string output = recorded[recorded.size() - 3];
    EXPECT_EQ(output.rfind("file:", 0), 0u) << output;
    // Written under a temporary name of its own beside show.mp4.
    EXPECT_NE(output.find("\\.show."), std::string::npos) << output;
    EXPECT_EQ(output.substr(output.size() - 12), ".partial.mp4") << output;
    long long video = std::stoll(recorded[recorded.size() - 2].substr(6));
    long long sound = std::stoll(recorded.back().substr(6));
    // The default capture hands ffmpeg finished YUV 4:2:0 at twice the screen's size.
    constexpr long long frame_bytes = doubled_width * doubled_height * 3 / 2;
    EXPECT_EQ(video % frame_bytes, 0);
    double video_seconds = double(video / frame_bytes) / 60,
           sound_seconds = double(sound) / 4 / 44100;
    EXPECT_GT(video_seconds, 120);
    EXPECT_NEAR(video_seconds, sound_seconds, 1.0 / 60);

    // A failing encoder: no file, a message, a failure status.
    fs::remove(dir / "show.mp4");
    run_result failed =
        run_in(dir, wine("--capture show.mp4", path + " ZAX_FAKE_FFMPEG_STATUS=3"), "0");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("capture failed, no video written to show.mp4: ffmpeg exited with "
                              "status 3"),
              std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("fake ffmpeg: failing as asked"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "show.mp4"));
    EXPECT_EQ(partial_files_in(dir), 0) << "a temporary file was left";

    // A hung encoder is stopped after the limit, the capture fails, no file is
    // left.  The deadline is for a capture that would never end.
    const struct {
        const char* hang;
        const char* message;
    } hangs[] = {{"before", "ffmpeg took no input for 1 s"},
                 {"after", "ffmpeg wrote nothing for 1 s after its input ended"}};
    for (const auto& c : hangs) {
        run_result hung = run_in(
            dir,
            "timeout 300 " + wine("--capture show.mp4", path + " ZAX_ENCODER_TIMEOUT=1" +
                                                            " ZAX_FAKE_FFMPEG_HANG=" + c.hang),
            "0");
        EXPECT_NE(hung.status, 124) << c.hang << ": the capture never ended";
        EXPECT_EQ(hung.status, 1) << c.hang << "\n" << hung.err;
        EXPECT_NE(hung.err.find(c.message), std::string::npos) << c.hang << "\n" << hung.err;
        EXPECT_FALSE(fs::exists(dir / "show.mp4")) << c.hang;
        EXPECT_EQ(partial_files_in(dir), 0) << c.hang << ": a temporary file was left";
    }

    // No ffmpeg.exe on PATH: said before the show starts.
    run_result missing = run_in(dir, wine("--capture show.mp4"), "0");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ffmpeg.exe not found: install FFmpeg for Windows"),
              std::string::npos)
        << missing.err;
    fs::remove_all(dir);
}

}  // namespace
