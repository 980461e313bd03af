// The rotozoomer: its tables, the texture walk, the circling ray centre and
// one pass's frame loop with its caption.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/rotozoomer.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "pictures/pixel_ops.h"
#include "support/show_figure.h"
#include "support/test_machine.h"

namespace {

// Counts the frames that reach the screen.
// Every texel names its own place: column in the low byte, row above it.
std::vector<uint32_t> coordinate_texture() {
    std::vector<uint32_t> texture(256 * 256);
    for (uint32_t row = 0; row < 256; ++row)
        for (uint32_t col = 0; col < 256; ++col) texture[row * 256 + col] = row << 8 | col;
    return texture;
}

TEST(Rotozoomer, RotationTablesSpanAShortTurn) {
    build_rotation_tables();
    EXPECT_EQ(rotation_cos[0], 1024);
    // A full 2*pi turn would give 1024 here; the short turn truncates to 1023.
    EXPECT_EQ(rotation_sin[1024], 1023);
    EXPECT_EQ(rotation_cos[2048], -1023);
}

TEST(Rotozoomer, SamplesTheTurnedTexture) {
    build_rotation_tables();
    std::vector<uint32_t> texture = coordinate_texture();
    std::vector<uint32_t> frame(frame_pixels);
    struct sample {
        int angle, x, y, col, row;
    };
    const sample samples[] = {
        {0, 0, 0, 32, 68},       {0, 160, 100, 128, 128},    {0, 161, 100, 128, 128},
        {0, 319, 199, 223, 187}, {1024, 0, 0, 187, 32},      {1024, 319, 199, 68, 223},
        {2048, 0, 0, 223, 187},  {2048, 161, 100, 127, 128},
    };
    for (const sample& s : samples) {
        draw_rotozoom(frame.data(), texture.data(), 256, 256, rotozoom_zoom, s.angle);
        uint32_t texel = frame[s.y * 320 + s.x];
        EXPECT_EQ(texel & 0xFF, uint32_t(s.col))
            << "angle " << s.angle << " at " << s.x << "," << s.y;
        EXPECT_EQ(texel >> 8, uint32_t(s.row))
            << "angle " << s.angle << " at " << s.x << "," << s.y;
    }
}

TEST(Rotozoomer, EveryAngleSamplesInsideTheTexture) {
    build_rotation_tables();
    std::vector<uint32_t> texture = coordinate_texture();
    std::vector<uint32_t> frame(frame_pixels);
    uint32_t low = 255, high = 0;
    for (int angle = 0; angle < rotation_steps; ++angle) {
        draw_rotozoom(frame.data(), texture.data(), 256, 256, rotozoom_zoom, angle);
        for (uint32_t texel : frame) {
            low = std::min({low, texel & 0xFF, texel >> 8});
            high = std::max({high, texel & 0xFF, texel >> 8});
        }
    }
    EXPECT_EQ(low, 14u);
    EXPECT_EQ(high, 241u);
}

TEST(Rotozoomer, RayCentreCirclesTheScreenCentre) {
    struct centre {
        int t, x, y;
    };
    for (centre c : {centre{0, 240, 100}, centre{1, 239, 100}, centre{314, 160, 179}}) {
        set_rotozoom_ray_centre(c.t);
        const std::string said =
            "t " + std::to_string(c.t) + ": " + show_figure("the rotozoomer's circling centre");
        EXPECT_EQ(ray_centre_x, c.x) << said;
        EXPECT_EQ(ray_centre_y, c.y) << said;
    }
}

// A pass on the simulated clock, with a coordinate texture and a caption
// that covers the left half of the screen for pass 3.
class RotozoomPass : public ::testing::Test {
  protected:
    std::vector<uint32_t> texture = coordinate_texture();
    std::vector<uint32_t> frame = std::vector<uint32_t>(frame_pixels, 0xDEADBEEF);
    std::vector<uint32_t> mask = std::vector<uint32_t>(frame_pixels, 0);
    std::vector<uint32_t> overlay = std::vector<uint32_t>(frame_pixels, 0);
    frame_counter shown;

    void SetUp() override {
        start_presenting_machine(frame.data(), shown);
        build_rotation_tables();
        rotozoom_texture = texture.data();
        rotozoom_texture_width = rotozoom_texture_height = 256;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 160; ++x) {
                mask[y * 320 + x] = 0xFFFFFFFF;
                overlay[y * 320 + x] = 0x00123456;
            }
        for (int k = 0; k < overlay_pass_count; ++k)
            overlay_pictures[k] = overlay_masks[k] = nullptr;
        overlay_pictures[3] = overlay.data();
        overlay_masks[3] = mask.data();
    }
    void TearDown() override {
        for (int k = 0; k < overlay_pass_count; ++k)
            overlay_pictures[k] = overlay_masks[k] = nullptr;
        rotozoom_texture = nullptr;
        stop_presenting_machine();
    }

    // The turned texture under the rays, as the frame of tick t shows it
    // before any caption.
    std::vector<uint32_t> streaked_texture(int32_t t) {
        std::vector<uint32_t> expected(frame_pixels);
        draw_rotozoom(expected.data(), texture.data(), 256, 256, rotozoom_zoom, t % 4096);
        set_rotozoom_ray_centre(t);
        light_ray_blur(expected.data());
        return expected;
    }
};

TEST_F(RotozoomPass, EscAtTheTopEndsThePassBeforeAnyFrame) {
    tick_count = 700;
    keyboard_scan_code(scan_escape);
    rotozoom_part(3, 1015);
    EXPECT_EQ(tick_count, 700);  // no frame waited for its tick
    EXPECT_EQ(shown.frames, 0);
    EXPECT_EQ(frame[0], 0xDEADBEEFu);
    EXPECT_EQ(frame[64000 - 1], 0xDEADBEEFu);
}

TEST_F(RotozoomPass, RunsUntilAFrameAtTheEndOfItsBudget) {
    // Frames at ticks 5000..5003: the one drawn at 5002 is followed by one more.
    tick_count = 5000;
    rotozoom_part(3, 3);
    EXPECT_EQ(tick_count, 5004);
    EXPECT_EQ(shown.frames, 4);
    // A budget of 0 still shows one frame.
    rotozoom_part(3, 0);
    EXPECT_EQ(tick_count, 5005);
    EXPECT_EQ(shown.frames, 5);
}

TEST_F(RotozoomPass, MaskThenCaptionOverTheStreakedTexture) {
    tick_count = 4100;  // angle 4
    rotozoom_part(3, 0);
    std::vector<uint32_t> expected = streaked_texture(4100);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 160; ++x) expected[y * 320 + x] = 0x00123456;
    EXPECT_TRUE(frame == expected);
}

TEST_F(RotozoomPass, PassWithoutPicturesShowsOnlyTheTexture) {
    for (int pass : {-1, 9, 1000}) {
        tick_count = 9000;
        std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
        rotozoom_part(pass, 0);
        EXPECT_EQ(tick_count, 9001) << "pass " << pass;
        EXPECT_TRUE(frame == streaked_texture(9000)) << "pass " << pass;
    }
}

}  // namespace
