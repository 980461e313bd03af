// The title blur-in: the row blur with its dark borders, the radius
// schedule, and the effect loop against the playing module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/music_control.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/title.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "pc/sound_kit.h"
#include "support/show_figure.h"
#include "support/test_machine.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr uint32_t sentinel = 0xDEADBEEF;

using picture_pixels = std::vector<uint32_t>;

struct tables_built {
    tables_built() { build_reciprocal_table(); }
};
const tables_built tables;

// The blur the slow way: each channel summed over the window, columns past
// the edges black, divided by the full window width.
picture_pixels reference_blur(const picture_pixels& src, int r) {
    picture_pixels out(src.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            for (int shift : {0, 8, 16}) {
                uint32_t sum = 0;
                for (int k = x - r; k <= x + r; ++k)
                    if (k >= 0 && k < width) sum += (src[size_t(y * width + k)] >> shift) & 255;
                pixel |= (sum / uint32_t(2 * r + 1)) << shift;
            }
            out[size_t(y * width + x)] = pixel;
        }
    return out;
}

picture_pixels random_picture(uint32_t seed) {
    std::mt19937 rng(seed);
    picture_pixels p(width * height);
    for (uint32_t& v : p) v = rng();  // top byte set too: the blur must ignore it
    return p;
}

TEST(BoxBlur, WhiteRowDarkensTowardTheBorders) {
    struct {
        int radius;
        uint32_t border;  // columns 0 and 319
    } const cases[] = {{31, 0x00818181}, {1, 0x00AAAAAA}};
    picture_pixels src(width * height, 0xFFFFFFFF);
    for (auto c : cases) {
        SCOPED_TRACE(c.radius);
        picture_pixels dst(width * height, sentinel);
        box_blur_rows(dst.data(), src.data(), c.radius, 0, height);
        for (int y : {0, 100, 199}) {
            const uint32_t* row = dst.data() + y * width;
            EXPECT_EQ(row[0], c.border);
            EXPECT_EQ(row[319], c.border);
            for (int x = c.radius; x < width - c.radius; ++x) ASSERT_EQ(row[x], 0x00FFFFFFu) << x;
            // Inside the border band each column sees one more pixel than the last.
            for (int x = 0; x < c.radius; ++x) {
                const uint32_t v = uint32_t((c.radius + 1 + x) * 255 / (2 * c.radius + 1));
                ASSERT_EQ(row[x], v << 16 | v << 8 | v) << x;
                ASSERT_EQ(row[width - 1 - x], v << 16 | v << 8 | v) << x;
            }
        }
    }
}

TEST(BoxBlur, MatchesTheWindowMeanAtEveryRadius) {
    const picture_pixels src = random_picture(5);
    for (int r : {0, 1, 2, 7, 30, 31}) {
        SCOPED_TRACE(r);
        picture_pixels dst(width * height, sentinel);
        box_blur_rows(dst.data(), src.data(), r, 0, height);
        const picture_pixels expected = reference_blur(src, r);
        ASSERT_EQ(dst, expected);
    }
    // Radii the table cannot divide for are held to the nearest it can.
    for (auto [asked, used] : {std::pair{32, 31}, {63, 31}, {1000, 31}, {-1, 0}}) {
        SCOPED_TRACE(asked);
        picture_pixels dst(width * height, sentinel);
        box_blur_rows(dst.data(), src.data(), asked, 0, height);
        ASSERT_EQ(dst, reference_blur(src, used));
    }
    // Radius 0 is a copy of the colour bits.
    picture_pixels dst(width * height);
    box_blur_rows(dst.data(), src.data(), 0, 0, height);
    for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], src[i] & 0x00FFFFFF);
}

TEST(BoxBlur, LeavesRowsOutsideTheRangeAlone) {
    const picture_pixels src = random_picture(9);
    const picture_pixels full = reference_blur(src, 5);
    picture_pixels dst(width * height, sentinel);
    box_blur_rows(dst.data(), src.data(), 5, 10, 20);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y * width + x);
            ASSERT_EQ(dst[i], y >= 10 && y < 20 ? full[i] : sentinel) << x << "," << y;
        }
}

TEST(BlurSchedule, NarrowsOverFourHundredTwentyTicksThenHolds) {
    struct {
        int32_t tick;
        int32_t radius;
    } const cases[] = {{0, 31}, {13, 31}, {14, 30}, {210, 16}, {406, 2}, {407, 1}, {419, 1}};
    for (auto c : cases) {
        title.blur_radius = 99;
        update_blur_radius(c.tick);
        EXPECT_EQ(title.blur_radius, c.radius)
            << "tick " << c.tick << ": " << show_figure("the title's blur schedule");
    }
    // From tick 420 on the radius of the last frame is kept.
    title.blur_radius = 4;
    for (int32_t t : {420, 421, 100000}) {
        update_blur_radius(t);
        EXPECT_EQ(title.blur_radius, 4);
    }
}

// The effect loop with the show's module playing on the simulated clock.
class TitleLoop : public ::testing::Test {
  protected:
    picture_pixels screen = picture_pixels(width * height, sentinel);
    picture_pixels picture = random_picture(77);

    void SetUp() override {
        start_test_machine();
        ASSERT_TRUE(sound_init());
        music_module = sound_load_module(ZAX_DATA_DIR "/ZEDAV.XM");
        ASSERT_NE(music_module, nullptr) << "the show's module is missing";
        play_handle = sound_play_module(music_module, 0);
        ASSERT_NE(play_handle, 0u);
        frame_buffer = screen.data();
        title_picture = picture.data();
    }
    void TearDown() override {
        sound_stop_module(play_handle);
        sound_free_module(music_module);
        sound_close();
        music_module = nullptr;
        play_handle = 0;
        frame_buffer = nullptr;
        title_picture = nullptr;
        stop_test_machine();
    }
};

TEST_F(TitleLoop, EscEndsThePartAfterItsFirstFrame) {
    keyboard_scan_code(scan_escape);
    title_part();
    EXPECT_EQ(tick_count.load(), 1);  // one frame, one tick
    EXPECT_EQ(screen, reference_blur(picture, 31));
}

TEST_F(TitleLoop, EnteredLateShowsTheHeldRadiusOne) {
    tick_count = 500;
    keyboard_scan_code(scan_escape);
    title_part();
    EXPECT_EQ(screen, reference_blur(picture, 1));
}

TEST_F(TitleLoop, RunsUntilTheModuleChangesPattern) {
    // Where the module first shows another pattern, polled tick by tick on a
    // twin of the machine: the title must present one more frame after that.
    sound_play_status status{};
    sound_get_play_status(play_handle, &status);
    const int32_t first_pattern = status.pattern;
    int32_t seen_at = -1;
    for (int32_t t = 0; t < 140 * 60 && seen_at < 0; ++t) {
        sound_get_play_status(play_handle, &status);
        if (status.pattern != first_pattern)
            seen_at = t;
        else
            wait_next_tick(t);
    }
    ASSERT_GT(seen_at, 0) << "the module never changes pattern";
    TearDown();
    SetUp();

    title_part();
    EXPECT_NE(play_status.pattern, first_pattern);
    EXPECT_EQ(tick_count.load(), seen_at + 1);
    EXPECT_EQ(screen, reference_blur(picture, seen_at >= 420 ? 1 : 31 - 31 * (seen_at) / 420));
}

}  // namespace
