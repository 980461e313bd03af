// The rotozoomer part: the texture and the pictures it loads, the circling
// centre of the light rays, each frame composed, and the pass's loop.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/rotozoomer.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

uint32_t* rotozoom_texture = nullptr;
int32_t rotozoom_texture_width = 0;
int32_t rotozoom_texture_height = 0;
uint32_t* overlay_pictures[overlay_pass_count] = {};

uint32_t* overlay_masks[overlay_pass_count] = {};
rotozoom_state rotozoom;

namespace {

// The texture with its rows `padded_stride` texels apart, as each frame
// samples it.  Rows a power of two bytes apart all fall in the same few
// cache sets, so a walk down the texture's columns (the picture turned
// near a quarter turn) keeps evicting its own lines; the padding spreads
// the rows over every set.
constexpr picture_file texture_file = picture("TEXTURE1.RAW");
constexpr int32_t padded_stride = texture_file.width + 16;
uint32_t padded_texture[padded_stride * texture_file.height];
bool texture_padded = false;

// Copies rotozoom_texture into padded_texture, if it fits there.
void pad_texture() {
    texture_padded = rotozoom_texture && rotozoom_texture_width <= texture_file.width &&
                     rotozoom_texture_height <= texture_file.height;
    if (!texture_padded) return;
    for (int32_t y = 0; y < rotozoom_texture_height; ++y)
        std::memcpy(padded_texture + y * padded_stride,
                    rotozoom_texture + y * rotozoom_texture_width,
                    size_t(rotozoom_texture_width) * 4);
}

}  // namespace

void rotozoom_setup() {
    const picture_file& texture = picture("TEXTURE1.RAW");
    load_picture_block(rotozoom_texture, texture);
    rotozoom_texture_width = texture.width;
    rotozoom_texture_height = texture.height;
    pad_texture();

    // Picture then mask, pass by pass: the order the files are read in.
    for (int k = 0; k < overlay_pass_count; ++k) {
        load_picture_block(overlay_pictures[k], *overlay_files[k]);
        load_picture_block(overlay_masks[k], *overlay_mask_files[k]);
    }
    build_rotation_tables();
}

void set_rotozoom_ray_centre(int32_t t) {
    ray_centre_x = static_cast<int32_t>(160 + 80 * std::cos(t / 200.0));
    ray_centre_y = static_cast<int32_t>(100 + 80 * std::sin(t / 200.0));
}

void draw_rotozoom_frame(int32_t t, const uint32_t* mask, const uint32_t* overlay) {
    // The angle follows the clock: one turn every 4096 ticks.
    int32_t angle = t & (rotation_steps - 1);
    set_rotozoom_ray_centre(t);
    if (texture_padded)
        draw_rotozoom_strided(frame_buffer, padded_texture, rotozoom_texture_width,
                              rotozoom_texture_height, padded_stride, rotozoom_zoom, angle);
    else
        draw_rotozoom(frame_buffer, rotozoom_texture, rotozoom_texture_width,
                      rotozoom_texture_height, rotozoom_zoom, angle);
    light_ray_blur(frame_buffer);
    if (mask && overlay) return mask_and_overlay(frame_buffer, mask, overlay);
    if (mask)
        subtract_saturated(reinterpret_cast<uint8_t*>(frame_buffer),
                           reinterpret_cast<const uint8_t*>(mask), frame_bytes);
    if (overlay) add_picture(frame_buffer, overlay);
}

void rotozoom_part(int32_t pass, int32_t budget) {
    if (!enter_rotozoom_part(pass, budget)) return;
    while (rotozoom_part_frame()) {}
}

bool enter_rotozoom_part(int32_t pass, int32_t budget) {
    pad_texture();
    rotozoom = {pass, budget, tick_count,
                0};  // 0: no frame shown yet, which lets the first through
    return true;
}

bool rotozoom_part_frame() {
    if (escape_pressed()) return false;
    if (ticks_between(rotozoom.start, rotozoom.previous) >= rotozoom.budget) return false;
    // A pass without a picture pair just shows the texture under the rays.
    const uint32_t* overlay = nullptr;
    const uint32_t* mask = nullptr;
    if (rotozoom.pass >= 0 && rotozoom.pass < overlay_pass_count) {
        overlay = overlay_pictures[rotozoom.pass];
        mask = overlay_masks[rotozoom.pass];
    }
    const int32_t t = tick_count;
    rotozoom.previous = t;
    // A whole frame from the clock alone: one nobody will see only moves
    // the rays' centre on.
    if (video_frame_will_be_seen())
        draw_rotozoom_frame(t, mask, overlay);
    else
        set_rotozoom_ray_centre(t);
    wait_next_tick(t);
    present_frame();
    return true;
}

void rotozoom_part_power_on() {
    std::free(rotozoom_texture);
    rotozoom_texture = nullptr;
    rotozoom_texture_width = rotozoom_texture_height = 0;
    for (int k = 0; k < overlay_pass_count; ++k) {
        std::free(overlay_pictures[k]);
        std::free(overlay_masks[k]);
        overlay_pictures[k] = overlay_masks[k] = nullptr;
    }
    std::memset(padded_texture, 0, sizeof padded_texture);
    texture_padded = false;
    power_on(rotozoom);
}
