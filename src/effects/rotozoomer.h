// The rotozoomer: a turning texture under the light-ray blur, with a caption.
//
// Each pass fills the screen with TEXTURE1 turned about the screen centre and
// magnified, streaks it around a circling centre, and composites the pass's
// picture on top (its mask subtracted first, then the picture added).
//
// rotozoomer.cpp holds the texture mapping (no device, no file: the picture
// tools draw with it too), rotozoom_part.cpp the part that shows it.
#pragma once
#include <cstdint>

// The 256x256 texture and its size, as draw_rotozoom takes them.
extern uint32_t* rotozoom_texture;
extern int32_t rotozoom_texture_width;
extern int32_t rotozoom_texture_height;

// Picture and mask of each pass 0..8 (pass 8 is loaded but never shown).
inline constexpr int overlay_pass_count = 9;
extern uint32_t* overlay_pictures[overlay_pass_count];
extern uint32_t* overlay_masks[overlay_pass_count];

// Cosine and sine times 1024, 4096 steps to a turn (10 fraction bits).
inline constexpr int rotation_steps = 4096;
extern int32_t rotation_cos[rotation_steps];
extern int32_t rotation_sin[rotation_steps];

// Magnification in 1/1024 units: 0.6 texel per screen pixel.
inline constexpr int32_t rotozoom_zoom = 614;

void build_rotation_tables();
void rotozoom_setup();

// Samples `texture` (w x h) turned by `angle` (0..4095) and scaled by
// zoom/1024 into all 320x200 pixels of `dst`, centred on the texture centre.
void draw_rotozoom(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h, int32_t zoom,
                   int32_t angle);
// The same from a texture whose rows lie `stride` texels apart.
void draw_rotozoom_strided(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h,
                           int32_t stride, int32_t zoom, int32_t angle);

// Where the light rays come from at tick t: a circle of radius 80 about the
// screen centre, once every 400*pi ticks.  Sets ray_centre_x and ray_centre_y.
void set_rotozoom_ray_centre(int32_t t);

// One whole frame of the effect at tick t into frame_buffer; a null mask
// or overlay is left out.  It samples a copy of rotozoom_texture made by
// rotozoom_setup or at the start of rotozoom_part.
void draw_rotozoom_frame(int32_t t, const uint32_t* mask, const uint32_t* overlay);

// What the passes' frames change: the pass playing, its length in ticks,
// the tick it began at and the tick of the frame just shown.
struct rotozoom_state {
    int32_t pass = 0;
    int32_t budget = 0;
    int32_t start = 0;
    int32_t previous = 0;
};
extern rotozoom_state rotozoom;

// Pass `pass`, `budget` ticks long: the whole pass, frame after frame.
void rotozoom_part(int32_t pass, int32_t budget);
// The same in steps, as the show plays it (control/demo_sequence.cpp): the
// pass's entry, then one frame at a time, false once the pass is over.
bool enter_rotozoom_part(int32_t pass, int32_t budget);
bool rotozoom_part_frame();
