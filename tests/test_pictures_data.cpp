// The painted pictures in build/data: sizes, determinism, the tunnel maps' seams,
// overlay masks that composite without carries, and the RAW ⇄ PNG converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictures/picture_files.h"
#include "png/png_file.h"

namespace fs = std::filesystem;

namespace {

// Every picture is read from the data folder the build names; tests that compare bytes assume it
// holds the painted pictures the list in picture_files describes.
const std::string data_dir = ZAX_DATA_DIR;
// The converter binary, driven through the shell with "to-png" or "to-raw", a source path and a
// destination path.
const std::string converter = std::string(ZAX_BINARY_DIR) + "/zaxamator-raw";
// The painter writes every listed picture into the folder given as its only argument, so a second
// run can be compared byte for byte with data_dir.
const std::string painter = std::string(ZAX_BINARY_DIR) + "/make_pictures";

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// size checks below then catch.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Overwrites the file, truncating it, so a shortened vector really gives a shorter file.
void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<uint8_t> picture(const char* name) { return read_bytes(data_dir + "/" + name); }

// A scratch folder removed at the end of the test.
struct scratch {
    fs::path dir;
    // The folder name joins the process id and the test's name so concurrent runs and different
    // tests never share a folder; it must be built inside a running test, since the test name is
    // read from gtest. Leftovers from an earlier crashed run are removed first.
    scratch() {
        dir = fs::temp_directory_path() /
              ("zax-pictures-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~scratch() { fs::remove_all(dir); }
    // Returns a string rather than a path so results can be concatenated straight into shell
    // commands.
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Runs a command; returns its exit status and puts its stderr in err.
int run(const std::string& cmd, std::string* err = nullptr, const std::string& err_file = "") {
    // stderr goes to err_file only when err is given, so err_file must then be a writable path;
    // the file is read back after the command ends.
    std::string full = cmd;
    if (err) full += " 2>" + err_file;
    int rc = std::system(full.c_str());
    if (err) {
        auto b = read_bytes(err_file);
        err->assign(b.begin(), b.end());
    }
    // A command killed by a signal reports -1, which never matches the 0 or 1 the tests expect.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(PictureData, EveryFileHasExactlyItsByteCount) {
    for (const picture_file& f : picture_files) {
        std::error_code ec;
        auto size = fs::file_size(data_dir + "/" + f.name, ec);
        ASSERT_FALSE(ec) << f.name << " is missing from " << data_dir;
        EXPECT_EQ(size, uintmax_t(f.raw_bytes())) << f.name;
    }
    EXPECT_TRUE(fs::exists(data_dir + "/contact-sheet.png"));
}

TEST(PictureData, PaintingAgainGivesTheSameBytes) {
    scratch s;
    ASSERT_EQ(run(painter + " " + s.dir.string()), 0);
    for (const picture_file& f : picture_files)
        EXPECT_TRUE(read_bytes(s / f.name) == picture(f.name))
            << f.name << " differs between two runs";
}

TEST(PictureData, PicturesAreNotBlankOrFlat) {
    for (const picture_file& f : picture_files) {
        // Masks (names containing "MG.RAW", and "PIX1M.RAW") are skipped: they are grey and may
        // use few levels.
        if (std::string(f.name).find("MG.RAW") != std::string::npos ||
            std::string(f.name) == "PIX1M.RAW")
            continue;
        auto b = picture(f.name);
        ASSERT_EQ(b.size(), size_t(f.raw_bytes()));
        // a histogram of brightness must spread over many levels
        std::vector<int> hist(256);
        // Weights 3, 5 and 2 sum to 10, so the division keeps each index in 0..255; white gives
        // 2550 / 10 = 255.
        for (size_t i = 0; i < b.size(); i += 3)
            ++hist[(b[i] * 3 + b[i + 1] * 5 + b[i + 2] * 2) / 10];
        int levels = int(std::count_if(hist.begin(), hist.end(), [](int n) { return n > 0; }));
        EXPECT_GT(levels, 60) << f.name << " uses only " << levels << " brightness levels";
    }
}

TEST(PictureData, TunnelMapsWrapSeamlesslyAcrossColumns) {
    for (const char* name : tunnel_map_names) {
        auto b = picture(name);
        ASSERT_EQ(b.size(), 256u * 256u * 3u);
        auto px = [&](int x, int y, int c) {
            return int(b[(size_t(y) * 256 + size_t(x)) * 3 + size_t(c)]);
        };
        // The step from column 255 to column 0 must look like the steps inside the picture:
        // either no larger than most of them (noise-like surfaces), or no larger than the
        // steps at the same place of a 32-column grid (patterned surfaces, whose panels,
        // bricks and ribs repeat every 16, 32 or 64 columns and meet again at the seam).
        std::vector<double> size(256);
        // size[x] is the mean per-channel step from column x to column x + 1 over the 129 seen
        // rows 0..128; for x = 255 the next column wraps to 0, so size[255] is the seam.
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y <= 128; ++y) {
                int nx = (x + 1) % 256;
                size[size_t(x)] += std::abs(px(nx, y, 0) + px(nx, y, 1) + px(nx, y, 2) -
                                            px(x, y, 0) - px(x, y, 1) - px(x, y, 2)) /
                                   (3.0 * 129);
            }
        const double seam = size[255];
        std::vector<double> inner(size.begin(), size.begin() + 255);
        std::sort(inner.begin(), inner.end());
        // inner holds the 255 steps inside the picture; after sorting, index 229 lies just below
        // 90 % of them (229 / 255 ≈ 0.9).
        const double p90 = inner[229];
        double same_phase = 0;
        // Columns 31, 63, ..., 223 are the steps at the same place of a 32-column grid as the seam
        // at 255; the loop stops before 255 so the seam is not compared with itself.
        for (int x = 31; x < 255; x += 32) same_phase = std::max(same_phase, size[size_t(x)]);
        // The +2 keeps nearly flat maps, whose inner steps are close to 0, from failing on a tiny
        // seam.
        EXPECT_TRUE(seam <= 1.1 * p90 + 2 || seam <= 1.15 * same_phase + 2)
            << name << ": the 255 -> 0 seam steps by " << seam << " (90% of steps are below " << p90
            << ", steps at columns 31, 63, ... reach " << same_phase << ")";
        // Rows 129..255 mirror the seen rows (the tunnel shows row r and its mirror alike).
        for (int y = 129; y < 256; ++y)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(px(x, y, 0), px(x, 256 - y, 0)) << name;
        // Glow particles are added on top: nothing in the seen rows is (near) pure white.
        for (int y = 0; y <= 128; ++y)
            for (int x = 0; x < 256; ++x)
                EXPECT_FALSE(px(x, y, 0) > 245 && px(x, y, 1) > 245 && px(x, y, 2) > 245)
                    << name << " " << x << "," << y;
    }
}

// (frame − mask, saturating per byte) + picture as a 32-bit add never carries.
static void expect_composites_cleanly(const char* pic_name, const char* mask_name,
                                      double max_cover) {
    // 192000 bytes is 320 × 200 pixels × 3 channels. A picture byte no larger than its mask byte
    // cannot carry: if frame ≥ mask the sum is frame − mask + picture ≤ frame, otherwise it is 0 +
    // picture ≤ mask; either way at most 255.
    auto o = picture(pic_name), m = picture(mask_name);
    ASSERT_EQ(o.size(), 192000u);
    ASSERT_EQ(m.size(), 192000u);
    int opaque = 0, painted = 0, covered = 0;
    for (size_t i = 0; i < o.size(); i += 3) {
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(o[i + size_t(c)], m[i + size_t(c)])
                << pic_name << " exceeds its mask at pixel " << i / 3 << ": the add would carry";
        EXPECT_TRUE(m[i] == m[i + 1] && m[i] == m[i + 2])
            << mask_name << " is not grey at pixel " << i / 3;
        // opaque counts pixels with a solid mask, covered any mask above 0, painted any non-black
        // picture pixel; covered is then measured against 64000 pixels times max_cover.
        if (m[i] == 255) ++opaque;
        if (m[i] > 0) ++covered;
        if (o[i] | o[i + 1] | o[i + 2]) ++painted;
    }
    EXPECT_GT(painted, 1500) << pic_name << " shows almost nothing";
    EXPECT_GT(opaque, painted / 2)
        << mask_name << " is rarely solid where " << pic_name << " paints";
    EXPECT_LT(covered, int(64000 * max_cover)) << mask_name << " hides too much of the effect";
    // Over a white frame the composite is exactly the picture where the mask is 255.
    for (size_t i = 0; i < o.size(); i += 3) {
        // Packs each pixel as 0x00RRGGBB, first byte highest, and replays the saturating subtract
        // per channel followed by one whole 32-bit add; anything in bits 24..31 would be a carry
        // out of the top channel.
        uint32_t f = 0x00FFFFFF, mask = 0, pic = 0, out = 0;
        for (int c = 0; c < 3; ++c) {
            mask = mask << 8 | m[i + size_t(c)];
            pic = pic << 8 | o[i + size_t(c)];
        }
        for (int b = 0; b < 24; b += 8)
            out |= uint32_t(std::max(int(f >> b & 255) - int(mask >> b & 255), 0)) << b;
        out += pic;
        ASSERT_EQ(out >> 24, 0u) << pic_name << " carries out of red at pixel " << i / 3;
        // A mask of 255 subtracts the white frame down to 0 in every channel, so only the picture
        // is left.
        if (m[i] == 255) {
            ASSERT_EQ(out, pic);
        }
    }
}

TEST(PictureData, RotozoomOverlaysMatchTheirMasks) {
    // Nine overlay and mask pairs, each mask allowed to cover under half the frame.
    for (int k = 0; k < 9; ++k)
        expect_composites_cleanly(overlay_names[k], overlay_mask_names[k], 0.5);
}

TEST(PictureData, SpiralPictureMatchesItsMaskAndLeavesTheWhiteBandOpen) {
    expect_composites_cleanly("PIX1.RAW", "PIX1M.RAW", 0.45);
    auto m = picture("PIX1M.RAW");
    int band_solid = 0, white_solid = 0;
    // Rows 0..19 and 180..199 form the 40-row grey bands; the 160 rows between are the white band.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool solid = m[(size_t(y) * 320 + size_t(x)) * 3] == 255;
            if (y < 20 || y >= 180)
                band_solid += solid;
            else
                white_solid += solid;
        }
    // Thresholds: 320 × 40 × 9 / 10 = 11520 solid band pixels at least, 320 × 160 / 10 = 5120
    // solid white-band pixels at most.
    EXPECT_GT(band_solid, 320 * 40 * 9 / 10) << "the picture should dress the grey bands";
    EXPECT_LT(white_solid, 320 * 160 / 10) << "the white band must stay mostly open for the dots";
}

TEST(PictureData, ScrollerHasTextOnItsFirstAndHeldScreens) {
    auto b = picture("SCROLL.RAW");
    // A pixel counts as bright when its three channels sum above 540 (an average above 180); a row
    // counts when at least four of its pixels are bright.
    auto bright_rows = [&](int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) {
            int n = 0;
            for (int x = 0; x < 320; ++x) {
                const uint8_t* p = &b[(size_t(y) * 320 + size_t(x)) * 3];
                n += (p[0] + p[1] + p[2]) > 540;
            }
            rows += n >= 4;
        }
        return rows;
    };
    EXPECT_GT(bright_rows(0, 200), 20) << "the first screen needs words";
    EXPECT_GT(bright_rows(710, 910), 30) << "the held screen (rows 710..909) needs the last words";
    EXPECT_EQ(bright_rows(910, 1068), 0) << "rows past 909 are never seen";
}

TEST(PictureConverter, RoundTripsEveryKindOfPicture) {
    scratch s;
    for (const char* name : {"TITRE.RAW", "map3.raw", "TEXTURE1.RAW", "17MG.RAW", "SCROLL.RAW"}) {
        std::string png = s / (std::string(name) + ".png");
        // Each name stands for a different kind of listed picture; the PNG must have the listed
        // size and turn back into the identical RAW bytes.
        ASSERT_EQ(run(converter + " to-png " + data_dir + "/" + name + " " + png), 0) << name;
        rgb_image img;
        ASSERT_EQ(read_png(png, img), "");
        const picture_file& f = picture_files[picture_index(name)];
        EXPECT_EQ(img.width, f.width);
        EXPECT_EQ(img.height, f.height);
        ASSERT_EQ(run(converter + " to-raw " + png + " " + (s / name)), 0) << name;
        EXPECT_TRUE(read_bytes(s / name) == picture(name)) << name << " changed in the round trip";
    }
}

TEST(PictureConverter, RefusesAPngOfTheWrongSize) {
    scratch s;
    rgb_image img;
    img.width = 256;
    img.height = 256;
    // A 256 × 256 image, every byte 77, is valid PNG but the wrong size for TITRE.RAW.
    img.rgb.assign(256 * 256 * 3, 77);
    ASSERT_EQ(write_png(s / "square.png", img), "");
    std::string err;
    EXPECT_EQ(
        run(converter + " to-raw " + (s / "square.png") + " " + (s / "TITRE.RAW"), &err, s / "err"),
        1);
    EXPECT_NE(err.find("256 x 256"), std::string::npos) << err;
    EXPECT_NE(err.find("320 x 200"), std::string::npos) << err;
    // A refused conversion must leave no output file behind.
    EXPECT_FALSE(fs::exists(s / "TITRE.RAW"));
    // the same PNG is right for a tunnel map
    EXPECT_EQ(run(converter + " to-raw " + (s / "square.png") + " " + (s / "map5.raw")), 0);
    // 256 × 256 × 3 = 196608 bytes.
    EXPECT_EQ(fs::file_size(s / "map5.raw"), 196608u);
}

TEST(PictureConverter, RefusesUnknownNamesAndShortFiles) {
    scratch s;
    std::string err;
    // The redirect binds to the second command only, so err holds the to-raw error; to-png must
    // succeed for that command to run and give status 1.
    EXPECT_EQ(run(converter + " to-png " + data_dir + "/TITRE.RAW " + (s / "x.png") + " && " +
                      converter + " to-raw " + (s / "x.png") + " " + (s / "TITLE.RAW"),
                  &err, s / "err"),
              1);
    EXPECT_NE(err.find("unknown picture name"), std::string::npos) << err;
    // case matters: the show opens "map0.raw", not "MAP0.RAW"
    EXPECT_EQ(run(converter + " to-png " + (s / "MAP0.RAW") + " " + (s / "y.png"), &err, s / "err"),
              1);
    // MAP0.RAW does not exist in the scratch folder; the error is expected to name the listed
    // lowercase spelling.
    EXPECT_NE(err.find("map0.raw"), std::string::npos) << err;
    // a RAW file cut short
    auto b = picture("14.RAW");
    // Three bytes short is exactly one pixel fewer; the error must state the expected 192000 bytes
    // and no PNG may be written.
    b.resize(b.size() - 3);
    write_bytes(s / "14.RAW", b);
    EXPECT_EQ(run(converter + " to-png " + (s / "14.RAW") + " " + (s / "z.png"), &err, s / "err"),
              1);
    EXPECT_NE(err.find("192000"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s / "z.png"));
}

TEST(PictureList, ANameNotListedIsFoundAsNothing) {
    for (auto [name, listed] : {std::pair{"TITRE.RAW", true}, {"map8.raw", true},
                                {"titre.raw", false}, {"MAP8.RAW", false}, {"", false},
                                {"NOPE.RAW", false}}) {
        // Lookup is exact and case-sensitive; the empty name finds nothing, and a found entry
        // carries the very name asked for.
        const picture_file* file = find_picture(name);
        EXPECT_EQ(file != nullptr, listed) << name;
        if (file) {
            EXPECT_STREQ(file->name, name);
        }
    }
}
