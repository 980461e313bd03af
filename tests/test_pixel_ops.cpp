// The whole-frame pixel operations: the light-ray blur on both paths, the
// saturating subtraction and the picture addition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/display.h"
#include "pictures/pixel_ops.h"

namespace {

constexpr int width = frame_width;
constexpr int height = frame_height;

using frame = std::vector<uint32_t>;

// Selects the blur and subtraction path for one test and puts it back.
struct mmx_path {
    int32_t saved = has_mmx;
    explicit mmx_path(bool on) { has_mmx = on ? 1 : 0; }
    ~mmx_path() { has_mmx = saved; }
};

frame random_frame(uint32_t seed, uint32_t mask = 0x00FFFFFFu) {
    std::mt19937 rng(seed);
    frame f(frame_pixels);
    for (uint32_t& p : f) p = rng() & mask;
    return f;
}

// A smooth, colourful picture with sharp bright details: what the rotozoomer
// hands the blur.
frame colourful_frame() {
    frame f(frame_pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t r = uint32_t(x * 255 / (width - 1));
            uint32_t g = uint32_t(y * 255 / (height - 1));
            uint32_t b = uint32_t((x * y) & 0xFF);
            if ((x / 16 + y / 16) % 5 == 0) r = g = b = 0xFF;
            f[size_t(y * width + x)] = r << 16 | g << 8 | b;
        }
    return f;
}

uint32_t& at(frame& f, int x, int y) { return f[size_t(y * width + x)]; }

frame blurred(frame f, bool mmx, int cx, int cy) {
    mmx_path path(mmx);
    ray_centre_x = cx;
    ray_centre_y = cy;
    light_ray_blur(f.data());
    return f;
}

// The blur as the original machines did it, pixel by pixel in their own
// orders, with the channels taken apart by masks.
uint32_t reference_mean(uint32_t s, uint32_t d, bool mmx) {
    if (mmx) return ((s >> 1) & 0x007F7F7Fu) + ((d >> 1) & 0x007F7F7Fu);
    uint32_t result = 0;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        result |= (((s & m) + (d & m)) >> 1) & m;
    return result;
}

void reference_pixel(frame& f, int x, int y, int x0, int y0, bool mmx) {
    const int sx = x + ((x0 - x) >> 2), sy = y + ((y0 - y) >> 2);
    at(f, x, y) = reference_mean(at(f, sx, sy), at(f, x, y), mmx);
}

frame reference_blur(frame f, bool mmx, int x0, int y0) {
    if (mmx) {
        // Rows outward from the centre row, each row outward from the centre column.
        auto row = [&](int y) {
            for (int x = x0; x < width; ++x) reference_pixel(f, x, y, x0, y0, true);
            for (int x = x0 - 1; x >= 0; --x) reference_pixel(f, x, y, x0, y0, true);
        };
        for (int y = y0; y < height; ++y) row(y);
        for (int y = y0 - 1; y >= 0; --y) row(y);
    } else {
        // Lower right, lower left, upper right, upper left.
        for (int y = y0; y < height; ++y)
            for (int x = x0; x < width; ++x) reference_pixel(f, x, y, x0, y0, false);
        for (int y = y0; y < height; ++y)
            for (int x = x0 - 1; x >= 0; --x) reference_pixel(f, x, y, x0, y0, false);
        for (int y = y0 - 1; y >= 0; --y)
            for (int x = x0; x < width; ++x) reference_pixel(f, x, y, x0, y0, false);
        for (int y = y0 - 1; y >= 0; --y)
            for (int x = x0 - 1; x >= 0; --x) reference_pixel(f, x, y, x0, y0, false);
    }
    return f;
}

size_t first_difference(const frame& a, const frame& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

// ---- light-ray blur ----

// Both paths against the pixel-by-pixel reference on noise (the top bytes
// too, which come out 0), with the centre in the middle, on every edge and in every corner, where the quadrants
// shrink to nothing and the rows next to the centre row lie at the border.
TEST(LightRayBlur, BothPathsMatchThePixelByPixelBlur) {
    const int centres[][2] = {{160, 100}, {0, 0},   {319, 199}, {0, 199},  {319, 0}, {1, 2},
                              {3, 197},   {318, 1}, {77, 150},  {250, 33}, {161, 99}};
    uint32_t seed = 1;
    for (bool mmx : {false, true})
        for (const auto& c : centres) {
            SCOPED_TRACE(testing::Message()
                         << (mmx ? "MMX" : "plain") << " centre (" << c[0] << ", " << c[1] << ")");
            const frame input = random_frame(seed++, 0xFFFFFFFFu);
            const frame got = blurred(input, mmx, c[0], c[1]);
            const frame want = reference_blur(input, mmx, c[0], c[1]);
            const size_t i = first_difference(got, want);
            ASSERT_EQ(i, want.size())
                << "first difference at (" << i % width << ", " << i / width << ")";
        }
}

// A uniform picture: unchanged on the plain path; on the MMX path each odd
// channel loses one, so white comes out 0x00FEFEFE everywhere.
TEST(LightRayBlur, UniformPicture) {
    struct {
        uint32_t colour, plain, mmx;
    } const cases[] = {
        {0x00FFFFFFu, 0x00FFFFFFu, 0x00FEFEFEu},
        {0x00000000u, 0x00000000u, 0x00000000u},
        {0x00806040u, 0x00806040u, 0x00806040u},
        {0x00017F80u, 0x00017F80u, 0x00007E80u},
    };
    for (const auto& c : cases)
        for (bool mmx : {false, true}) {
            const frame out = blurred(frame(frame_pixels, c.colour), mmx, 123, 45);
            const uint32_t want = mmx ? c.mmx : c.plain;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], want)
                    << std::hex << c.colour << (mmx ? " MMX" : " plain") << " at " << std::dec << i;
        }
}

