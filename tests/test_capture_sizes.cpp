// Recordings at the sizes and in the formats people share: the sharp-bilinear
// scaler and the YUV conversion against their plain references, lossless
// captures that decode to exactly the scaled frames (or the monitor's look
// drawn at their size), GIF timing, WebM streams, and the options refused
// before anything is written.
//
// One file (over 400 lines): every case works from the same table of sizes
// and compares with the same plain references (the scaler's, the look's).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/recording/capture.h"
#include "host/recording/rgb_to_yuv.h"
#include "host/recording/sharp_scaler.h"
#include "viewer/capture_format.h"
#include "viewer/crt_look.h"
#include "png/png_file.h"
#include "support/media_files.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t tick_ns(int64_t tick) { return tick * 1'000'000'000 / 140; }

capture_size size_of(const std::string& name) {
    capture_size size;
    EXPECT_EQ(parse_capture_size(name, size), "") << name;
    return size;
}

// Random colours with hard edges: every pixel differs from its neighbours.
std::vector<uint32_t> random_screen(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(320 * 200);
    for (uint32_t& p : pixels) p = random();  // the top byte must be ignored
    return pixels;
}

const char* const sizes[] = {"400p",     "1200p",     "1080p",   "1440p",  "2160p",
                             "1000x700", "1920x1080", "640x960", "322x242"};

TEST(CaptureSize, NamesAndShapes) {
    struct expected {
        const char* name;
        int width, height, x, y, picture_width, picture_height, aspect_w, aspect_h;
    };
    for (const expected& e : {expected{"400p", 640, 400, 0, 0, 640, 400, 5, 6},
                              {"1200p", 1600, 1200, 0, 0, 1600, 1200, 1, 1},
                              {"1080P", 1440, 1080, 0, 0, 1440, 1080, 1, 1},
                              {"2160p", 2880, 2160, 0, 0, 2880, 2160, 1, 1},
                              {"1920x1080", 1920, 1080, 240, 0, 1440, 1080, 1, 1},
                              {"640x960", 640, 960, 0, 240, 640, 480, 1, 1},
                              {"320x240", 320, 240, 0, 0, 320, 240, 1, 1}}) {
        capture_size s = size_of(e.name);
        EXPECT_EQ(std::vector<int>({s.width, s.height, s.picture_x, s.picture_y, s.picture_width,
                                    s.picture_height, s.pixel_aspect_width, s.pixel_aspect_height}),
                  std::vector<int>({e.width, e.height, e.x, e.y, e.picture_width, e.picture_height,
                                    e.aspect_w, e.aspect_h}))
            << e.name;
    }
    for (const char* bad : {"720p", "", "x", "640x", "640x400x2", "641x480", "640x481", "318x240",
                            "320x238", "7682x4320", "-640x480", "0x0", "99999x99999"}) {
        capture_size s;
        std::string error = parse_capture_size(bad, s);
        EXPECT_NE(error.find("400p, 1080p, 1200p, 1440p, 2160p or WxH"), std::string::npos)
            << bad << ": " << error;
    }
}

