// The dot spiral: the dots it builds, its schedule, the projection and the
// stamps, and the part's frame loop.
#include <gtest/gtest.h>

#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/dot_spiral.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "pc/internal/devices.h"
#include "pc/keyboard.h"
#include "support/test_machine.h"

namespace {

// Counts the frames that reach the screen.
// Far off to the right at any zoom and spin the tests use: never drawn.
constexpr spiral_dot parked = {300, 0, 0, 0};

std::vector<spiral_dot> parked_dots() { return std::vector<spiral_dot>(spiral_dot_count, parked); }

// The pixels of `frame` that differ from `background`, as (index, value).
std::vector<std::pair<int, uint32_t>> changed(const std::vector<uint32_t>& frame,
                                              uint32_t background) {
    std::vector<std::pair<int, uint32_t>> out;
    for (int i = 0; i < int(frame.size()); ++i)
        if (frame[i] != background) out.push_back({i, frame[i]});
    return out;
}

TEST(DotSpiral, SetUpBuildsTheSameSpiralEveryRun) {
    rt_power_on();
    dot_spiral_setup();
    const int first_shapes[10] = {2, 2, 1, 3, 3, 3, 2, 3, 0, 2};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dot_spiral.spiral_dots[i].shape, first_shapes[i]) << "dot " << i;
    int counts[4] = {};
    for (const spiral_dot& dot : dot_spiral.spiral_dots) ++counts[dot.shape];
    EXPECT_EQ(counts[0], 484);
    EXPECT_EQ(counts[1], 520);
    EXPECT_EQ(counts[2], 502);
    EXPECT_EQ(counts[3], 494);

    EXPECT_EQ(dot_spiral.spiral_dots[0].x, 60);
    EXPECT_EQ(dot_spiral.spiral_dots[0].y, 0);
    EXPECT_EQ(dot_spiral.spiral_dots[0].z, -300);
    EXPECT_EQ(dot_spiral.spiral_dots[1].x, 59);
    EXPECT_EQ(dot_spiral.spiral_dots[1].y, 6);
    EXPECT_EQ(dot_spiral.spiral_dots[1].z, -290);
    EXPECT_EQ(dot_spiral.spiral_dots[59].z, 290);
    EXPECT_EQ(dot_spiral.spiral_dots[60].z, -300);
    EXPECT_EQ(dot_spiral.spiral_state.dots, dot_spiral.spiral_dots);
    EXPECT_EQ(dot_spiral.spiral_state.tilt, 0);
    EXPECT_EQ(dot_spiral.spiral_state.spin, 0);
    EXPECT_NE(dot_picture, nullptr);
    EXPECT_NE(dot_picture_mask, nullptr);
}

TEST(DotSpiral, ScheduleOfZoomTiltAndSpin) {
    spiral state = {nullptr, 5, 0, 0};
    update_spiral(state, 0);
    EXPECT_EQ(dot_spiral.spiral_zoom, 2048);
    EXPECT_EQ(state.roll, 0);
    EXPECT_EQ(state.tilt, 0);
    EXPECT_EQ(state.spin, 359);
    update_spiral(state, 1014);
    EXPECT_EQ(dot_spiral.spiral_zoom, 258);
    // From here the zoom falls 8 a frame and rests at the first value <= 256.
    update_spiral(state, 1015);
    EXPECT_EQ(dot_spiral.spiral_zoom, 250);
    update_spiral(state, 1016);
    EXPECT_EQ(dot_spiral.spiral_zoom, 250);

    struct tilt_at {
        int t, tilt;
    };
    for (tilt_at c : {tilt_at{2029, 45}, tilt_at{2030, 217}, tilt_at{2830, 46}, tilt_at{2831, 45},
                      tilt_at{3044, 1}, tilt_at{3045, 1}, tilt_at{3639, 1}}) {
        update_spiral(state, c.t);
        EXPECT_EQ(state.tilt, c.tilt) << "t " << c.t;
    }
    EXPECT_EQ(dot_spiral.spiral_zoom, 250);  // frozen after the swing

    // One degree a frame, wrapping from 0 to 359.
    state.spin = 0;
    for (int frame = 0; frame < 360; ++frame) update_spiral(state, 100);
    EXPECT_EQ(state.spin, 0);
    update_spiral(state, 100);
    EXPECT_EQ(state.spin, 359);
}

TEST(DotSpiral, FirstFrameStampsDotZeroAndDotOneMirrored) {
    rt_power_on();
    dot_spiral_setup();
    spiral state = {dot_spiral.spiral_dots, 0, 0, 0};
    update_spiral(state, 0);
    move_spiral_dots(dot_spiral.spiral_dots);
    EXPECT_EQ(dot_spiral.spiral_dots[0].z, 290);
    EXPECT_EQ(dot_spiral.spiral_dots[1].z, -300);

    std::vector<spiral_dot> dots = parked_dots();
    dots[0] = dot_spiral.spiral_dots[0];
    dots[1] = dot_spiral.spiral_dots[1];  // behind the eye: lands mirrored through the centre
    std::vector<uint32_t> frame(frame_pixels, 0xFFFFFFFF);
    draw_spiral_dots(frame.data(), dots.data(), state.roll, state.tilt, state.spin);

    // Both are shape 2: a heavy centre and four light arms.
    const uint32_t heavy = 0xFFFFFFFF - 0x404040, light = 0xFFFFFFFF - 0x202020;
    std::vector<std::pair<int, uint32_t>> expected;
    for (int y : {94, 100}) {
        int x = y == 100 ? 206 : 104;
        expected.push_back({(y - 1) * 320 + x, light});
        expected.push_back({y * 320 + x - 1, light});
        expected.push_back({y * 320 + x, heavy});
        expected.push_back({y * 320 + x + 1, light});
        expected.push_back({(y + 1) * 320 + x, light});
    }
    EXPECT_EQ(changed(frame, 0xFFFFFFFF), expected);
}

