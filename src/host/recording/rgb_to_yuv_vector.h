// The SSE2 and AVX2 steps of the RGB to YUV 4:2:0 conversion: the twins
// of the plain form in rgb_to_yuv.cpp, chosen there at run time.  Each
// takes whole blocks (8 pixels for SSE2, 16 for AVX2) from `x`, returns
// where it stopped, and gives exactly the plain form's bytes (the
// vector-path tests compare them); the plain form does the rest.
#pragma once

#include <cstdint>

#include "pc/vector_code.h"

namespace yuv_paths {

// The matrix's weights scaled to the limited range (219 steps of luma and
// 224 of chroma over 255 of RGB), in 2.14 fixed point so that they fit the
// 16-bit multipliers of the vector form.  Luma is taken from one pixel;
// chroma from the sum of four, which adds two more bits: its results are
// shifted by 16.
struct weights {
    int16_t yr, yg, yb;
    int16_t ur, ug, ub;
    int16_t vr, vg, vb;
};

inline constexpr int32_t luma_offset = (16 << 14) + (1 << 13);     // 16, and a half to round
inline constexpr int32_t chroma_offset = (128 << 16) + (1 << 15);  // 128, and a half

#if defined(__SSE2__)
int rows_to_i420_sse2(int x, const uint32_t* top, const uint32_t* bottom, int width,
                      const weights& w, uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v);
int row_to_luma_sse2(int x, const uint32_t* row, int width, const weights& w, uint8_t* y);
int rows_to_chroma_sse2(int x, const uint32_t* top, const uint32_t* bottom, int width,
                        const weights& w, uint8_t* u, uint8_t* v);
#endif

#if ZAX_AVX2_CODE
ZAX_TARGET_AVX2 int rows_to_i420_avx2(const uint32_t* top, const uint32_t* bottom, int width,
                                      const weights& w, uint8_t* y_top, uint8_t* y_bottom,
                                      uint8_t* u, uint8_t* v);
ZAX_TARGET_AVX2 int row_to_luma_avx2(const uint32_t* row, int width, const weights& w, uint8_t* y);
ZAX_TARGET_AVX2 int rows_to_chroma_avx2(const uint32_t* top, const uint32_t* bottom, int width,
                                        const weights& w, uint8_t* u, uint8_t* v);
#endif

}  // namespace yuv_paths
