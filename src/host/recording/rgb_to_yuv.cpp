// See rgb_to_yuv.h.
#include "host/recording/rgb_to_yuv.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

// The vector steps are in rgb_to_yuv_vector.cpp: AVX2 is compiled per
// function where the compiler can target it, and used when the processor
// has it (ZAX_SIMD=none or sse2 holds it back).
#include "host/recording/rgb_to_yuv_vector.h"

namespace {

using yuv_paths::chroma_offset;
using yuv_paths::luma_offset;
using yuv_paths::weights;

// Q14 fixed point, rounded half away from zero: the BT.601 red luma weight 0.299 * 219 / 255 =
// 0.25679 times 16384 is 4207.2, so 4207.
constexpr int16_t fixed(double v) { return int16_t(v * 16384.0 + (v < 0 ? -0.5 : 0.5)); }

constexpr weights weights_for(double kr, double kb) {
    // y and c squeeze the full 0..255 span into the 219 steps of limited-range luma and the 224
    // steps of chroma.
    const double kg = 1 - kr - kb, y = 219.0 / 255, c = 224.0 / 255;
    const int16_t yr = fixed(kr * y), yb = fixed(kb * y);
    const int16_t ur = fixed(-kr / (2 * (1 - kb)) * c), ub = fixed(0.5 * c);
    const int16_t vr = fixed(0.5 * c), vb = fixed(-kb / (2 * (1 - kr)) * c);
    // Green takes what is left, so grey has no chroma and white is 235 exactly.
    return {yr, fixed(kg * y), yb, ur, int16_t(-ur - ub), ub, vr, int16_t(-vr - vb), vb};
}

constexpr weights bt601 = weights_for(0.299, 0.114);
constexpr weights bt709 = weights_for(0.2126, 0.0722);

// Any matrix other than bt709 gets the BT.601 weights.
const weights& weights_of(yuv_matrix m) { return m == yuv_matrix::bt709 ? bt709 : bt601; }

// Pixels are 0x00RRGGBB words; the top byte is ignored.
inline int red(uint32_t p) { return int((p >> 16) & 0xFF); }
inline int green(uint32_t p) { return int((p >> 8) & 0xFF); }
inline int blue(uint32_t p) { return int(p & 0xFF); }

inline uint8_t clamp_byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

inline uint8_t luma(const weights& w, uint32_t p) {
    return clamp_byte((w.yr * red(p) + w.yg * green(p) + w.yb * blue(p) + luma_offset) >> 14);
}

// Samples [from, width) of the two rows in plain C++.
void plain_from(int from, const uint32_t* top, const uint32_t* bottom, int width, const weights& w,
                uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
    // Each step reads and writes x + 1, so width - from must be even.
    for (int x = from; x < width; x += 2) {
        const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
        y_top[x] = luma(w, a);
        y_top[x + 1] = luma(w, b);
        y_bottom[x] = luma(w, c);
        y_bottom[x + 1] = luma(w, d);
        // Each channel sum of four pixels is at most 1020; shifting it by 16 rather than 14
        // removes the fixed point and divides by four, so the chroma is that of the block's
        // average colour.
        const int32_t r = red(a) + red(b) + red(c) + red(d);
        const int32_t g = green(a) + green(b) + green(c) + green(d);
        const int32_t bl = blue(a) + blue(b) + blue(c) + blue(d);
        u[x / 2] = clamp_byte((w.ur * r + w.ug * g + w.ub * bl + chroma_offset) >> 16);
        v[x / 2] = clamp_byte((w.vr * r + w.vg * g + w.vb * bl + chroma_offset) >> 16);
    }
}

}  // namespace

void rgb_rows_to_i420_plain(const uint32_t* top, const uint32_t* bottom, int width,
                            yuv_matrix matrix, uint8_t* y_top, uint8_t* y_bottom, uint8_t* u,
                            uint8_t* v) {
    plain_from(0, top, bottom, width, weights_of(matrix), y_top, y_bottom, u, v);
}

void rgb_rows_to_i420(const uint32_t* top, const uint32_t* bottom, int width, yuv_matrix matrix,
                      uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
    const weights& w = weights_of(matrix);
    // Each step returns where it stopped: AVX2, where built and supported, takes blocks of sixteen
    // from 0, SSE2 takes blocks of eight from there, and the plain loop does the rest. For width
    // 50, AVX2 goes to 48, SSE2 does nothing and plain does 48 and 49.
    int x = 0;
#if ZAX_AVX2_CODE
    if (vector_level_once() >= 2)
        x = yuv_paths::rows_to_i420_avx2(top, bottom, width, w, y_top, y_bottom, u, v);
#endif
#if defined(__SSE2__)
    x = yuv_paths::rows_to_i420_sse2(x, top, bottom, width, w, y_top, y_bottom, u, v);
#endif
    plain_from(x, top, bottom, width, w, y_top, y_bottom, u, v);
}

void rgb_row_to_luma(const uint32_t* row, int width, yuv_matrix matrix, uint8_t* y) {
    const weights& w = weights_of(matrix);
    int x = 0;
#if ZAX_AVX2_CODE
    if (vector_level_once() >= 2) x = yuv_paths::row_to_luma_avx2(row, width, w, y);
#endif
#if defined(__SSE2__)
    x = yuv_paths::row_to_luma_sse2(x, row, width, w, y);
#endif
    for (; x < width; ++x) y[x] = luma(w, row[x]);
}

void rgb_rows_to_chroma(const uint32_t* top, const uint32_t* bottom, int width, yuv_matrix matrix,
                        uint8_t* u, uint8_t* v) {
    const weights& w = weights_of(matrix);
    int x = 0;
#if ZAX_AVX2_CODE
    if (vector_level_once() >= 2) x = yuv_paths::rows_to_chroma_avx2(top, bottom, width, w, u, v);
#endif
#if defined(__SSE2__)
    x = yuv_paths::rows_to_chroma_sse2(x, top, bottom, width, w, u, v);
#endif
    if (x < width) {
        // The plain form writes luma too: into a scrap row.
        uint8_t scrap[16];
        // The plain form also writes two luma rows, so chunks of at most eight pixels let one
        // 16-byte scrap hold both. Width 20 with no vector steps gives chunks at 0, 8 and 16 of 8,
        // 8 and 4 pixels, writing chroma from u + 0, 4 and 8.
        for (; x < width; x += 8) {
            const int n = std::min(8, width - x);
            plain_from(0, top + x, bottom + x, n, w, scrap, scrap + 8, u + x / 2, v + x / 2);
        }
    }
}

void rgb_to_i420(const uint32_t* rgb, int width, int height, yuv_matrix matrix, uint8_t* out) {
    uint8_t* y_plane = out;
    // U follows the width * height luma bytes, and V follows U's (width / 2) * (height / 2)
    // samples: for 4x2, U starts at 8 and V at 10, 12 bytes in all.
    uint8_t* u_plane = out + size_t(width) * height;
    uint8_t* v_plane = u_plane + size_t(width / 2) * (height / 2);
    // Rows are taken in pairs y and y + 1, so height must be even.
    for (int y = 0; y < height; y += 2) {
        const uint32_t* top = rgb + size_t(y) * width;
        rgb_rows_to_i420(top, top + width, width, matrix, y_plane + size_t(y) * width,
                         y_plane + size_t(y + 1) * width, u_plane + size_t(y / 2) * (width / 2),
                         v_plane + size_t(y / 2) * (width / 2));
    }
}
