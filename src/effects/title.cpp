// The title blur-in.  See title.h.
#include "effects/title.h"

#include "control/music_control.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "pictures/raw_image.h"

int32_t reciprocal_table[reciprocal_rows][reciprocal_span];
uint32_t* title_picture = nullptr;
// The schedule's last radius.  A title entered at tick 420 or later (a long
// load and menu) never computes one and shows the final, held picture.
int32_t blur_radius = 1;

namespace {
constexpr int width = 320;
constexpr int height = 200;
constexpr int32_t schedule_ticks = 420;
constexpr int32_t widest_radius = 31;
}  // namespace

void build_reciprocal_table() {
    for (int j = 0; j < reciprocal_rows; ++j)
        for (int i = 0; i < reciprocal_span; ++i) reciprocal_table[j][i] = i / (2 * j + 1);
}

void load_title_picture() { load_picture_block(title_picture, picture("TITRE.RAW")); }

// Two running sums cover three channels: red and blue share one word (red in
// the top half, blue in the bottom), green sits in the other above bit 8.
void box_blur_rows(uint32_t* dst, const uint32_t* src, int32_t radius, int32_t first_row,
                   int32_t end_row) {
    const int r = radius;
    const int32_t* divide = reciprocal_table[r];
    for (int y = first_row; y < end_row; ++y) {
        const uint32_t* in = src + y * width;
        uint32_t* out = dst + y * width;
        uint32_t rb = 0;
        uint32_t g = 0;
        auto put = [&](int x) {
            out[x] = (uint32_t(divide[rb >> 16]) << 16) + uint32_t(divide[rb & 0xFFFF]) +
                     (uint32_t(divide[g >> 8]) << 8);
        };
        for (int x = 0; x < r; ++x) {
            rb += in[x] & 0x00FF00FF;
            g += in[x] & 0x0000FF00;
        }
        for (int x = 0; x <= r; ++x) {
            rb += in[x + r] & 0x00FF00FF;
            g += in[x + r] & 0x0000FF00;
            put(x);
        }
        for (int x = r + 1; x <= width - 1 - r; ++x) {
            const uint32_t leaving = in[x - r - 1];
            const uint32_t entering = in[x + r];
            rb += (entering & 0x00FF00FF) - (leaving & 0x00FF00FF);
            g += (entering & 0x0000FF00) - (leaving & 0x0000FF00);
            put(x);
        }
        for (int x = width - r; x < width; ++x) {
            rb -= in[x - r - 1] & 0x00FF00FF;
            g -= in[x - r - 1] & 0x0000FF00;
            put(x);
        }
    }
}

void update_blur_radius(int32_t t) {
    if (t < schedule_ticks)
        blur_radius = int32_t(widest_radius - int64_t(widest_radius) * t / schedule_ticks);
}

void title_part() {
    poll_play_status();
    const int32_t first_pattern = play_status.pattern;
    blur_radius = 1;
    // Held until the music moves to another pattern, or stops: a song that
    // never leaves its first pattern would otherwise hold the title for ever.
    while (play_status.pattern == first_pattern && play_status.loop_count == 0) {
        const int32_t t = tick_count;
        poll_play_status();
        update_blur_radius(t);
        if (blur_radius > 0) box_blur_rows(frame_buffer, title_picture, blur_radius, 0, height);
        wait_next_tick(t);
        present_frame();
        if (escape_pressed()) return;
    }
}
