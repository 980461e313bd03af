// See yuv_convert.h.
#include "host/recording/yuv_convert.h"

#include <cstdlib>
#include <cstring>

// AVX2 is compiled per function where the compiler can target it, and used
// when the processor has it (ZAX_SIMD=none or sse2 holds it back).
#include "pc/vector_code.h"
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

namespace {

// The screen's size; 320 is a multiple of 8, so the AVX2 loop, which steps eight columns at a
// time, covers every row with no leftover pixels.
constexpr int width = 320;
constexpr int height = 200;

// BT.601 weights scaled to the limited range (219 steps of luma, 224 of
// chroma over 255 of RGB), in 16.16 fixed point.
constexpr int32_t fixed(double v) { return int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
// Each weight is rounded on its own, but the three luma weights still sum close to 219/255 of
// 65536, so white (255, 255, 255) comes out at 235 and black at 16.
constexpr int32_t y_r = fixed(0.299 * 219 / 255), y_g = fixed(0.587 * 219 / 255),
                  y_b = fixed(0.114 * 219 / 255);
// The three U weights, like the three V weights, sum to about zero, so any grey (r = g = b) gives
// 128 in both chroma planes.
constexpr int32_t u_r = fixed(-0.168736 * 224 / 255), u_g = fixed(-0.331264 * 224 / 255),
                  u_b = fixed(0.5 * 224 / 255);
constexpr int32_t v_r = fixed(0.5 * 224 / 255), v_g = fixed(-0.418688 * 224 / 255),
                  v_b = fixed(-0.081312 * 224 / 255);
// Adding one half before the shift by 16 rounds to the nearest step instead of down.
constexpr int32_t half = 1 << 15;

// For inputs of 0..255 the sum before the shift is never negative and the result stays within
// 16..235 (16..240 for the two differences), so the cast to uint8_t never wraps.
inline uint8_t luma(int32_t r, int32_t g, int32_t b) {
    return uint8_t((y_r * r + y_g * g + y_b * b + (16 << 16) + half) >> 16);
}
inline uint8_t blue_difference(int32_t r, int32_t g, int32_t b) {
    return uint8_t((u_r * r + u_g * g + u_b * b + (128 << 16) + half) >> 16);
}
inline uint8_t red_difference(int32_t r, int32_t g, int32_t b) {
    return uint8_t((v_r * r + v_g * g + v_b * b + (128 << 16) + half) >> 16);
}

// Row y, one pixel at a time.
void double_row_plain(const uint32_t* pixels, int y, uint8_t* top, uint8_t* u_plane,
                      uint8_t* v_plane) {
    // Each screen pixel gives two luma bytes side by side; its own U and V go to planes 320 wide
    // at the same x and y, so each chroma sample is one pixel's chroma.
    for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[y * width + x];
        const int32_t r = int32_t((p >> 16) & 0xFF), g = int32_t((p >> 8) & 0xFF),
                      b = int32_t(p & 0xFF);
        const uint8_t l = luma(r, g, b);
        top[2 * x] = l;
        top[2 * x + 1] = l;
        u_plane[y * width + x] = blue_difference(r, g, b);
        v_plane[y * width + x] = red_difference(r, g, b);
    }
}

#if ZAX_AVX2_CODE

// Eight 32-bit results in order as eight bytes.
ZAX_TARGET_AVX2 inline __m128i bytes_of(__m256i v) {
    // The two 128-bit halves are taken apart before packing so that the eight results stay in
    // order; the values already fit 16..240, so neither saturating pack changes them.
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(words, words);
}

// The sums are never negative for inputs of 0..255, so the arithmetic shift gives the same result
// as the plain code's >> 16.
ZAX_TARGET_AVX2 inline __m256i weighed(__m256i r, __m256i g, __m256i b, int32_t wr, int32_t wg,
                                       int32_t wb, int32_t offset) {
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(wr)),
                         _mm256_mullo_epi32(g, _mm256_set1_epi32(wg))),
        _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(wb)), _mm256_set1_epi32(offset)));
    return _mm256_srai_epi32(sum, 16);
}

// The same sums as luma() and the differences, eight pixels at a time.
ZAX_TARGET_AVX2 void double_row_avx2(const uint32_t* pixels, int y, uint8_t* top, uint8_t* u_plane,
                                     uint8_t* v_plane) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (int x = 0; x < width; x += 8) {
        const __m256i p =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + y * width + x));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte),
                      g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte),
                      b = _mm256_and_si256(p, byte);
        // The offset is the same 16 plus one half that luma() adds, which keeps these bytes
        // identical to the plain form's.
        const __m128i l = bytes_of(weighed(r, g, b, y_r, y_g, y_b, (16 << 16) + half));
        // Interleaving the eight luma bytes with themselves gives sixteen, each pixel twice,
        // filling top[2x] to top[2x + 15].
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * x), _mm_unpacklo_epi8(l, l));
        // Only the low eight bytes are stored: one U byte for each of the eight pixels.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u_plane + y * width + x),
                         bytes_of(weighed(r, g, b, u_r, u_g, u_b, (128 << 16) + half)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v_plane + y * width + x),
                         bytes_of(weighed(r, g, b, v_r, v_g, v_b, (128 << 16) + half)));
    }
}

#endif

void double_rows(const uint32_t* pixels, uint8_t* out, bool plain) {
    uint8_t* y_plane = out;
    // U starts after the 640x400 luma bytes and V after 320x200 bytes of U: 256000 + 64000 + 64000
    // = 384000, which is doubled_i420_bytes.
    uint8_t* u_plane = out + doubled_width * doubled_height;
    uint8_t* v_plane = u_plane + width * height;
#if ZAX_AVX2_CODE
    // The AVX2 path runs only when not asked for the plain form and vector_level_once() reports at
    // least 2.
    plain = plain || vector_level_once() < 2;
#else
    plain = true;
#endif
    for (int y = 0; y < height; ++y) {
        // Screen row y fills the even luma row 2y; the copy below fills row 2y + 1.
        uint8_t* top = y_plane + 2 * y * doubled_width;
#if ZAX_AVX2_CODE
        if (!plain)
            double_row_avx2(pixels, y, top, u_plane, v_plane);
        else
#endif
            double_row_plain(pixels, y, top, u_plane, v_plane);
        std::memcpy(top + doubled_width, top, doubled_width);  // the second line of each block
    }
}

}  // namespace

// Takes the AVX2 form when the processor allows it.
void double_to_i420(const uint32_t* pixels, uint8_t* out) { double_rows(pixels, out, false); }

// Forces the one-pixel-at-a-time form whatever the processor has.
void double_to_i420_plain(const uint32_t* pixels, uint8_t* out) { double_rows(pixels, out, true); }
