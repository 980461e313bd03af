// The end scroller: where the picture stands, where the rays come from, and
// when the part ends.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/end_scroller.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "pictures/pixel_ops.h"
#include "support/show_figure.h"
#include "support/test_machine.h"

namespace {

// Counts the frames that reach the screen.
TEST(EndScroller, OffsetFollowsTheClockThenRestsAt710) {
    // Frames in order: (tick, top row of that frame).
    struct frame_at {
        int t, row;
    };
    struct run {
        int previous;
        std::vector<frame_at> frames;
    };
    const run runs[] = {
        {0, {{0, 0}, {3, 0}, {4, 1}, {2839, 709}, {2840, 710}, {2841, 710}, {4000, 710}}},
        // A late frame jumps past 710 by what the clock gained; the next rests.
        {709, {{2847, 711}, {2848, 710}, {4900, 710}}},
        // A frame long enough to pass the picture's end stops at its last screen.
        {0, {{4899, 868}, {4900, 710}}},
        {700, {{10000, 868}, {10001, 710}}},
    };
    for (const run& r : runs) {
        end_scroller.scroll_offset = r.previous;
        for (frame_at f : r.frames) {
            update_scroll_offset(f.t);
            EXPECT_EQ(end_scroller.scroll_offset, f.row)
                << "t " << f.t << " after " << r.previous << ": "
                << show_figure("the end scroller's speed");
        }
    }
}

TEST(EndScroller, RayCentreSwaysAlongASlant) {
    struct centre {
        int t, x, y;
    };
    for (centre c : {centre{0, 163, 112}, centre{157, 160, 100}, centre{314, 157, 88}}) {
        set_scroller_ray_centre(c.t);
        const std::string said =
            "t " + std::to_string(c.t) + ": " + show_figure("the end scroller's swaying centre");
        EXPECT_EQ(ray_centre_x, c.x) << said;
        EXPECT_EQ(ray_centre_y, c.y) << said;
    }
}

class ScrollerPart : public ::testing::Test {
  protected:
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 200);
    frame_counter shown;
    std::filesystem::path previous_folder = std::filesystem::current_path();
    void SetUp() override {
        start_presenting_machine(frame.data(), shown);
        std::filesystem::current_path(ZAX_DATA_DIR);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_folder);
        stop_presenting_machine();
    }
    // The frame of tick t with `row` at the top, as the screen should show it.
    std::vector<uint32_t> expected_frame(int row, int t) {
        std::vector<uint32_t> expected(scroll_picture + row * 320,
                                       scroll_picture + (row + 200) * 320);
        set_scroller_ray_centre(t);
        light_ray_blur(expected.data());
        return expected;
    }
};

TEST_F(ScrollerPart, AFrameAt4899IsFollowedByOneMore) {
    tick_count = 4899;
    end_scroller_part();
    EXPECT_EQ(shown.frames, 2);  // at 4899 and 4900
    EXPECT_EQ(tick_count, 4901);
    EXPECT_EQ(end_scroller.scroll_offset, 710);
    EXPECT_TRUE(frame == expected_frame(710, 4900));

    tick_count = 4900;
    end_scroller_part();
    EXPECT_EQ(shown.frames, 3);  // the frame at 4900 is the last
    EXPECT_EQ(tick_count, 4901);
}

TEST_F(ScrollerPart, EscIsSeenOnlyAfterAFrameIsShown) {
    keyboard_scan_code(scan_escape);
    end_scroller_part();
    EXPECT_EQ(shown.frames, 1);
    EXPECT_EQ(tick_count, 1);
    EXPECT_EQ(end_scroller.scroll_offset, 0);
    EXPECT_TRUE(frame == expected_frame(0, 0));
}

}  // namespace
