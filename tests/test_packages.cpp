// The packages people download, tried as they would use them: the Windows
// zip under Wine, the Debian package unpacked into a throw-away root.
// ./zax test makes both first (./zax windows, ./zax deb); without them, or
// without Wine, these tests are skipped.
//
// One file (over 400 lines): the tests share the unpacked zip, the Wine
// prefix and the folder helpers, made once for the whole file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/recording/capture.h"
#include "host/recording/ffmpeg.h"
#include "host/recording/yuv_convert.h"
#include "png/png_file.h"
#include "support/program_run.h"
#include "support/xlib.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = ZAX_SOURCE_DIR;
const fs::path windows_zip = source_dir / "build-win" / "zaxamator-win64.zip";
const fs::path wine_prefix = source_dir / "build-win" / "wineprefix";
// Wine's desktop process serves every program of a prefix with the display
// it was started with: the windowed run gets a prefix of its own, so that it
// never shares one started by a headless run without a display.
const fs::path window_prefix = source_dir / "build-win" / "wineprefix-window";
const std::string closing = "Vorn supplied you with approximatively 2.3 effects";

// Windows writes text to the console and pipes with CR LF.
std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Runs `command` in `folder` with `input` on standard input; Windows's CR LF as LF.
run_result run_in(const fs::path& folder, const std::string& command, const std::string& input) {
    run_result r = run_command(folder, command, input);
    r.out = without_cr(r.out);
    r.err = without_cr(r.err);
    return r;
}

fs::path fresh_folder(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("zax-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The Debian source version that tools/build-libxmp.sh (or build-soundtouch.sh)
// built into `prefix`, from its record `.zax-libxmp` (`.zax-soundtouch`).
std::string built_version(const fs::path& prefix, const std::string& record_name = ".zax-libxmp") {
    std::istringstream record(slurp(prefix / record_name));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(record, line);
    return line;
}

// A fresh folder `name` with the stand-in encoder that ./zax windows builds
// as `bin`/ffmpeg.exe; empty when there is no stand-in.
fs::path folder_with_fake_ffmpeg(const std::string& name, const fs::path& bin) {
    const fs::path fake = fs::path(source_dir) / "build-win" / "exe" / "zax_fake_ffmpeg.exe";
    if (!fs::exists(fake)) return {};
    fs::path dir = fresh_folder(name);
    fs::create_directories(dir / bin);
    fs::copy_file(fake, dir / bin / "ffmpeg.exe");
    return dir;
}

// ---- the Windows zip under Wine ----

class WindowsZip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!fs::exists(windows_zip) || std::system("command -v wine > /dev/null") != 0) return;
        unpacked = fresh_folder("win");
        std::string unzip = "unzip -q " + in_quotes(windows_zip) + " -d " + in_quotes(unpacked);
        ready = std::system(unzip.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (!unpacked.empty()) fs::remove_all(unpacked);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no Windows zip or no Wine: run ./zax windows";
    }

    // zaxamator.exe from the unpacked zip (or `exe`), run under Wine.
    static std::string wine(const std::string& args, const std::string& environment = "",
                            const fs::path& exe = {}) {
        return "env WINEPREFIX=" + in_quotes(wine_prefix) + " WINEDEBUG=-all " + environment +
               " wine " + in_quotes(exe.empty() ? unpacked / "zaxamator.exe" : exe) + " " + args;
    }

    static inline fs::path unpacked;
    static inline bool ready = false;
};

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

    // A hung encoder is stopped after the limit, the capture fails, no file is left.
    const struct {
        const char* hang;
        const char* message;
    } hangs[] = {{"before", "ffmpeg took no input for 1 s"},
                 {"after", "ffmpeg wrote nothing for 1 s after its input ended"}};
    for (const auto& c : hangs) {
        run_result hung = run_in(dir,
                                 wine("--capture show.mp4", path + " ZAX_ENCODER_TIMEOUT=1" +
                                                                " ZAX_FAKE_FFMPEG_HANG=" + c.hang),
                                 "0");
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

// The title fades in step by step and then stands still until about tick 700.
constexpr int title_first_tick = 7, title_last_tick = 700, title_tick_step = 7;

// A windowed run under Xvfb and Wine: the window shows the title picture in
// its colours, at 4:3.  The look is checked in a child of this program
// started on a private Xvfb (with_xvfb.sh), which can read the X server's screen.
TEST_F(WindowsZip, WindowShowsTheTitleUnderXvfb) {
    if (std::system("command -v Xvfb > /dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    fs::path dir = fresh_folder("win-window");
    // The title as the Linux program draws it, every half step of its fade:
    // whenever the window is grabbed, one of these is what it should show.
    std::string ticks;
    for (int tick = title_first_tick; tick <= title_last_tick; tick += title_tick_step)
        ticks += (ticks.empty() ? "" : ",") + std::to_string(tick);
    run_result shot = run_in(dir,
                             in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") +
                                 " --headless --virtual-clock --keys esc@900- --shots " + ticks +
                                 " --data " + in_quotes(ZAX_DATA_DIR),
                             "0");
    ASSERT_TRUE(fs::exists(dir / ("shot-" + std::to_string(title_last_tick) + ".png"))) << shot.err;
    // The prefix made (the first time) or brought up to date, and its server
    // stopped, before the windowed run starts in it.
    std::string prefix = "env WINEPREFIX=" + in_quotes(window_prefix) + " WINEDEBUG=-all ";
    ASSERT_EQ(std::system(
                  (prefix + "wineboot -u > /dev/null 2>&1 && " + prefix + "wineserver -w").c_str()),
              0);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string command =
        in_quotes(source_dir / "tests/scripts/with_xvfb.sh") +
        " 1280x1024x24 env ZAX_WINE_WINDOW_DIR=" + in_quotes(dir) +
        " ZAX_WINE_EXE=" + in_quotes(unpacked / "zaxamator.exe") +
        " WINEPREFIX=" + in_quotes(window_prefix) + " WINEDEBUG=-all " + in_quotes(self) +
        " --gtest_filter='WineWindowChild.*'";
    run_result child = run_in(dir, command, "");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    fs::remove_all(dir);
}

// The largest window on the screen, as the viewer sees it.
struct seen_window {
    int width = 0, height = 0;
    XImage* image = nullptr;
};

seen_window grab_largest_window(xlib& x, Display* display) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    seen_window seen;
    if (!x.query_tree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                      &count))
        return seen;
    Window largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!x.get_window_attributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (a.width * a.height > seen.width * seen.height) {
            seen.width = a.width;
            seen.height = a.height;
            largest = children[i];
        }
    }
    if (children) x.free(children);
    if (largest && seen.width >= 320 && seen.height >= 200)
        seen.image = x.get_image(display, largest, 0, 0, unsigned(seen.width),
                                 unsigned(seen.height), ~0UL, ZPixmap);
    return seen;
}

