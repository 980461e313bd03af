// The recordings the capture writer makes, read back with ffmpeg: lossless
// captures that decode to exactly the scaled frames (or the monitor's look
// drawn at their size), a picture maker in the scaler's place, lossless
// WebP, and GIF timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/recording/capture.h"
#include "host/recording/sharp_scaler.h"
#include "viewer/capture_format.h"
#include "viewer/crt_look.h"
#include "support/capture_pictures.h"
#include "support/media_files.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using CaptureFile = ffmpeg_folder;

// Three pictures, each shown for a third of a second; decoded, every video
// frame is its picture scaled, bit for bit.
TEST_F(CaptureFile, LosslessDecodesToExactlyTheScaledFrames) {
    const std::vector<std::vector<uint32_t>> screens = {random_screen(1), random_screen(2),
                                                        random_screen(3)};
    for (const char* name : {"400p", "1200p", "1080p", "1000x700", "1920x1080"}) {
        SCOPED_TRACE(name);
        capture_settings settings = capture_settings_for("lossless", name);
        settings.progress = false;
        const fs::path file = dir / (std::string(name) + ".mkv");
        video_capture capture(settings);
        ASSERT_EQ(capture.open(file.string()), "");
        for (int picture = 0; picture < 3; ++picture)
            capture.add_frame(screens[size_t(picture)].data(), tick_ns(1 + 140 * picture / 3));
        ASSERT_EQ(capture.finish(true, tick_ns(141)), "");

        const capture_size& size = settings.size;
        const size_t pixels = size_t(size.width) * size.height;
        const std::vector<uint32_t> frames = decoded_frames(file);
        ASSERT_EQ(frames.size(), 61 * pixels);
        sharp_scaler scaler(size);
        std::vector<uint32_t> expected(pixels);
        for (int n : {0, 1, 19, 20, 40, 60}) {
            // Frame n shows the picture presented last at or before n/60 s.
            const int tick = n * 140 / 60;
            if (tick == 0) {
                expected.assign(pixels, 0);
            } else {
                const int picture = std::min(2, (tick - 1) * 3 / 140);
                scaler.scale_plain(screens[size_t(picture)].data(), expected.data());
            }
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                   frames.begin() + std::ptrdiff_t(n * pixels)))
                << "frame " << n;
        }
        fs::remove(file);
    }
}

// The monitor's look in a recording: three pictures in a sixth of a second.
// Lossless, every frame decodes to the look's reference drawn at the
// picture's size, black around a picture that is not the whole frame; in
// H.264's YUV it stays within the encoder's loss of that picture (and far
// from the sharp one).
TEST_F(CaptureFile, CrtLookIsDrawnAtTheRecordingsSize) {
    const std::vector<std::vector<uint32_t>> screens = {random_screen(4), random_screen(5),
                                                        random_screen(6)};
    struct crt_case {
        const char* size;
        const char* quality;
        const char* extension;
    };
    for (const crt_case& c : {crt_case{"1080p", "lossless", ".mkv"},
                              {"1920x1080", "lossless", ".mkv"},
                              {"1440x1200", "lossless", ".mkv"},
                              {"1080p", "fast", ".mp4"}}) {
        SCOPED_TRACE(std::string(c.size) + " " + c.quality);
        capture_settings settings = capture_settings_for(c.quality, c.size, picture_look::crt);
        settings.progress = false;
        const fs::path file = dir / (std::string("crt") + c.extension);
        video_capture capture(settings);
        ASSERT_EQ(capture.open(file.string()), "");
        for (int picture = 0; picture < 3; ++picture)
            capture.add_frame(screens[size_t(picture)].data(), tick_ns(1 + 7 * picture));
        ASSERT_EQ(capture.finish(true, tick_ns(22)), "");

        const capture_size& size = settings.size;
        const size_t pixels = size_t(size.width) * size.height;
        // Frame n (at n/60 s) shows the picture presented last at or before then.
        const std::vector<int> numbers = {1, 3, 6, 9};
        const std::vector<uint32_t> frames = decoded_frames(file, numbers);
        ASSERT_EQ(frames.size(), numbers.size() * pixels);
        for (size_t i = 0; i < numbers.size(); ++i) {
            const int tick = numbers[i] * 140 / 60;
            const uint32_t* screen = screens[size_t(std::min(2, (tick - 1) / 7))].data();
            const std::vector<uint32_t> expected = crt_reference(screen, size);
            const auto frame = frames.begin() + std::ptrdiff_t(i * pixels);
            if (std::string(c.quality) == "lossless") {
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), frame))
                    << "frame " << numbers[i];
                continue;
            }
            std::vector<uint32_t> sharp(pixels);
            sharp_scaler(size).scale_plain(screen, sharp.data());
            // Luma alone: 4:2:0 keeps colour at half the resolution, and the
            // grille's stripes are one pixel wide.
            auto luma = [](uint32_t p) {
                return 0.2126 * double(p >> 16 & 0xFF) + 0.7152 * double(p >> 8 & 0xFF) +
                       0.0722 * double(p & 0xFF);
            };
            auto mean_difference = [&](const std::vector<uint32_t>& to) {
                double sum = 0;
                for (size_t p = 0; p < pixels; ++p)
                    sum += std::abs(luma(frame[std::ptrdiff_t(p)]) - luma(to[p]));
                return sum / double(pixels);
            };
            const double from_crt = mean_difference(expected), from_sharp = mean_difference(sharp);
            EXPECT_LT(from_crt, 8.0) << "frame " << numbers[i];
            EXPECT_LT(from_crt * 4, from_sharp) << "frame " << numbers[i];
        }
        fs::remove(file);
    }
}

