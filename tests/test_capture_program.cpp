// The program's own captures, read back with ffmpeg: the show's frames
// scaled or in the monitor's look, WebM with VP9 and Opus, clips in square
// pixels, videos to share under a chat's limit, the progress line, and the
// options refused before anything is written, and a recording's changes
// of speed joined without a click.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/recording/sharp_scaler.h"
#include "viewer/capture_format.h"
#include "png/png_file.h"
#include "support/capture_pictures.h"
#include "support/media_files.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

run_result run_program(const fs::path& dir, const std::string& args) {
    return run_command(dir, "'" ZAX_BINARY_DIR "/zaxamator' --data '" ZAX_DATA_DIR "' " + args,
                       "0");
}

using CaptureProgram = ffmpeg_folder;

// The show's own frames: a lossless 1080p capture beside --shots of the
// same run.  Video frame 3m (at m/20 s) shows what the screen showed at tick 7m.
TEST_F(CaptureProgram, LosslessCaptureHoldsTheShowsFramesScaled) {
    run_result r = run_program(dir,
                               "--keys esc@140- --capture-size 1080p --capture-quality "
                               "lossless --capture show.mkv --shots 70,105,140");
    ASSERT_EQ(r.status, 51) << r.err;
    const capture_size size = size_of("1080p");
    const size_t pixels = size_t(size.width) * size.height;
    const std::vector<uint32_t> frames = decoded_frames(dir / "show.mkv");
    ASSERT_GE(frames.size(), 61 * pixels);
    sharp_scaler scaler(size);
    std::vector<uint32_t> expected(pixels);
    for (int tick : {70, 105, 140}) {
        rgb_image shot;
        ASSERT_EQ(read_png((dir / ("shot-" + std::to_string(tick) + ".png")).string(), shot), "");
        std::vector<uint32_t> screen(320 * 200);
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint32_t(shot.rgb[3 * i]) << 16 | uint32_t(shot.rgb[3 * i + 1]) << 8 |
                        shot.rgb[3 * i + 2];
        scaler.scale_plain(screen.data(), expected.data());
        const size_t n = size_t(tick / 7 * 3);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               frames.begin() + std::ptrdiff_t(n * pixels)))
            << "tick " << tick;
    }
}

// A clip of the show in the monitor's look, lossless at 1080p: its frames
// are the look drawn over the show's own (--shots of the same run, taken in
// platform ticks; the clip starts at tick 1400).  Video frame 3m shows what
// the screen showed at 7m ticks into the clip.
TEST_F(CaptureProgram, CrtClipHoldsTheLookOfTheShowsFrames) {
    run_result r = run_program(dir,
                               "--quiet --start 10 --end 11 --look crt --capture-size 1080p "
                               "--capture-quality lossless --capture clip.mkv "
                               "--shots 1435,1470,1533");
    ASSERT_EQ(r.status, 51) << r.err;
    const capture_size size = size_of("1080p");
    const size_t pixels = size_t(size.width) * size.height;
    auto fields = probe(dir / "clip.mkv");
    EXPECT_NEAR(std::atoi(fields["video.nb_read_frames"].c_str()), 60, 1);
    const std::vector<int> ticks = {1435, 1470, 1533}, numbers = {15, 30, 57};
    const std::vector<uint32_t> frames = decoded_frames(dir / "clip.mkv", numbers);
    ASSERT_EQ(frames.size(), numbers.size() * pixels);
    for (size_t i = 0; i < ticks.size(); ++i) {
        rgb_image shot;
        ASSERT_EQ(read_png((dir / ("shot-" + std::to_string(ticks[i]) + ".png")).string(), shot),
                  "");
        std::vector<uint32_t> screen(320 * 200);
        for (size_t p = 0; p < screen.size(); ++p)
            screen[p] = uint32_t(shot.rgb[3 * p]) << 16 | uint32_t(shot.rgb[3 * p + 1]) << 8 |
                        shot.rgb[3 * p + 2];
        const std::vector<uint32_t> expected = crt_reference(screen.data(), size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               frames.begin() + std::ptrdiff_t(i * pixels)))
            << "tick " << ticks[i];
    }
}