// Spin 0, tilt 0 and zoom 1.0: a dot at z = 0 sits 300 units in front of
// the eye, so x = 184 lands on column 317 and y = 114 on row 197.
class FlatSpiral : public ::testing::Test {
  protected:
    std::vector<spiral_dot> dots = parked_dots();
    // A row of guard pixels after the frame catches stamps that run off it.
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 201, 0xFFFFFFFF);
    void SetUp() override {
        dot_spiral_setup();
        dot_spiral.spiral_zoom = 256;
    }
    void draw() { draw_spiral_dots(frame.data(), dots.data(), 0, 0, 0); }
};

TEST_F(FlatSpiral, LightStampsBorrowAcrossChannels) {
    // Seven light stamps on grey D0D0D0D0h: blue borrows from green, green
    // from red, red from the top byte, and the pixel turns nearly white.
    std::fill(frame.begin(), frame.end(), 0xD0D0D0D0);
    for (int i = 0; i < 7; ++i) dots[i] = {0, 0, 0, 0};
    draw();
    EXPECT_EQ(frame[100 * 320 + 160], 0xCFEFEFF0u);
    EXPECT_EQ(changed(frame, 0xD0D0D0D0).size(), 1u);
}

TEST_F(FlatSpiral, StampsStayInsideTheFrame) {
    const uint32_t light = 0xFFFFFFFF - 0x202020, heavy = 0xFFFFFFFF - 0x404040;
    struct edge {
        spiral_dot dot;
        int x, y;
        uint32_t value;
        size_t pixels;
    };
    const edge edges[] = {
        {{184, 0, 0, 3}, 319, 100, light, 12},  // sx 317: the stamp reaches column 319
        {{185, 0, 0, 3}, 319, 101, light, 12}, {{186, 0, 0, 3}, 0, 0, 0, 0},  // sx 318: not drawn
        {{0, 114, 0, 3}, 161, 199, light, 12},  // sy 197: the stamp reaches row 199
        {{0, 115, 0, 3}, 0, 0, 0, 0},           // sy 198: not drawn
        {{0, 0, -300, 0}, 160, 100, light, 1},  // depth exactly 0 projects as depth 1
        {{1, 1, -300, 3}, 416, 356, 0, 0},      // depth 1 throws it far off: not drawn
        {{0, 0, 0, 3}, 161, 101, heavy, 12},
    };
    for (const edge& e : edges) {
        std::fill(frame.begin(), frame.end(), 0xFFFFFFFF);
        dots[0] = e.dot;
        draw();
        std::vector<std::pair<int, uint32_t>> marks = changed(frame, 0xFFFFFFFF);
        EXPECT_EQ(marks.size(), e.pixels) << "dot " << e.dot.x << "," << e.dot.y << "," << e.dot.z;
        for (auto [index, value] : marks) EXPECT_LT(index, frame_pixels);
        if (e.pixels) {
            EXPECT_EQ(frame[e.y * 320 + e.x], e.value) << "dot " << e.dot.x << "," << e.dot.y;
        }
    }
}

class SpiralPart : public ::testing::Test {
  protected:
    std::vector<uint32_t> frame = std::vector<uint32_t>(frame_pixels, 0x12345678);
    frame_counter shown;
    void SetUp() override {
        start_presenting_machine(frame.data(), shown);
        dot_spiral_setup();
    }
    void TearDown() override { stop_presenting_machine(); }
};

TEST_F(SpiralPart, EscAtTheTopEndsThePartBeforeAnyFrame) {
    tick_count = 321;
    keyboard_scan_code(scan_escape);
    dot_spiral_part();
    EXPECT_EQ(tick_count, 321);
    EXPECT_EQ(shown.frames, 0);
    EXPECT_EQ(frame[0], 0x12345678u);
    EXPECT_EQ(dot_spiral.spiral_state.spin, 0);  // the spiral never moved
}

TEST_F(SpiralPart, RunsUntilAFrameAt3640TicksIn) {
    tick_count = 20000;
    dot_spiral_part();
    EXPECT_EQ(shown.frames, 3641);  // t = 0..3640
    EXPECT_EQ(tick_count, 20000 + 3641);
    EXPECT_EQ(dot_spiral.spiral_state.spin, 360 - 3641 % 360);
    EXPECT_EQ(dot_spiral.spiral_state.tilt, 1);
}

}  // namespace
