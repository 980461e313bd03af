// The capture's own 2x nearest-neighbour scaling and RGB to YUV 4:2:0
// conversion against ffmpeg's, which it stands in for: every sample within
// one code value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/recording/yuv_convert.h"

namespace fs = std::filesystem;

namespace {

// Random colours above, smooth ramps below, the primaries, black and white
// in the first row.
std::vector<uint32_t> test_picture() {
    // 320x200 source pixels, read as 0xRRGGBB with the top byte unused by the ramps.
    std::vector<uint32_t> pixels(320 * 200);
    // The fixed seed makes the picture, and so every expected byte, the same on each run.
    std::mt19937 random(5);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // r climbs from 0 at x = 0 to 255 at x = 319; g does the same down the rows.
            const uint32_t r = uint32_t(x * 255 / 319), g = uint32_t(y * 255 / 199);
            pixels[size_t(y * 320 + x)] =
                y < 100 ? (random() & 0xFFFFFFFF) : (r << 16 | g << 8 | ((x * y) & 0xFF));
        }
    const uint32_t firsts[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                               0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0xFF000000};
    for (size_t i = 0; i < std::size(firsts); ++i) pixels[i] = firsts[i];
    return pixels;
}

std::vector<uint8_t> converted(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out(doubled_i420_bytes);
    double_to_i420(pixels.data(), out.data());
    return out;
}

TEST(YuvConvert, VectorFormGivesThePlainFormsBytes) {
    const std::vector<uint32_t> pixels = test_picture();
    std::vector<uint8_t> plain(doubled_i420_bytes);
    double_to_i420_plain(pixels.data(), plain.data());
    EXPECT_TRUE(converted(pixels) == plain);
}

TEST(YuvConvert, LimitedRangeExtremesAndWholeBlocks) {
    const std::vector<uint8_t> out = converted(test_picture());
    // I420 layout: the 640x400 luma plane, then U at 320x200, then V.
    const uint8_t* u = out.data() + 640 * 400;
    const uint8_t* v = u + 320 * 200;
    struct expected_sample {
        int index;
        int y, u, v;
    };
    for (expected_sample e : {expected_sample{0, 16, 128, 128},
                              {1, 235, 128, 128},
                              {2, 81, 90, 240},
                              {4, 41, 240, 110},
                              {9, 16, 128, 128}}) {
        // Source pixel i of row 0 becomes luma column 2i; at half resolution, chroma sample i
        // lines up with it directly.
        EXPECT_EQ(out[size_t(2 * e.index)], e.y) << e.index;
        EXPECT_EQ(u[e.index], e.u) << e.index;
        EXPECT_EQ(v[e.index], e.v) << e.index;
    }
    // Each screen pixel is a 2x2 block of one luma value.
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 640; x += 2) {
            // 640 is the luma row stride, so block[640] and block[641] are the row below.
            const uint8_t* block = out.data() + y * 640 + x;
            ASSERT_TRUE(block[1] == block[0] && block[640] == block[0] && block[641] == block[0])
                << x << "," << y;
        }
}

TEST(YuvConvert, WithinOneOfFfmpegsOwnConversion) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    // The process id keeps concurrent runs out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("zax-yuv-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint32_t> pixels = test_picture();
    // On a little-endian machine the bytes of 0x..RRGGBB lie in memory as B, G, R, then the top
    // byte, which is ffmpeg's bgr0.
    std::ofstream(dir / "in.bgr0", std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
    // The scaling and conversion the capture asked ffmpeg for before.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f rawvideo -pixel_format bgr0 -video_size 320x200 -i '" +
        (dir / "in.bgr0").string() +
        "' -vf scale=640:400:flags=neighbor:out_color_matrix=bt601:out_range=tv,format=yuv420p"
        " -f rawvideo '" +
        (dir / "out.yuv").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir / "out.yuv", std::ios::binary);
    const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(in), {}};
    // Removed before the comparisons so that a failing assertion does not leave the files behind.
    fs::remove_all(dir);

    const std::vector<uint8_t> ours = converted(pixels);
    ASSERT_EQ(theirs.size(), ours.size());
    size_t off_by_one = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int difference = int(ours[i]) - int(theirs[i]);
        ASSERT_LE(std::abs(difference), 1) << "sample " << i;
        off_by_one += difference != 0;
    }
    // Rounding may differ now and then, not as a rule.
    EXPECT_LT(off_by_one, ours.size() / 50);
}

}  // namespace