// One bright pixel right of the centre streaks outward along its row,
// halving at each step and widening as it goes.
TEST(LightRayBlur, SingleBrightPixelStreaksAlongItsRow) {
    frame f(frame_pixels, 0);
    at(f, 200, 100) = 0x00C8C8C8u;  // 200 in every channel
    frame out = blurred(f, false, 160, 100);

    std::vector<uint32_t> want(width, 0);
    want[200] = 100;
    want[214] = 50;
    want[232] = want[233] = 25;
    for (int x = 256; x <= 258; ++x) want[size_t(x)] = 12;
    for (int x = 288; x <= 291; ++x) want[size_t(x)] = 6;
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(at(out, x, 100), want[size_t(x)] * 0x010101u) << "column " << x;
    // The rows above sample only rows above the centre row: they stay black.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(at(out, x, y), 0u) << x << ", " << y;
}

// Which pixel each pixel near the centre takes its sample from: light one
// pixel with 200, and the probe comes out 100 only if it sampled the lit
// one (or is the lit one, sampling itself, and keeps 200).
TEST(LightRayBlur, SamplePositionsAroundTheCentre) {
    struct {
        int lit_x, lit_y, probe_x, probe_y;
        uint32_t probe;
    } const cases[] = {
        {163, 100, 164, 100, 100 / 2},  // 163 samples 162 (black) and halves first
        {157, 100, 156, 100, 100},      // left of the centre: 156 samples 157
        {157, 100, 157, 100, 200},      // 157 samples itself
        {160, 100, 160, 100, 200},      // so does the centre
        {160, 97, 160, 97, 200},        // and rows 97..99 keep their own row
        {160, 97, 160, 96, 100},        // row 96 samples row 97
        {160, 100, 160, 101, 100},      // row 101 samples row 100
        {160, 103, 160, 104, 50},       // row 104 samples 103, which sampled 102
        {165, 105, 167, 107, 50},       // diagonal: (167, 107) samples (165, 105)
    };
    for (const auto& c : cases) {
        frame f(frame_pixels, 0);
        at(f, c.lit_x, c.lit_y) = 0x00C8C8C8u;
        frame out = blurred(f, false, 160, 100);
        EXPECT_EQ(at(out, c.probe_x, c.probe_y), c.probe * 0x010101u)
            << "lit (" << c.lit_x << ", " << c.lit_y << "), probe (" << c.probe_x << ", "
            << c.probe_y << ")";
    }
}

// On a real picture the two roundings part ways, the difference compounding
// along the rays; each path gives the same frame every time.
TEST(LightRayBlur, PathsDifferAndEachIsDeterministic) {
    const frame input = colourful_frame();
    const frame plain = blurred(input, false, 100, 60);
    const frame mmx = blurred(input, true, 100, 60);
    EXPECT_EQ(blurred(input, false, 100, 60), plain);
    EXPECT_EQ(blurred(input, true, 100, 60), mmx);

    int differing = 0, mmx_brighter = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        differing += plain[i] != mmx[i];
        for (int shift : {0, 8, 16})
            mmx_brighter += ((mmx[i] >> shift) & 0xFF) > ((plain[i] >> shift) & 0xFF);
    }
    EXPECT_GT(differing, frame_pixels / 4);
    EXPECT_EQ(mmx_brighter, 0);  // rounding down twice never gives more
}

// A centre outside the frame is taken as the nearest point inside it, and
// nothing outside the array is read or written.
TEST(LightRayBlur, CentreOutsideTheFrameStaysInside) {
    constexpr size_t guard = 4096;
    const frame input = random_frame(99);
    struct {
        int x, y, inside_x, inside_y;
    } const cases[] = {
        {-1, -1, 0, 0},
        {-100000, 50, 0, 50},
        {320, 199, 319, 199},
        {5000, -7, 319, 0},
        {200, 200, 200, 199},
        {INT32_MIN, INT32_MAX, 0, 199},
        {INT32_MAX, INT32_MIN, 319, 0},
    };
    for (bool mmx : {false, true})
        for (const auto& c : cases) {
            frame padded(guard + frame_pixels + guard, 0xA5A5A5A5u);
            std::copy(input.begin(), input.end(), padded.begin() + guard);
            {
                mmx_path path(mmx);
                ray_centre_x = c.x;
                ray_centre_y = c.y;
                light_ray_blur(padded.data() + guard);
            }
            for (size_t i = 0; i < guard; ++i) {
                ASSERT_EQ(padded[i], 0xA5A5A5A5u);
                ASSERT_EQ(padded[guard + frame_pixels + i], 0xA5A5A5A5u);
            }
            const frame inside(padded.begin() + guard, padded.end() - guard);
            EXPECT_EQ(inside, blurred(input, mmx, c.inside_x, c.inside_y))
                << "centre (" << c.x << ", " << c.y << ")";
        }
}