// A WebM for a web page: VP9 and Opus at 48 kHz, of one length; --quiet
// leaves the progress out.
TEST_F(CaptureProgram, WebmPlaysWithVp9AndOpus) {
    run_result r =
        run_program(dir, "--quiet --keys esc@140- --capture-size 1000x700 --capture show.webm");
    ASSERT_EQ(r.status, 51) << r.err;
    EXPECT_EQ(r.err.find("capture:"), std::string::npos) << r.err;
    auto fields = probe(dir / "show.webm");
    EXPECT_EQ(fields["video.codec_name"], "vp9");
    EXPECT_EQ(fields["video.width"], "1000");
    EXPECT_EQ(fields["video.height"], "700");
    EXPECT_EQ(fields["audio.codec_name"], "opus");
    EXPECT_EQ(fields["audio.sample_rate"], "48000");
    const double video = std::atof(fields["video.nb_read_frames"].c_str()) / 60;
    EXPECT_GT(video, 0.9);
    EXPECT_NEAR(std::atof(fields["format.duration"].c_str()), video, 0.03);
}

// The canvas of an animated WebP: its VP8X chunk's width and height.
std::pair<int, int> webp_canvas(const fs::path& file) {
    const std::string bytes = slurp(file);
    if (bytes.size() < 30 || bytes.compare(12, 4, "VP8X") != 0) return {0, 0};
    auto field = [&](size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return 1 + (b[0] | b[1] << 8 | b[2] << 16);
    };
    return {field(24), field(27)};
}

// A clip of one second from 0:10: 50 GIF frames a second (20 to share), the
// stretch's length.  The animated pictures come in square pixels at 4:3
// (browsers and chats ignore a GIF's aspect byte; WebP has none): 640x480,
// or 320x240 to share.
TEST_F(CaptureProgram, AnimatedClipsAreFourByThreeInSquarePixels) {
    struct clip {
        const char* args;
        const char* file;
        int width, height, rate;
    };
    for (const clip& c : {clip{"", "clip.gif", 640, 480, 50},
                          clip{"--capture-quality share", "share.gif", 320, 240, 20},
                          clip{"", "clip.webp", 640, 480, 50},
                          clip{"--capture-quality share", "share.webp", 320, 240, 20}}) {
        SCOPED_TRACE(c.file);
        run_result r = run_program(dir, std::string("--quiet --start 10 --end 11 ") + c.args +
                                            " --capture " + c.file);
        ASSERT_EQ(r.status, 51) << r.err;
        if (std::string(c.file).ends_with(".webp")) {
            EXPECT_EQ(webp_canvas(dir / c.file), std::pair(c.width, c.height));
            continue;
        }
        auto fields = probe(dir / c.file);
        EXPECT_EQ(fields["video.width"], std::to_string(c.width));
        EXPECT_EQ(fields["video.height"], std::to_string(c.height));
        const std::string aspect = fields["video.sample_aspect_ratio"];
        EXPECT_TRUE(aspect.empty() || aspect == "1:1" || aspect == "0:1") << aspect;
        EXPECT_EQ(fields["video.avg_frame_rate"], std::to_string(c.rate) + "/1");
        const int frames = std::atoi(fields["video.nb_read_frames"].c_str());
        EXPECT_GE(frames, c.rate);
        EXPECT_LE(frames, c.rate + 1);  // the frame at the end is the clip's last
        EXPECT_NEAR(std::atof(fields["format.duration"].c_str()), frames * 1.0 / c.rate, 1e-3);
    }
}

// To share, a video's bitrate is capped so that 10 s fit a chat's 8 MB:
// two seconds of a busy stretch at 1080p, which fast records at several
// times the cap, stay under the cap's share of those 8 MB.
TEST_F(CaptureProgram, ShareHoldsTheVideoUnderTheChatsLimit) {
    run_result r = run_program(dir, "--quiet --start 1:24 --end 1:26 --capture-size 1080p "
                                    "--capture-quality share --capture clip.mp4");
    ASSERT_EQ(r.status, 51) << r.err;
    auto fields = probe(dir / "clip.mp4");
    EXPECT_EQ(fields["video.width"], "1440");
    EXPECT_EQ(fields["audio.codec_name"], "aac");
    const double seconds = std::atof(fields["format.duration"].c_str());
    EXPECT_NEAR(seconds, 2.0, 0.05);
    EXPECT_LE(double(fs::file_size(dir / "clip.mp4")), 8e6 * seconds / 10);
}

