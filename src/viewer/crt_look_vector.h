// The monitor's look, its row steps in SSE2 and AVX2: the twins of the
// plain steps in crt_look.cpp, chosen there at run time, each giving
// exactly the plain one's bytes (the vector-path tests compare them).
// The numbers are crt_look.cpp's fixed point: 16-bit lanes, four a pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/vector_code.h"

namespace crt_paths {

inline constexpr int lanes = 4;   // blue, green, red and an unused fourth
inline constexpr int q13 = 8192;  // 1 in the profile's Q13

// What one output row is drawn from: the two scanlines' widened rows, the
// halation's and the grille's, and the two beams' profile constants.
struct row_constants {
    const uint16_t *c1, *c2, *halo, *mask;
    int16_t a1, a2;
    uint16_t b1, b2;
};

// The plain steps (crt_look.cpp), which the twins also take for a row's last
// pixels.
void widen_row_plain(uint16_t* out, const uint16_t* row, const int32_t* source,
                     const uint16_t* weights, int width);
void shade_plain(uint32_t* out, const row_constants& k, int from, int to);

#if defined(__SSE2__)
void widen_row_sse2(uint16_t* out, const uint16_t* row, const int32_t* source,
                    const uint16_t* weights, int width);
void shade_sse2(uint32_t* out, const row_constants& k, int width);
// above * w_above + below * w_below (high halves) over whole blocks of
// eight lanes; returns where it stopped.
size_t blend_rows_sse2(uint16_t* out, const uint16_t* above, const uint16_t* below,
                       uint16_t w_above, uint16_t w_below, size_t count);
#endif

#if ZAX_AVX2_CODE
ZAX_TARGET_AVX2 void shade_avx2(uint32_t* out, const row_constants& k, int width);
#endif

}  // namespace crt_paths
