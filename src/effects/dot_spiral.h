// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
//
// The spiral zooms in from an eightfold close-up, spinning about its own
// axis, tilts, swings over and winds back, while its dots stream along the
// axis.  Each dot darkens the pixels under its stamp; PIX1 goes on top.
#pragma once
#include <cstdint>

// Sine and cosine of whole degrees.
extern float spiral_sin[360];
extern float spiral_cos[360];

struct spiral_dot {
    int32_t x, y, z;
    uint8_t shape;  // 0..3: pixel, 2x2 block, plus, rounded 4x4
};
inline constexpr int spiral_dot_count = 2000;

// The spiral's orientation in whole degrees, each kept within 0..359.
struct spiral {
    spiral_dot* dots;
    int32_t roll, tilt, spin;
};

// What the spiral's frames change (its drawing's own beside it, in
// dot_spiral_vector.h).
struct dot_spiral_state {
    spiral_dot spiral_dots[spiral_dot_count] = {};
    spiral spiral_state = {spiral_dots, 0, 0, 0};
    // Scale in 1/256 units: 2048 (eightfold) at the start of the part.
    int32_t spiral_zoom = 0;
    // The part playing: the tick it began at, the ticks into the part at
    // the frame just shown, and whether the next frame is its first.
    int32_t start = 0;
    int32_t t = 0;
    bool first = true;
};
extern dot_spiral_state dot_spiral;

extern uint32_t* dot_picture;
extern uint32_t* dot_picture_mask;

void dot_spiral_setup();
// Orientation and zoom for the frame t ticks into the part.
void update_spiral(spiral& state, int32_t t);
// Streams every dot 10 units along the axis, wrapping from -300 to 290.
void move_spiral_dots(spiral_dot* dots);
// Projects all the dots and stamps them into `frame`.
void draw_spiral_dots(uint32_t* frame, const spiral_dot* dots, int32_t roll, int32_t tilt,
                      int32_t spin);
// One whole frame t ticks into the part, into frame_buffer: moves the
// spiral on, then draws the bands, the dots and the picture.
void draw_spiral_frame(int32_t t);
// The same frame, drawn over the one the spiral drew last: only the pixels
// under that frame's dots and this one's change.  frame_buffer must still
// hold that frame (nothing else drawn into it since); a frame_buffer moved
// elsewhere, or no frame drawn since set-up, gets the whole frame.
void draw_next_spiral_frame(int32_t t);
// The frame t ticks into the part left undrawn (nobody will see it): the
// spiral moves on all the same.  frame_buffer keeps the last frame drawn,
// which the next one is drawn over.
void skip_spiral_frame(int32_t t);
// The part, 3640 ticks long: frame after frame.
void dot_spiral_part();
// The same in steps, as the show plays it (control/demo_sequence.cpp): the
// part's entry, then one frame at a time, false once the part is over.
bool enter_dot_spiral_part();
bool dot_spiral_part_frame();