// A clip of a minute or less that ends over 8 MB says, in one line, which
// quality makes one that fits; one under 8 MB, one made to share, and a
// recording longer than a minute say nothing of it.
TEST_F(CaptureProgram, AClipTooBigToPostNamesTheQualityThatFits) {
    const std::string hint = "--capture-quality share";
    struct case_t {
        const char* options;
        bool said;
    } cases[] = {{"--start 1:24 --end 1:26 --capture-quality lossless --capture big.mkv", true},
                 {"--start 1:24 --end 1:26 --capture-quality share --capture-size 1080p "
                  "--capture shared.mp4", false},
                 {"--start 1:24 --end 1:25 --capture small.mp4", false}};
    for (const case_t& c : cases) {
        run_result r = run_program(dir, std::string("--quiet ") + c.options);
        ASSERT_EQ(r.status, 51) << r.err;
        const size_t at = r.err.find(hint);
        EXPECT_EQ(at != std::string::npos, c.said) << c.options << "\n" << r.err;
        if (c.said) {
            EXPECT_NE(r.err.find(" MB is over the 8 MB"), std::string::npos) << r.err;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir))
        std::printf("%s: %.1f MB\n", entry.path().filename().c_str(),
                    double(fs::file_size(entry.path())) / 1e6);
}

// A video to share is 640x480 in square pixels by default, the 4:3 picture
// whole: a chat that ignores the pixels' shape shows it as it is.
TEST_F(CaptureProgram, AVideoToShareHasSquarePixels) {
    run_result r = run_program(dir, "--quiet --start 10 --end 11 --capture-quality share "
                                    "--capture share.mp4");
    ASSERT_EQ(r.status, 51) << r.err;
    auto fields = probe(dir / "share.mp4");
    EXPECT_EQ(fields["video.width"], "640");
    EXPECT_EQ(fields["video.height"], "480");
    const std::string aspect = fields["video.sample_aspect_ratio"];
    EXPECT_TRUE(aspect.empty() || aspect == "1:1" || aspect == "0:1") << aspect;
}

// Names ffmpeg could take for something else, or that leave the temporary
// files little room: a "%03d" (an image sequence's pattern to ffmpeg's
// picture writer, which makes the GIF's palette), and a name of 240 bytes,
// as long as the system allows once the temporary's part is added.
TEST_F(CaptureProgram, GifNamesWithAPatternOrOfGreatLength) {
    const std::string long_name = std::string(236, 'g') + ".gif";
    for (const std::string& name : {std::string("x%03d.gif"), long_name}) {
        run_result r = run_program(dir, "--quiet --keys esc@42- --capture '" + name + "'");
        ASSERT_EQ(r.status, 51) << name << "\n" << r.err;
        EXPECT_EQ(probe(dir / name)["video.codec_name"], "gif") << name;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{name});  // no palette or pass left over
        fs::remove(dir / name);
    }
}