// Mean difference per channel between the window and the picture, sampled
// at the centre of where each fourth pixel lands.
double difference(const seen_window& seen, const rgb_image& picture) {
    double sum = 0;
    int samples = 0;
    for (int y = 1; y < picture.height; y += 4)
        for (int x = 1; x < picture.width; x += 4) {
            int px = (2 * x + 1) * seen.width / (2 * picture.width);
            int py = (2 * y + 1) * seen.height / (2 * picture.height);
            unsigned long p = XGetPixel(seen.image, px, py);
            const uint8_t* want = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            sum += std::abs(int(p >> 16 & 255) - want[0]) + std::abs(int(p >> 8 & 255) - want[1]) +
                   std::abs(int(p & 255) - want[2]);
            samples += 3;
        }
    return sum / samples;
}

TEST(WineWindowChild, TitleInTheWindow) {
    const char* dir = std::getenv("ZAX_WINE_WINDOW_DIR");
    if (!dir) GTEST_SKIP() << "runs under WindowsZip.WindowShowsTheTitleUnderXvfb";
    std::vector<rgb_image> title;
    for (int tick = title_first_tick; tick <= title_last_tick; tick += title_tick_step) {
        rgb_image shot;
        ASSERT_EQ(read_png(fs::path(dir) / ("shot-" + std::to_string(tick) + ".png"), shot), "");
        title.push_back(std::move(shot));
    }
    xlib x;
    ASSERT_TRUE(x.load()) << dlerror();
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);

    // The show runs in real time; Esc held from just after the title lets it
    // run through to its end quickly.  The status file appears whole (a
    // rename), so the loops below never read it between its creation and
    // the shell's write.
    std::ofstream(fs::path(dir) / "zero.txt") << "0";
    std::string start =
        "cd " + in_quotes(dir) + " && (wine " + in_quotes(std::getenv("ZAX_WINE_EXE")) +
        " --keys esc@900- < zero.txt > wine-out.txt 2>&1;"
        " echo $? > wine-status.part && mv wine-status.part wine-status.txt) &";
    ASSERT_EQ(std::system(start.c_str()), 0);
    double best = 1e9;
    int width = 0, height = 0;
    // Wine's first start makes its prefix: minutes on a busy machine.  The
    // loop ends as soon as the title is seen or the program has ended.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (best > 6 && std::chrono::steady_clock::now() < give_up &&
           !fs::exists(fs::path(dir) / "wine-status.txt")) {
        seen_window seen = grab_largest_window(x, display);
        if (seen.image) {
            for (const rgb_image& shot : title) {
                double d = difference(seen, shot);
                if (d < best) {
                    best = d;
                    width = seen.width;
                    height = seen.height;
                }
            }
            XDestroyImage(seen.image);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("closest window grab: %.2f per channel from the title, %dx%d\n", best, width,
                height);
    EXPECT_LE(best, 6) << "the title never showed in the window";
    EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
    while (std::chrono::steady_clock::now() < give_up &&
           !fs::exists(fs::path(dir) / "wine-status.txt"))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(slurp(fs::path(dir) / "wine-status.txt"), "51\n")
        << slurp(fs::path(dir) / "wine-out.txt");
    x.close_display(display);
}

// ---- the Debian package ----

TEST(DebianPackage, UnpackedPackageRunsTheShowWithItsOwnData) {
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(ZAX_BINARY_DIR))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    if (debs.empty()) GTEST_SKIP() << "no package: run ./zax deb";
    ASSERT_EQ(debs.size(), 1u);
    fs::path root = fresh_folder("deb-root"), empty = fresh_folder("deb-run");
    ASSERT_EQ(std::system(("dpkg -x " + in_quotes(debs[0]) + " " + in_quotes(root)).c_str()), 0);
    for (const char* file :
         {"usr/bin/zaxamator", "usr/bin/zaxamator-raw", "usr/bin/zaxamator-wav",
          "usr/share/zaxamator/ZEDAV.XM", "usr/share/man/man6/zaxamator.6.gz",
          "usr/share/applications/zaxamator.desktop", "usr/share/doc/zaxamator/copyright"})
        EXPECT_TRUE(fs::exists(root / file)) << file;

    run_result r =
        run_in(empty, in_quotes(root / "usr/bin/zaxamator") + " --headless --virtual-clock", "0");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_NE(r.out.find(closing), std::string::npos);

    run_result fields =
        run_in(empty, "dpkg-deb -f " + in_quotes(debs[0]) + " Depends Recommends", "");
    EXPECT_NE(fields.out.find("libsdl2-2.0-0"), std::string::npos) << fields.out;
    // libxmp is linked in, built with the sound arena: no system libxmp.
    EXPECT_EQ(fields.out.find("libxmp"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Recommends: ffmpeg"), std::string::npos) << fields.out;

    // The libxmp inside is named, by the Debian source version built: in
    // Built-Using and in the machine-readable copyright file, beside the
    // program's own licence.
    const std::string xmp_version = built_version(source_dir / "build" / "libxmp");
    ASSERT_FALSE(xmp_version.empty());
    const std::string st_version =
        built_version(source_dir / "build" / "soundtouch", ".zax-soundtouch");
    ASSERT_FALSE(st_version.empty());
    run_result built_using = run_in(empty, "dpkg-deb -f " + in_quotes(debs[0]) + " Built-Using", "");
    EXPECT_EQ(built_using.out,
              "libxmp (= " + xmp_version + "), soundtouch (= " + st_version + ")\n");
    const std::string copyright = slurp(root / "usr/share/doc/zaxamator/copyright");
    for (const std::string& expected : std::vector<std::string>{
             "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
             "\nFiles: *\nCopyright: 2026 the Zaxamator developers\nLicense: GPL-2.0+\n",
             "\nFiles: libxmp/*\nCopyright: 1996-2021 Claudio Matsuoka and Hipolito Carraro Jr\n"
             "License: LGPL-2.1+\n",
             "Debian's source package libxmp, version " + xmp_version + "\n",
             "\nFiles: soundtouch/*\nCopyright: 2001-2020 Olli Parviainen <oparviai@iki.fi>\n"
             "License: LGPL-2.1+\n",
             "source package soundtouch, version " + st_version + " ",
             "/usr/share/common-licenses/GPL-2.", "\nLicense: MIT\n"})
        EXPECT_NE(copyright.find(expected), std::string::npos) << expected;

    if (std::system("command -v lintian > /dev/null") == 0) {
        run_result lint = run_in(empty, "lintian " + in_quotes(debs[0]), "");
        EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
        EXPECT_EQ(lint.out.find("copyright"), std::string::npos) << lint.out;
    }
    fs::remove_all(root);
    fs::remove_all(empty);
}

}  // namespace