// ---- saturating subtraction ----

// Both paths against a byte-by-byte reference on noise, from unaligned
// addresses, at several counts; bytes past the count stay as they were.
// The MMX path works in whole groups of 8 bytes: a count of 13 leaves its
// last 5 bytes alone.
TEST(SubtractSaturated, MatchesByteWiseReferenceOnBothPaths) {
    std::mt19937 rng(3);
    for (bool mmx : {false, true})
        for (int32_t count : {8, 13, 16, 24, 1000, 256000})
            for (size_t offset : {0, 1, 3}) {
                std::vector<uint8_t> dst(size_t(count) + 40), src(size_t(count) + 40);
                for (auto& b : dst) b = uint8_t(rng());
                for (auto& b : src) b = uint8_t(rng());
                std::vector<uint8_t> want = dst;
                const size_t done = mmx ? size_t(count / 8 * 8) : size_t(count);
                for (size_t i = 0; i < done; ++i)
                    want[offset + i] = dst[offset + i] >= src[offset + i + 5]
                                           ? uint8_t(dst[offset + i] - src[offset + i + 5])
                                           : uint8_t(0);
                mmx_path path(mmx);
                subtract_saturated(dst.data() + offset, src.data() + offset + 5, count);
                ASSERT_EQ(dst, want)
                    << (mmx ? "MMX" : "plain") << " count " << count << " offset " << offset;
            }
}

// Clamping at 0 in every byte, the top byte included.
TEST(SubtractSaturated, BorrowGivesZeroNeverAWrap) {
    for (bool mmx : {false, true}) {
        mmx_path path(mmx);
        uint32_t dst[2] = {0x01105080u, 0x00FF0001u};
        const uint32_t src[2] = {0x02205040u, 0x00FE0102u};
        subtract_saturated(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src),
                           8);
        EXPECT_EQ(dst[0], 0x00000040u);
        EXPECT_EQ(dst[1], 0x00010000u);
    }
}

// ---- picture addition ----

// Whole 32-bit additions: a channel's overflow carries into the next one up,
// the red one into the top byte, and the top byte wraps.
TEST(AddPicture, CarriesIntoTheChannelAbove) {
    struct {
        uint32_t dst, src, sum;
    } const cases[] = {
        {0x00000001u, 0x000000FFu, 0x00000100u}, {0x0000FF00u, 0x00000100u, 0x00010000u},
        {0x00FF0000u, 0x00010000u, 0x01000000u}, {0x00FFFFFFu, 0x00000001u, 0x01000000u},
        {0xFFFFFFFFu, 0x00000001u, 0x00000000u}, {0x00808080u, 0x00808080u, 0x01010100u},
        {0x00123456u, 0x00000000u, 0x00123456u},
    };
    frame dst(frame_pixels, 0), src(frame_pixels, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        dst[i * 9001] = cases[i].dst;
        src[i * 9001] = cases[i].src;
    }
    dst.back() = 0x000000FFu;
    src.back() = 0x00000001u;
    add_picture(dst.data(), src.data());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dst[i * 9001], cases[i].sum) << std::hex << cases[i].dst << " + " << cases[i].src;
    EXPECT_EQ(dst.back(), 0x00000100u);  // the last pixel is added too
}

// The compositing both effects do: the mask cuts a hole, the overlay fills
// it exactly; where mask and overlay are 0 the frame shows through.
TEST(Compositing, MaskThenOverlay) {
    for (bool mmx : {false, true}) {
        mmx_path path(mmx);
        const frame background = random_frame(11);
        frame overlay = random_frame(12), mask(frame_pixels, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool covered = (x - 160) * (x - 160) + (y - 100) * (y - 100) < 70 * 70;
                if (covered) {
                    at(overlay, x, y) |= 0x00000001u;  // never all 0 inside
                    at(mask, x, y) = 0x00FFFFFFu;
                } else {
                    at(overlay, x, y) = 0;
                }
            }
        frame f = background;
        subtract_saturated(reinterpret_cast<uint8_t*>(f.data()),
                           reinterpret_cast<const uint8_t*>(mask.data()), frame_pixels * 4);
        add_picture(f.data(), overlay.data());
        for (size_t i = 0; i < f.size(); ++i)
            ASSERT_EQ(f[i], mask[i] ? overlay[i] : background[i]) << "pixel " << i;
    }
}

}  // namespace
