// Whole-frame pixel operations shared by the effects, all in place on
// 320x200 arrays of 0x00RRGGBB pixels.
#pragma once

#include <cstdint>

extern int32_t ray_centre_x;
extern int32_t ray_centre_y;

// Radial streak toward (ray_centre_x, ray_centre_y); path chosen by has_mmx.
void light_ray_blur(uint32_t* pixels);
// The same streaks over a copy of `source` (another 320x200 picture) into
// `pixels`, in one pass: what copying it and then light_ray_blur give.
void light_ray_blur_from(uint32_t* pixels, const uint32_t* source);
// dst[i] = max(dst[i] - src[i], 0) for each byte; count a multiple of 8.
void subtract_saturated(uint8_t* dst, const uint8_t* src, int32_t count);
// dst[i] += src[i] as 32-bit words, modulo 2^32, for the 64000 pixels.
void add_picture(uint32_t* dst, const uint32_t* src);
// subtract_saturated of the whole frame and then add_picture, in one pass:
// what both give one after the other, on either path.
void mask_and_overlay(uint32_t* dst, const uint32_t* mask, const uint32_t* overlay);

// mask_and_overlay for one pixel: each byte less the mask's, stopping at 0,
// then the overlay's word added with carries.
inline uint32_t mask_then_overlay(uint32_t pixel, uint32_t mask, uint32_t overlay) {
    uint32_t masked = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (pixel >> shift) & 0xFF, b = (mask >> shift) & 0xFF;
        masked |= (a > b ? a - b : 0) << shift;
    }
    return masked + overlay;
}
