// The end scroller: the tall credits picture rising under the light-ray blur.
#include "effects/end_scroller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

uint32_t* scroll_picture = nullptr;
end_scroller_state end_scroller;

namespace {
constexpr int32_t part_length = end_scroller_length;
static_assert(picture("SCROLL.RAW").height == scroll_rows);
}  // namespace

void load_scroll_picture() {
    load_picture_block(scroll_picture, picture("SCROLL.RAW"));
    end_scroller.scroll_offset = 0;
    end_scroller.shown = {};
}

void update_scroll_offset(int32_t t) {
    // Once a frame has shown row 710 or beyond, the picture rests at 710.
    // Until then the top row follows the clock, one row every 4 ticks; a
    // single frame long enough could carry it past the end of the picture,
    // so it never goes beyond the last full screen.
    if (end_scroller.scroll_offset >= scroll_hold_row) {
        end_scroller.scroll_offset = scroll_hold_row;
        return;
    }
    int32_t row = t >> 2;
    if (row > scroll_last_row) row = scroll_last_row;
    if (row < 0) row = 0;
    end_scroller.scroll_offset = row;
}

void set_scroller_ray_centre(int32_t t) {
    // One cosine for both axes: the centre slides along a line, not a circle.
    double c = std::cos(t / 100.0);
    ray_centre_x = static_cast<int32_t>(160 + 3 * c);
    ray_centre_y = static_cast<int32_t>(100 + 12 * c);
}

void draw_scroller_frame(int32_t t) {
    end_scroller.shown = {};
    draw_next_scroller_frame(t);
}

void draw_next_scroller_frame(int32_t t) {
    update_scroll_offset(t);
    set_scroller_ray_centre(t);
    const scroller_frame next{frame_buffer,
                              scroll_picture + end_scroller.scroll_offset * frame_width,
                              ray_centre_x, ray_centre_y, has_mmx};
    if (next == end_scroller.shown) return;
    light_ray_blur_from(frame_buffer, next.top_row);
    end_scroller.shown = next;
}

void skip_scroller_frame(int32_t t) {
    update_scroll_offset(t);
    set_scroller_ray_centre(t);
}

void end_scroller_part() {
    if (!enter_end_scroller_part()) return;
    while (end_scroller_part_frame()) {}
}

bool enter_end_scroller_part() {
    // The clock is already running from 0: loading eats into the part's time.
    load_scroll_picture();
    // The first frame is drawn whole over whatever the screen held before.
    end_scroller.first = true;
    return true;
}

bool end_scroller_part_frame() {
    const int32_t t = tick_count;
    if (!video_frame_will_be_seen())
        skip_scroller_frame(t);
    else if (end_scroller.first)
        draw_scroller_frame(t);
    else
        draw_next_scroller_frame(t);
    wait_next_tick(t);
    present_frame();
    if (escape_pressed() || t >= part_length) return false;
    end_scroller.first = false;
    return true;
}

void end_scroller_power_on() {
    std::free(scroll_picture);
    scroll_picture = nullptr;
    power_on(end_scroller);
}