// Another maker of the picture (a look) takes the scaler's place: the file
// holds exactly what it made, at the capture's size, in RGB and in YUV.
TEST_F(CaptureFile, PictureMakerTakesTheScalersPlace) {
    const capture_size size = size_of("1080p");
    const size_t pixels = size_t(size.width) * size.height;
    auto stripes = [&](const uint32_t* screen, uint32_t* picture) {
        for (size_t i = 0; i < pixels; ++i)
            picture[i] = (i / size_t(size.width)) % 4 < 2 ? 0 : screen[0] & 0xFFFFFF;
    };
    const std::vector<uint32_t> screen(320 * 200, 0x40C080);
    for (const char* quality : {"lossless", "fast"}) {
        SCOPED_TRACE(quality);
        capture_settings settings = capture_settings_for(quality, "1080p");
        settings.progress = false;
        settings.picture_maker = stripes;
        const fs::path file = dir / (std::string(quality) + ".mkv");
        video_capture capture(settings);
        ASSERT_EQ(capture.open(file.string()), "");
        capture.add_frame(screen.data(), 0);
        ASSERT_EQ(capture.finish(true, tick_ns(14)), "");
        const std::vector<uint32_t> frames = decoded_frames(file);
        ASSERT_EQ(frames.size(), 6 * pixels);
        std::vector<uint32_t> expected(pixels);
        stripes(screen.data(), expected.data());
        const auto last = frames.begin() + std::ptrdiff_t(5 * pixels);
        if (std::string(quality) == "lossless") {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), last));
        } else {
            // Stripes two rows high: each 2x2 block of one colour in 4:2:0.
            for (size_t i : {size_t(0), size_t(size.width) * 2 + 700, pixels - 1}) {
                const uint32_t got = last[std::ptrdiff_t(i)];
                EXPECT_NEAR(int(got >> 8 & 0xFF), int(expected[i] >> 8 & 0xFF), 6) << i;
            }
        }
    }
}

