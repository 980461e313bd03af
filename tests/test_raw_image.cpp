// The RAW loader: byte order, exact extent, short and missing files, names
// relative to the current folder, and the show's own pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictures/picture_files.h"
#include "pictures/raw_image.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t untouched = 0xDEADBEEFu;

// Picture blocks live until the program ends, as in the show.
uint32_t* picture_blocks[64];
int picture_block_count = 0;
uint32_t* keep(uint32_t* block) { return picture_blocks[picture_block_count++] = block; }

// Runs each test in a fresh empty folder, so that files are found by their
// plain names exactly as the show opens them.
class RawImage : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("zax_raw_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    static void write_file(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path previous_, folder_;
};

// A full 320x200 picture: every pixel converted, RGB order into 0x00RRGGBB,
// and not one word written past the 64000th.  The file is a few bytes
// longer than the count; the extra bytes are not used.
// 1 when read_raw_image could open the file (whole or short), 0 if not.
int opened(uint32_t* dst, const char* name, int32_t byte_count) {
    return read_raw_image(dst, name, byte_count) != raw_load::unreadable;
}

TEST_F(RawImage, FullPictureConvertsEveryPixelAndStopsAtItsEnd) {
    const picture_file& titre = picture("TITRE.RAW");
    ASSERT_EQ(titre.raw_bytes(), 192000);
    std::vector<uint8_t> bytes(size_t(titre.raw_bytes()) + 6);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    bytes[0] = 0x12, bytes[1] = 0x34, bytes[2] = 0x56;
    bytes[191997] = 0xFF, bytes[191998] = 0x00, bytes[191999] = 0x80;
    write_file("TITRE.RAW", bytes);

    std::vector<uint32_t> dst(64000 + 2, untouched);
    ASSERT_EQ(opened(dst.data(), "TITRE.RAW", titre.raw_bytes()), 1);

    EXPECT_EQ(dst[0], 0x00123456u);
    EXPECT_EQ(dst[63999], 0x00FF0080u);
    for (size_t i = 0; i < 64000; ++i) {
        const uint32_t expected =
            uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
        ASSERT_EQ(dst[i], expected) << "pixel " << i;
    }
    EXPECT_EQ(dst[64000], untouched);
    EXPECT_EQ(dst[64001], untouched);
}

// A count that is not a multiple of 3 converts only whole pixels.
TEST_F(RawImage, TrailingPartialPixelIsIgnored) {
    write_file("odd.raw", {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint32_t> dst(3, untouched);
    ASSERT_EQ(opened(dst.data(), "odd.raw", 8), 1);
    EXPECT_EQ(dst[0], 0x00010203u);
    EXPECT_EQ(dst[1], 0x00040506u);
    EXPECT_EQ(dst[2], untouched);
}

// A file shorter than the count still loads; what it lacks comes out black,
// not from stale memory.  Pixel 3 is cut inside: its red byte is there.
TEST_F(RawImage, ShortFileLeavesBlackPastItsEnd) {
    write_file("short.raw", {10, 20, 30, 40, 50, 60, 70, 80, 90, 0xAB});
    std::vector<uint32_t> dst(9, untouched);
    ASSERT_EQ(opened(dst.data(), "short.raw", 8 * 3), 1);
    EXPECT_EQ(dst[0], 0x000A141Eu);
    EXPECT_EQ(dst[2], 0x0046505Au);
    EXPECT_EQ(dst[3], 0x00AB0000u);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(dst[i], 0u) << "pixel " << i;
    EXPECT_EQ(dst[8], untouched);

    write_file("empty.raw", {});
    ASSERT_EQ(opened(dst.data(), "empty.raw", 8 * 3), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], 0u) << "pixel " << i;
}

// A missing file: result 0 and the destination as it was.  A picture block
// whose load failed and whose caller goes on regardless is black.
TEST_F(RawImage, MissingFileLeavesDestinationAndPictureBlockIsBlack) {
    std::vector<uint32_t> dst(64000, untouched);
    EXPECT_EQ(opened(dst.data(), "PIX1.RAW", 192000), 0);
    for (uint32_t word : dst) ASSERT_EQ(word, untouched);

    const picture_file& pix1 = picture("PIX1.RAW");
    uint32_t* block = keep(alloc_picture(pix1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(load_picture_block(block, pix1), 0);
    for (int i = 0; i < pix1.pixels(); ++i) ASSERT_EQ(block[i], 0u) << "pixel " << i;
}

// Names are used exactly as given: relative to the current folder, with no
// folder of their own added, and the lower-case tunnel maps stay lower case.
TEST_F(RawImage, NamesAreOpenedAsGivenInTheCurrentFolder) {
    fs::create_directories("sub");
    write_file("sub/inner.raw", {1, 2, 3});
    write_file("map0.raw", {4, 5, 6});
    uint32_t dst = untouched;
    EXPECT_EQ(opened(&dst, "inner.raw", 3), 0);
    EXPECT_EQ(opened(&dst, "sub/inner.raw", 3), 1);
    EXPECT_EQ(dst, 0x00010203u);
    EXPECT_EQ(opened(&dst, "map0.raw", 3), 1);
    EXPECT_EQ(dst, 0x00040506u);

    // A byte count no buffer can hold fails like a missing file.
    dst = untouched;
    EXPECT_EQ(opened(&dst, "map0.raw", -3), 0);
    EXPECT_EQ(dst, untouched);
}

// Every picture the build made loads at the size the list gives it, the
// file holds exactly that many bytes, and bits 24-31 come out clear.
TEST(ShowPictures, EveryPictureLoadsAtItsListedSize) {
    const fs::path data = ZAX_DATA_DIR;
    if (!fs::exists(data / "TITRE.RAW")) GTEST_SKIP() << "no pictures in " << data;
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    for (const picture_file& file : picture_files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(fs::file_size(file.name), uintmax_t(file.raw_bytes()));
        uint32_t* block = keep(alloc_picture(file));
        ASSERT_EQ(load_picture_block(block, file), 1);
        uint32_t top_bits = 0;
        for (int i = 0; i < file.pixels(); ++i) top_bits |= block[i] & 0xFF000000u;
        EXPECT_EQ(top_bits, 0u);
    }
    fs::current_path(previous);
}

}  // namespace
