// Recordings at the sizes people share: the sizes by name, the
// sharp-bilinear scaler and the YUV conversion against their plain
// references.  (The files written at these sizes: test_capture_files.cpp;
// the program's captures: test_capture_program.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/recording/rgb_to_yuv.h"
#include "host/recording/sharp_scaler.h"
#include "viewer/capture_format.h"
#include "support/capture_pictures.h"

namespace {

// The sizes the scaler is run at: the named ones, plus sizes given as WxH that are wider than 4:3
// (1920x1080), taller (640x960), odd in shape (1000x700) or two pixels past 320x240 in each
// direction (322x242).
const char* const sizes[] = {"400p",     "1200p",     "1080p",   "1440p",  "2160p",
                             "1000x700", "1920x1080", "640x960", "322x242"};

// Each name gives a whole frame and the rectangle the picture fills inside it. For 1920x1080 the
// 4:3 picture is 1440x1080, centred at x = (1920 - 1440) / 2 = 240. For 640x960 it is 640x480 at y
// = (960 - 480) / 2 = 240. Only 400p keeps non-square pixels: 640x400 shown at 4:3 needs a pixel
// aspect of (4/3) / (640/400) = 5:6.
TEST(CaptureSize, NamesAndShapes) {
    struct expected {
        const char* name;
        int width, height, x, y, picture_width, picture_height, aspect_w, aspect_h;
    };
    // "1080P" is spelt in capitals, so a name is accepted whatever its case.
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
    // Every kind of refusal gets the same message listing the accepted forms. The inputs cover an
    // unknown name, an empty or malformed string, odd widths or heights, sizes below 320x240, a
    // size too large, a negative size and a zero size.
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
    // Each pair is a screen extent (320 across or 200 down) and the output extent it is blown up
    // to.
    for (auto [screen, output] : {std::pair{320, 640},
                                  {320, 1600},
                                  {200, 1200},
                                  {320, 1440},
                                  {200, 1080},
                                  {200, 2160},
                                  {320, 2880},
                                  {320, 1000},
                                  {200, 700}}) {
        // k is the whole-number factor. For example, 1440 / 320 = 4 with 160 left over, so the
        // blocks run from 3 to 5 pixels.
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
            // A weight of 0 is a plain copy of pixel a. Any other weight blends a with the pixel
            // after it.
            if (t.weight == 0) {
                ASSERT_EQ(t.a, t.b);
                // A plain tap is the same screen pixel as the last one or the next one, so screen
                // pixels come in order and none is skipped.
                ASSERT_GE(int(t.a), previous);  // in order
                ASSERT_LE(int(t.a), previous + 1);
                ++block[t.a];
                previous = t.a;
            } else {
                ASSERT_EQ(t.b, t.a + 1);
                // A blend sits right after the block of pixel a, before pixel a + 1's block
                // begins.
                ASSERT_EQ(int(t.a), previous);  // between the block that ends and the next
                ASSERT_LT(t.weight, 256);
                ++blended;
                ++blends[t.a];
            }
        }
        // The last plain tap reaches the last screen pixel, so the whole screen is drawn.
        EXPECT_EQ(previous, screen - 1);
        if (output % screen == 0) {
            EXPECT_EQ(blended, 0);
        }
        // The number of blends after one block. For 320 -> 1000, k = 3 and (1000 + 959) / 960 = 2.
        // For 320 -> 640, k = 2 and (640 + 639) / 640 = 1.
        const int stretch = (output + screen * k - 1) / (screen * k);  // 1 or 2
        EXPECT_LE(*std::max_element(blends.begin(), blends.end()), stretch);
        // The last screen pixel has no neighbour after it to blend with.
        EXPECT_EQ(blends.back(), 0);
        for (int n : block) {
            // With no blends the blocks add up to exactly output pixels, so each block is exactly
            // k long.
            EXPECT_GE(n, k - 1 + (output % screen == 0));
            EXPECT_LE(n, k + 1);
        }
    }
    // The picture is centred: the first and last screen pixels get blocks of one size.
    const std::vector<sharp_scaler::tap> taps = sharp_taps(320, 1440);
    // The plain copies of the first and last screen pixels are counted. Equal counts mean the
    // leftover pixels are shared evenly on both edges.
    const auto first =
        std::count_if(taps.begin(), taps.end(), [](auto t) { return t.a == 0 && t.weight == 0; });
    const auto last =
        std::count_if(taps.begin(), taps.end(), [](auto t) { return t.a == 319 && t.weight == 0; });
    EXPECT_EQ(first, last);
}

// The fast path must match scale_plain pixel for pixel at every size. The fast buffer starts out
// as 0xDEADBEEF, so any pixel it leaves unwritten shows up as a difference.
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
                // Where the frame is wider than the picture, the pixel just left of the picture is
                // black.
                ASSERT_EQ(row[size.picture_x - 1], 0u);
            }
            if (!in_rows) {
                // Rows outside the picture are black, checked in the middle of the row.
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

// Limited range puts black at Y 16 and white at Y 235, and a grey has U and V of 128. The colour
// rows show bt601 and bt709 giving different values for the same red and blue.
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
        // Every pixel has its top byte set to 0xAB. The expected values hold only if that byte
        // stays out of the sums.
        const std::vector<uint32_t> row(16, s.rgb | 0xAB000000);
        // Two rows of 16 pixels give 32 luma bytes and 8 bytes each of U and V, one per 2x2 block.
        std::vector<uint8_t> y(32), u(8), v(8);
        rgb_rows_to_i420(row.data(), row.data(), 16, s.matrix, y.data(), y.data() + 16, u.data(),
                         v.data());
        // The bytes checked are the first of the top row, the last of the bottom row and the first
        // or last chroma samples, so the uniform row must come out the same at both ends.
        EXPECT_EQ(std::vector<int>({y[0], y[31], u[7], v[0]}),
                  std::vector<int>({s.y, s.y, s.u, s.v}))
            << std::hex << s.rgb;
    }
}

TEST(RgbToYuv, VectorFormGivesThePlainFormsBytes) {
    std::mt19937 random(3);
    // The widths range from 2 to 2882, and many of them are not multiples of 8 or 16, so the
    // vector form is compared on short rows and on ends of rows.
    for (int width : {2, 8, 10, 16, 30, 40, 56, 640, 2882}) {
        std::vector<uint32_t> top(static_cast<size_t>(width)), bottom(top.size());
        for (uint32_t& p : top) p = random();
        for (uint32_t& p : bottom) p = random();
        // White in the first pixel of both rows makes that 2x2 block's sums as large as they can
        // be.
        top[0] = 0xFFFFFF;  // the extremes of the sums
        bottom[0] = 0xFFFFFF;
        for (yuv_matrix matrix : {yuv_matrix::bt601, yuv_matrix::bt709}) {
            // The output is laid out as Y of the top row, Y of the bottom row, then U and V of
            // width / 2 each, which adds up to 3 * width bytes.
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

}  // namespace
