// The rotozoomer: a turning texture under the light-ray blur, with a caption.
#include "effects/rotozoomer.h"

#include <cmath>

#include "control/tick_clock.h"
#include "display/display.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

uint32_t* rotozoom_texture = nullptr;
int32_t rotozoom_texture_width = 0;
int32_t rotozoom_texture_height = 0;
uint32_t* overlay_pictures[overlay_pass_count] = {};
uint32_t* overlay_masks[overlay_pass_count] = {};
int32_t rotation_cos[rotation_steps];
int32_t rotation_sin[rotation_steps];

void build_rotation_tables() {
    // 6.28316 is the turn the tables were always built with: a hair short of 2*pi.
    for (int i = 0; i < rotation_steps; ++i) {
        double a = i * 6.28316 / rotation_steps;
        rotation_cos[i] = static_cast<int32_t>(std::cos(a) * 1024);
        rotation_sin[i] = static_cast<int32_t>(std::sin(a) * 1024);
    }
}

void rotozoom_setup() {
    const picture_file& texture = picture("TEXTURE1.RAW");
    load_picture_block(rotozoom_texture, texture);
    rotozoom_texture_width = texture.width;
    rotozoom_texture_height = texture.height;

    // Picture then mask, pass by pass: the order the files are read in.
    for (int k = 0; k < overlay_pass_count; ++k) {
        load_picture_block(overlay_pictures[k], listed_picture(overlay_names[k]));
        load_picture_block(overlay_masks[k], listed_picture(overlay_mask_names[k]));
    }
    build_rotation_tables();
}

void draw_rotozoom(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h, int32_t zoom,
                   int32_t angle) {
    // One screen pixel to the right moves (u, v) through the texture, one row
    // down moves (-v, u); coordinates carry 10 fraction bits.
    const int32_t u = (rotation_cos[angle] * zoom) >> 10;
    const int32_t v = (rotation_sin[angle] * zoom) >> 10;
    const uint32_t* centre = texture + (w >> 1) + w * (h >> 1);

    int32_t p = 100 * v - 160 * u;  // screen (0, 0) relative to (160, 100)
    int32_t q = -100 * u - 160 * v;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            *dst++ = centre[(p >> 10) + w * (q >> 10)];
            p += u;
            q += v;
        }
        p += -320 * u - v;
        q += u - 320 * v;
    }
}

void set_rotozoom_ray_centre(int32_t t) {
    ray_centre_x = static_cast<int32_t>(160 + 80 * std::cos(t / 200.0));
    ray_centre_y = static_cast<int32_t>(100 + 80 * std::sin(t / 200.0));
}

void draw_rotozoom_frame(int32_t t, const uint32_t* mask, const uint32_t* overlay) {
    // The angle follows the clock: one turn every 4096 ticks.
    int32_t angle = t & (rotation_steps - 1);
    set_rotozoom_ray_centre(t);
    draw_rotozoom(frame_buffer, rotozoom_texture, rotozoom_texture_width, rotozoom_texture_height,
                  rotozoom_zoom, angle);
    light_ray_blur(frame_buffer);
    if (mask)
        subtract_saturated(reinterpret_cast<uint8_t*>(frame_buffer),
                           reinterpret_cast<const uint8_t*>(mask), 320 * 200 * 4);
    if (overlay) add_picture(frame_buffer, overlay);
}

void rotozoom_part(int32_t pass, int32_t budget) {
    // A pass without a picture pair just shows the texture under the rays.
    const uint32_t* overlay = nullptr;
    const uint32_t* mask = nullptr;
    if (pass >= 0 && pass < overlay_pass_count) {
        overlay = overlay_pictures[pass];
        mask = overlay_masks[pass];
    }

    const int32_t start = tick_count;
    int32_t previous = 0;  // tick of the frame just shown; 0 lets the first frame through
    for (;;) {
        if (escape_pressed()) return;
        // Ticks since the start, wrapping as a 32-bit register does.
        if (static_cast<int32_t>(static_cast<uint32_t>(previous) - static_cast<uint32_t>(start)) >=
            budget)
            return;
        const int32_t t = tick_count;
        previous = t;
        draw_rotozoom_frame(t, mask, overlay);
        wait_next_tick(t);
        present_frame();
    }
}
