// The light of a picture as a viewer's eye takes it: the relative luminance
// of the web's accessibility rules (sRGB decoded to linear light, then
// 0.2126 R + 0.7152 G + 0.0722 B), 0 for black and 1 for white, averaged
// over the whole picture and over a grid of cells, so a change can be told
// apart from one confined to a corner.
//
//   picture_light light = measure_light(video_screen(), 320, 200);
//   if (light.mean > 0.5) ...
//
// The flash rule (flash_rule.h) counts swings of it; the dimmer
// (flash_dimmer.h) scales it down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct picture_light {
    static constexpr int columns = 8;
    static constexpr int rows = 5;
    static constexpr int cell_count = columns * rows;

    double mean = 0;                          // the whole picture, 0 .. 1
    std::array<float, cell_count> cells{};    // each cell's mean, row by row
};

// One 8-bit sRGB level in linear light, 0 .. 1.
float srgb_to_linear(uint8_t level);
// The 8-bit sRGB level whose linear light is nearest to `light` (0 .. 1).
uint8_t linear_to_srgb(float light);

// The light of `width` x `height` pixels, 0x00RRGGBB words.
picture_light measure_light(const uint32_t* pixels, int width, int height);
// The same of packed R, G, B bytes (a decoded recording's frames).
picture_light measure_light_rgb(const uint8_t* rgb, int width, int height);
// The mean alone (cheaper: no cells).
double mean_light(const uint32_t* pixels, size_t count);

// Every pixel's light times `factor` (0 .. 1), in place: the picture's mean
// light becomes `factor` times what it was, its colours and contrast kept.
void scale_light(uint32_t* pixels, size_t count, float factor);
