// The end scroller: the tall credits picture rising under the light-ray blur.
//
// The picture moves up one row every 4 ticks until row 710 reaches the top,
// then holds there until tick 4900.  The caller sets tick_count to 0 first.
#pragma once
#include <cstdint>

#include "display/display.h"

// 320 x 1068 pixels, loaded when the part starts.
extern uint32_t* scroll_picture;

// What a frame was drawn from: the picture moves one row every 4 ticks and
// the rays' centre a pixel every few ticks, so most frames one tick apart
// are the frame before them again.
struct scroller_frame {
    const uint32_t* frame;
    const uint32_t* top_row;
    int32_t centre_x, centre_y, mmx;
    bool operator==(const scroller_frame&) const = default;
};

// What the scroller's frames change.
struct end_scroller_state {
    int32_t scroll_offset = 0;  // the picture row at the top of the screen
    scroller_frame shown = {};  // the frame drawn last
    bool first = true;          // the next frame is the part's first
};
extern end_scroller_state end_scroller;

inline constexpr int32_t scroll_rows = 1068;
inline constexpr int32_t scroll_hold_row = 710;
// The last top row that still leaves 200 rows of picture below it.
inline constexpr int32_t scroll_last_row = scroll_rows - frame_height;

// Allocates scroll_picture (once) and loads SCROLL.RAW into it; offset 0.
void load_scroll_picture();
// The top row for the frame starting at tick t, from the previous one.
void update_scroll_offset(int32_t t);
// Where the light rays come from at tick t: swaying along a short slant
// between (163, 112) and (157, 88).  Sets ray_centre_x and ray_centre_y.
void set_scroller_ray_centre(int32_t t);
// One whole frame at tick t into frame_buffer.
void draw_scroller_frame(int32_t t);
// The same frame, drawn over the one the scroller drew last: left as it is
// when nothing it is drawn from has moved.  frame_buffer must still hold
// that frame (nothing else drawn into it since); a frame_buffer moved
// elsewhere, or no frame drawn since the picture was loaded, gets the
// whole frame.
void draw_next_scroller_frame(int32_t t);
// The frame at tick t left undrawn (nobody will see it): the picture and
// the rays' centre move on all the same.  frame_buffer keeps the last frame
// drawn, which the next one is drawn over.
void skip_scroller_frame(int32_t t);
// The part, until tick 4900: frame after frame.
void end_scroller_part();
// The same in steps, as the show plays it (control/demo_sequence.cpp): the
// part's entry, then one frame at a time, false after the part's last.
bool enter_end_scroller_part();
bool end_scroller_part_frame();
