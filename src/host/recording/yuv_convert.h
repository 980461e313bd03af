// The capture's picture as x264 takes it: the 320x200 screen doubled to
// 640x400 by repeating each pixel over a 2x2 block, in planar YUV 4:2:0
// (I420: the Y plane, then U, then V) with the BT.601 matrix and limited
// range (Y 16..235, U and V 16..240), as ffmpeg's own scaler would make it
// with nearest-neighbour scaling.  Each 2x2 block is one screen pixel, so
// each chroma sample is that pixel's own chroma: nothing is averaged.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int doubled_width = 640;
inline constexpr int doubled_height = 400;
inline constexpr size_t doubled_i420_bytes = size_t(doubled_width) * doubled_height * 3 / 2;

// pixels: 320x200 words 0x00RRGGBB (the top byte is ignored).
// out: doubled_i420_bytes.
void double_to_i420(const uint32_t* pixels, uint8_t* out);
// One pixel at a time, the reference the vector form must equal.
void double_to_i420_plain(const uint32_t* pixels, uint8_t* out);