// Sharp: every output pixel is one screen pixel, or a blend of two
// neighbouring ones; blends only where a screen pixel's block ends, across
// one pixel of the blown-up picture (so one output pixel there, two where
// the linear step stretches it past one); every block k - 1 to k + 1 pixels
// long.  Whole multiples blend nothing.
TEST(SharpScaler, BlowsUpByWholeNumbersAndBlendsOnlyAtTheBorders) {
    for (auto [screen, output] : {std::pair{320, 640},
                                  {320, 1600},
                                  {200, 1200},
                                  {320, 1440},
                                  {200, 1080},
                                  {200, 2160},
                                  {320, 2880},
                                  {320, 1000},
                                  {200, 700}}) {
        const int k = output / screen;
        const std::vector<sharp_scaler::tap> taps = sharp_taps(screen, output);
        ASSERT_EQ(int(taps.size()), output);
        std::vector<int> block(size_t(screen), 0), blends(size_t(screen), 0);
        int blended = 0, previous = -1;
        for (size_t i = 0; i < taps.size(); ++i) {
            const sharp_scaler::tap t = taps[i];
            SCOPED_TRACE(std::to_string(screen) + " -> " + std::to_string(output) + " at " +
                         std::to_string(i));
            ASSERT_LT(t.a, screen);
            if (t.weight == 0) {
                ASSERT_EQ(t.a, t.b);
                ASSERT_GE(int(t.a), previous);  // in order
                ASSERT_LE(int(t.a), previous + 1);
                ++block[t.a];
                previous = t.a;
            } else {
                ASSERT_EQ(t.b, t.a + 1);
                ASSERT_EQ(int(t.a), previous);  // between the block that ends and the next
                ASSERT_LT(t.weight, 256);
                ++blended;
                ++blends[t.a];
            }
        }
        EXPECT_EQ(previous, screen - 1);
        if (output % screen == 0) {
            EXPECT_EQ(blended, 0);
        }
        const int stretch = (output + screen * k - 1) / (screen * k);  // 1 or 2
        EXPECT_LE(*std::max_element(blends.begin(), blends.end()), stretch);
        EXPECT_EQ(blends.back(), 0);
        for (int n : block) {
            EXPECT_GE(n, k - 1 + (output % screen == 0));
            EXPECT_LE(n, k + 1);
        }
    }
    // The picture is centred: the first and last screen pixels get blocks of one size.
    const std::vector<sharp_scaler::tap> taps = sharp_taps(320, 1440);
    const auto first =
        std::count_if(taps.begin(), taps.end(), [](auto t) { return t.a == 0 && t.weight == 0; });
    const auto last =
        std::count_if(taps.begin(), taps.end(), [](auto t) { return t.a == 319 && t.weight == 0; });
    EXPECT_EQ(first, last);
}

TEST(SharpScaler, FastPathsGiveTheReferencesPixels) {
    const std::vector<uint32_t> screen = random_screen(7);
    for (const char* name : sizes) {
        SCOPED_TRACE(name);
        const capture_size size = size_of(name);
        sharp_scaler scaler(size);
        const size_t pixels = size_t(size.width) * size.height;
        std::vector<uint32_t> reference(pixels), fast(pixels, 0xDEADBEEF);
        scaler.scale_plain(screen.data(), reference.data());
        scaler.scale(screen.data(), fast.data());
        ASSERT_TRUE(reference == fast);
        // Black around the picture, nothing in the top bytes.
        for (int y = 0; y < size.height; y += 7) {
            const uint32_t* row = reference.data() + size_t(y) * size.width;
            bool in_rows = y >= size.picture_y && y < size.picture_y + size.picture_height;
            if (size.picture_x > 0) {
                ASSERT_EQ(row[size.picture_x - 1], 0u);
            }
            if (!in_rows) {
                ASSERT_EQ(row[size.width / 2], 0u);
            }
            ASSERT_EQ(std::count_if(row, row + size.width, [](uint32_t p) { return p >> 24; }), 0);
        }
        // The YUV frame is the reference picture converted, rows copied or not.
        for (yuv_matrix matrix : {yuv_matrix::bt601, yuv_matrix::bt709}) {
            std::vector<uint8_t> converted(i420_bytes(size.width, size.height)),
                direct(converted.size(), 0x55);
            rgb_to_i420(reference.data(), size.width, size.height, matrix, converted.data());
            scaler.scale_to_i420(screen.data(), matrix, direct.data());
            ASSERT_TRUE(converted == direct);
        }
        // A second picture through the same scaler: nothing kept from the first.
        const std::vector<uint32_t> other = random_screen(8);
        scaler.scale_plain(other.data(), reference.data());
        scaler.scale(other.data(), fast.data());
        ASSERT_TRUE(reference == fast);
    }
}

TEST(RgbToYuv, LimitedRangeValuesOfBothMatrices) {
    struct sample {
        uint32_t rgb;
        yuv_matrix matrix;
        int y, u, v;
    };
    for (const sample& s : {sample{0x000000, yuv_matrix::bt601, 16, 128, 128},
                            {0xFFFFFF, yuv_matrix::bt709, 235, 128, 128},
                            {0x808080, yuv_matrix::bt709, 126, 128, 128},
                            {0xFF0000, yuv_matrix::bt601, 81, 90, 240},
                            {0x0000FF, yuv_matrix::bt601, 41, 240, 110},
                            {0xFF0000, yuv_matrix::bt709, 63, 102, 240},
                            {0x00FF00, yuv_matrix::bt709, 173, 42, 26},
                            {0x0000FF, yuv_matrix::bt709, 32, 240, 118}}) {
        const std::vector<uint32_t> row(16, s.rgb | 0xAB000000);
        std::vector<uint8_t> y(32), u(8), v(8);
        rgb_rows_to_i420(row.data(), row.data(), 16, s.matrix, y.data(), y.data() + 16, u.data(),
                         v.data());
        EXPECT_EQ(std::vector<int>({y[0], y[31], u[7], v[0]}),
                  std::vector<int>({s.y, s.y, s.u, s.v}))
            << std::hex << s.rgb;
    }
}