// On a terminal, one progress line rewritten in place (percentage, speed,
// elapsed, left); at the end the file's size, length and speed.
TEST_F(CaptureProgram, ProgressLineOnATerminal) {
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string program = "echo 0 | '" ZAX_BINARY_DIR "/zaxamator' --data '" ZAX_DATA_DIR
                                "' --keys esc@280- --capture-size 1200p --capture show.mp4"
                                " 2>&1 > /dev/null";
    const std::string command =
        "cd " + in_quotes(dir) + " && script -qec \"" + program + "\" /dev/null > terminal.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 51) << slurp(dir / "terminal.txt");
    const std::string text = slurp(dir / "terminal.txt");
    const size_t line = text.find("\rcapture: ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string progress = text.substr(line, text.find('\r', line + 1) - line);
    for (const char* part : {"% ", "x real time", " elapsed", " left"})
        EXPECT_NE(progress.find(part), std::string::npos) << part << " in " << progress;
    const size_t wrote = text.find("capture: wrote ");
    ASSERT_NE(wrote, std::string::npos) << text;
    const std::string last = text.substr(wrote);
    EXPECT_NE(last.find(" MB, 0:02 ("), std::string::npos) << last;
    EXPECT_NE(last.find("x real time"), std::string::npos) << last;
    auto fields = probe(dir / "show.mp4");
    EXPECT_EQ(fields["video.width"], "1600");
    EXPECT_EQ(fields["audio.codec_name"], "aac");
}

TEST_F(CaptureProgram, BadSizesAndExtensionsAreRefusedBeforeAnythingIsWritten) {
    struct refused {
        const char* args;
        const char* says;
    };
    for (const refused& c :
         {refused{"--capture-size 720p --capture x.mp4", "400p, 1080p, 1200p, 1440p, 2160p or WxH"},
          {"--capture-size 641x480 --capture x.mp4", "even numbers"},
          {"--capture-size 100x100 --capture x.mp4", "from 320x240"},
          {"--capture x.mov", ".mp4, .mkv, .webm, .gif or .webp"},
          {"--capture x", ".mp4, .mkv, .webm, .gif or .webp"},
          {"--capture-quality lossless --capture x.mp4", ".mkv"},
          {"--capture-quality lossless --capture x.gif", ".webp"},
          // 400p's tall pixels only where a player honours them.
          {"--capture-size 400p --capture x.gif", "square pixels such as 960x720"},
          {"--capture-size 400p --capture x.webp", "leave the size out for 640x480"},
          {"--capture-size 1080p", "give --capture too"},
          // The monitor's look needs a picture of 1080 rows.
          {"--look crt --capture x.mp4", "needs a recording of 1080p or more"},
          {"--look crt --capture-size 1920x1078 --capture-quality lossless --capture x.mkv",
           "needs a recording of 1080p or more"}}) {
        run_result r = run_program(dir, std::string(c.args) + " --frame-log log.txt");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(fs::is_empty(dir)) << c.args;
    }
}

// ---- the sound where a recording changes speed or turns ----

// The sound decoded from a file, both channels interleaved, 16-bit at 44.1 kHz.
std::vector<int16_t> decoded_sound(const fs::path& file) {
    const std::string pcm =
        command_output("ffmpeg -v error -i " + in_quotes(file) + " -ac 2 -ar 44100 -f s16le -");
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// The largest difference between neighbouring samples of one channel over
// the first `frames` frames.
int largest_step(const std::vector<int16_t>& sound, size_t frames) {
    int largest = 0;
    for (size_t i = 2; i < std::min(sound.size(), frames * 2); ++i)
        largest = std::max(largest, std::abs(sound[i] - sound[i - 2]));
    return largest;
}

// A recording whose key script changes the speed and then turns backwards
// joins each new way to the last sample of the one before, as the live
// sound does: around the joins its sound steps no further from one sample
// to the next than the music does in the same stretch of show at 1x.  Each
// run goes forwards from --start to the change, on to the turn, and back
// (then on back to the show's first frame and forwards again to --end,
// which is not measured); the clip's sound is FLAC, exact.
TEST_F(CaptureProgram, SpeedChangesAndTurnsInTheKeysJoinWithoutAStep) {
    constexpr int start = 140, change = 175, turn = 210;
    const std::string end = " --end " + std::to_string(turn + 1) + "t";
    ASSERT_EQ(run_program(dir, "--quiet" + end + " --capture 1x.mkv").status, 51);
    const std::vector<int16_t> plain = decoded_sound(dir / "1x.mkv");
    ASSERT_GT(plain.size(), size_t(44100));
    const int own = largest_step(plain, plain.size() / 2);
    // The speed from the change on, and the speed turned to.
    struct {
        const char *then, *back;
    } const cases[] = {{"0.5", "-1"}, {"2", "-0.5"}, {"0.25", "-2"}, {"1", "-4"}};
    for (const auto& c : cases) {
        const std::string then = c.then, back = c.back;
        SCOPED_TRACE(then + " then " + back);
        const std::string script = "speed@" + std::to_string(change) + "=" + then + ",speed@" +
                                   std::to_string(turn) + "=" + back;
        run_result r = run_program(dir, "--quiet --start " + std::to_string(start) + "t" + end +
                                            " --keys " + script + " --capture turns.mkv");
        ASSERT_EQ(r.status, 51) << r.err;
        const std::vector<int16_t> sound = decoded_sound(dir / "turns.mkv");
        // The clip up to a quarter of a second after the turn: the change and
        // the turn, and more than a tenth of a second of show each side.
        const double turned = (change - start) / 140.0 + (turn - change) / 140.0 / std::stod(then);
        const size_t frames = size_t((turned + 0.25) * 44100);
        ASSERT_GT(sound.size(), frames * 2);
        EXPECT_LE(largest_step(sound, frames), own + 1) << "the music's own: " << own;
        fs::remove(dir / "turns.mkv");
    }
}

}  // namespace