// A GIF clip: 50 frames a second, each 2/100 s, a palette of its own with
// flat colours kept flat; no sound.
// A lossless animated WebP, read back with libwebp's own tools (ffmpeg
// cannot decode animated WebP): each frame is a rectangle drawn over the
// frames before it, its transparent pixels keeping what is there when it
// blends, as a player composes it.  Every composed frame is the picture of
// its instant scaled, bit for bit.  (The encoder folds frames that show the
// same into one that lasts as long as they did.)
TEST_F(CaptureFile, LosslessWebpComposesToExactlyTheScaledFrames) {
    if (std::system("command -v webpmux > /dev/null 2>&1 && command -v dwebp > /dev/null 2>&1"))
        GTEST_SKIP() << "libwebp's tools (Debian's webp) are not installed";
    const std::vector<std::vector<uint32_t>> screens = {random_screen(4), random_screen(5),
                                                        random_screen(6)};
    capture_settings settings = capture_settings_for("lossless", "400p");
    settings.progress = false;
    const fs::path file = dir / "clip.webp";
    video_capture capture(settings);
    ASSERT_EQ(capture.open(file.string()), "");
    // The pictures at ticks 1, 15 and 29, the end at 43: 0.307 s.
    for (int picture = 0; picture < 3; ++picture)
        capture.add_frame(screens[size_t(picture)].data(), tick_ns(1 + 14 * picture));
    ASSERT_EQ(capture.finish(true, tick_ns(43)), "");

    struct frame_info {
        int width, height, x, y, duration_ms;
        bool dispose_to_background, blends;
    };
    std::vector<frame_info> infos;
    std::istringstream info(command_output("webpmux -info " + in_quotes(file)));
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string number, alpha, dispose, blend;
        frame_info f{};
        if (!(fields >> number >> f.width >> f.height >> alpha >> f.x >> f.y >> f.duration_ms >>
              dispose >> blend) ||
            number.back() != ':')
            continue;
        EXPECT_EQ(f.duration_ms % 20, 0) << line;  // whole frames of 50 a second
        f.dispose_to_background = dispose == "background";
        f.blends = blend == "yes";
        infos.push_back(f);
    }
    ASSERT_GE(infos.size(), 4u);  // black, then the three pictures

    const capture_size& size = settings.size;
    std::vector<uint32_t> canvas(size_t(size.width) * size.height, 0), expected(canvas.size());
    sharp_scaler scaler(size);
    int start_ms = 0;
    for (size_t n = 0; n < infos.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const frame_info& f = infos[n];
        const fs::path still = dir / "still.webp", pam = dir / "still.pam";
        ASSERT_EQ(
            std::system(("webpmux -get frame " + std::to_string(n + 1) + " " + in_quotes(file) +
                         " -o " + in_quotes(still) + " > /dev/null 2>&1 && dwebp " +
                         in_quotes(still) + " -pam -o " + in_quotes(pam) + " > /dev/null 2>&1")
                            .c_str()),
            0);
        const std::string image = slurp(pam);
        const size_t header_end = image.find("ENDHDR\n");
        ASSERT_NE(header_end, std::string::npos);
        const size_t pixels = size_t(f.width) * f.height;
        ASSERT_EQ(image.size() - (header_end + 7), pixels * 4);
        const auto* rgba = reinterpret_cast<const uint8_t*>(image.data() + header_end + 7);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint8_t* p = rgba + (size_t(y) * f.width + x) * 4;
                if (f.blends && p[3] == 0) continue;
                canvas[size_t(f.y + y) * size.width + size_t(f.x + x)] =
                    uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        // A frame shows the last picture presented by its start.
        int picture = -1;
        while (picture < 2 && 1000 * (1 + 14 * (picture + 1)) <= 140 * start_ms) ++picture;
        if (picture < 0)
            expected.assign(expected.size(), 0);
        else
            scaler.scale_plain(screens[size_t(picture)].data(), expected.data());
        ASSERT_TRUE(canvas == expected);
        if (f.dispose_to_background)
            for (int y = 0; y < f.height; ++y)
                std::fill_n(canvas.begin() + std::ptrdiff_t(size_t(f.y + y) * size.width + f.x),
                            f.width, 0u);
        start_ms += f.duration_ms;
    }
    EXPECT_NEAR(start_ms, 307, 20);
}

TEST_F(CaptureFile, GifClipHasFiftyFramesASecond) {
    capture_settings settings;
    settings.progress = false;
    const fs::path file = dir / "clip.gif";
    video_capture capture(settings);
    ASSERT_EQ(capture.open(file.string()), "");
    // Half a second of red, then half of a gradient of 300 greys and blues.
    std::vector<uint32_t> red(320 * 200, 0xC01010), ramp(320 * 200);
    for (int i = 0; i < 320 * 200; ++i) ramp[size_t(i)] = uint32_t(i % 320 * 255 / 319) * 0x000101u;
    std::vector<int16_t> slice(630, 1000);
    for (int tick = 0; tick <= 140; ++tick) {
        capture.add_frame(tick < 70 ? red.data() : ramp.data(), tick_ns(tick));
        capture.add_sound(slice.data(), 315, tick_ns(tick));
    }
    ASSERT_EQ(capture.finish(true, tick_ns(140)), "");
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "clip.gif");  // no pass left over

    auto fields = probe(file);
    EXPECT_EQ(fields["video.codec_name"], "gif");
    EXPECT_EQ(fields["video.nb_read_frames"], "50");
    EXPECT_EQ(fields["video.avg_frame_rate"], "50/1");
    EXPECT_EQ(fields["video.width"], "640");
    EXPECT_EQ(fields.count("audio.codec_type"), 0u);
    EXPECT_NEAR(std::atof(fields["format.duration"].c_str()), 1.0, 0.021);
    // Frame timing: 2 centiseconds each.
    std::string durations = command_output(
        "ffprobe -v error -select_streams v -show_entries packet=duration_time -of csv=p=0 " +
        in_quotes(file));
    std::istringstream lines(durations);
    int packets = 0;
    for (std::string line; std::getline(lines, line); ++packets)
        EXPECT_NEAR(std::atof(line.c_str()), 0.02, 1e-6) << packets;
    EXPECT_EQ(packets, 50);
    // The red half decodes flat: one colour, no dithering noise.
    const std::vector<uint32_t> frames = decoded_frames(file);
    ASSERT_EQ(frames.size(), size_t(50) * 640 * 400);
    const auto frame_10 = frames.begin() + 10 * 640 * 400;
    EXPECT_TRUE(
        std::all_of(frame_10, frame_10 + 640 * 400, [&](uint32_t p) { return p == frame_10[0]; }));
}

}  // namespace