TEST(RgbToYuv, VectorFormGivesThePlainFormsBytes) {
    std::mt19937 random(3);
    for (int width : {2, 8, 10, 16, 30, 40, 56, 640, 2882}) {
        std::vector<uint32_t> top(static_cast<size_t>(width)), bottom(top.size());
        for (uint32_t& p : top) p = random();
        for (uint32_t& p : bottom) p = random();
        top[0] = 0xFFFFFF;  // the extremes of the sums
        bottom[0] = 0xFFFFFF;
        for (yuv_matrix matrix : {yuv_matrix::bt601, yuv_matrix::bt709}) {
            std::vector<uint8_t> plain(size_t(width) * 3), vector(plain.size());
            auto run = [&](auto convert, std::vector<uint8_t>& out) {
                convert(top.data(), bottom.data(), width, matrix, out.data(), out.data() + width,
                        out.data() + 2 * width, out.data() + 2 * width + width / 2);
            };
            run(rgb_rows_to_i420_plain, plain);
            run(rgb_rows_to_i420, vector);
            EXPECT_TRUE(plain == vector) << width;
            // Luma alone and chroma alone, as the scaler takes them.
            std::vector<uint8_t> apart(plain.size());
            rgb_row_to_luma(top.data(), width, matrix, apart.data());
            rgb_row_to_luma(bottom.data(), width, matrix, apart.data() + width);
            rgb_rows_to_chroma(top.data(), bottom.data(), width, matrix, apart.data() + 2 * width,
                               apart.data() + 2 * width + width / 2);
            EXPECT_TRUE(plain == apart) << width;
        }
    }
}

// ---- files ----

using CaptureFile = ffmpeg_folder;

// The decoded frames of a file as 0x00RRGGBB words.
std::vector<uint32_t> decoded_frames(const fs::path& file) {
    std::string raw =
        command_output("ffmpeg -v error -i " + in_quotes(file) + " -pix_fmt bgr0 -f rawvideo -");
    std::vector<uint32_t> words(raw.size() / 4);
    std::copy_n(raw.data(), words.size() * 4, reinterpret_cast<char*>(words.data()));
    for (uint32_t& w : words) w &= 0xFFFFFF;
    return words;
}

// Frames n of a file (in order), decoded as 0x00RRGGBB words, one after another.
std::vector<uint32_t> decoded_frames(const fs::path& file, const std::vector<int>& numbers) {
    std::string select;
    for (int n : numbers)
        select += (select.empty() ? "" : "+") + ("eq(n\\," + std::to_string(n) + ")");
    std::string raw =
        command_output("ffmpeg -v error -i " + in_quotes(file) + " -vf \"select=" + select +
                       "\" -fps_mode passthrough -pix_fmt bgr0 -f rawvideo -");
    std::vector<uint32_t> words(raw.size() / 4);
    std::copy_n(raw.data(), words.size() * 4, reinterpret_cast<char*>(words.data()));
    for (uint32_t& w : words) w &= 0xFFFFFF;
    return words;
}

// What a frame of a crt recording must hold, by the look's plain reference:
// black, the look drawn in the 4:3 picture's place.
std::vector<uint32_t> crt_reference(const uint32_t* screen, const capture_size& size) {
    std::vector<uint32_t> frame(size_t(size.width) * size_t(size.height), 0);
    crt_look crt;
    crt.draw(screen, size.picture_width, size.picture_height,
             frame.data() + size_t(size.picture_y) * size_t(size.width) + size_t(size.picture_x),
             size_t(size.width), crt_plain);
    return frame;
}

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

// ---- the program ----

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

}  // namespace
