// Whole-frame pixel operations: the light-ray blur, the saturating
// subtraction of a mask and the addition of an overlay.
//
// The MMX machines get their own rounding in the blur (each channel halved
// before the add, so nothing can carry out of a byte); everybody else gets
// the exact mean.  Both are reproduced here with SSE2 where the compiler
// offers it, and with word arithmetic otherwise.
#include "pictures/pixel_ops.h"

#include <algorithm>
#include <cstring>

#include "display/display.h"
#include "display/vector_units.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

// Set by the calling effect right before each blur.
int32_t ray_centre_x = 0;
int32_t ray_centre_y = 0;

namespace {

// Per-channel means of two 0x00RRGGBB pixels; the top byte comes out 0
// whatever the inputs held there.
// Plain path: floor((s + d) / 2), as s & d plus half of the differing bits.
inline uint32_t mean_plain(uint32_t s, uint32_t d) {
    return ((s & d) + (((s ^ d) >> 1) & 0x007F7F7Fu)) & 0x00FFFFFFu;
}
// MMX path: floor(s / 2) + floor(d / 2), at most 254 per channel.
inline uint32_t mean_mmx(uint32_t s, uint32_t d) {
    return ((s >> 1) & 0x007F7F7Fu) + ((d >> 1) & 0x007F7F7Fu);
}

template <bool mmx>
inline uint32_t mean(uint32_t s, uint32_t d) {
    return mmx ? mean_mmx(s, d) : mean_plain(s, d);
}

#if defined(__SSE2__)
// Four means at once, for samples s taken from a finished row.
template <bool mmx>
inline __m128i mean4(__m128i s, __m128i d) {
    const __m128i low7 = _mm_set1_epi32(0x007F7F7F);
    if constexpr (mmx) {
        return _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), low7),
                             _mm_and_si128(_mm_srli_epi32(d, 1), low7));
    } else {
        // A finished pixel has its top byte 0, so s & d needs no mask.
        const __m128i half = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(s, d), 1), low7);
        return _mm_add_epi32(_mm_and_si128(s, d), half);
    }
}

// Four pixels from the three source pixels they sample: a, a, b, c.
inline __m128i spread4(const uint32_t* src) {
    return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                             _MM_SHUFFLE(2, 1, 0, 0));
}
#endif

// Column a pixel of column x samples: a quarter of the way toward x0,
// the shift rounding toward minus infinity.
inline int sample_column(int x, int x0) { return x + ((x0 - x) >> 2); }

// One row whose samples lie in an earlier, finished row: every pixel reads
// an untouched value of its own and a final one of the sample row, so the
// row can go in any order.
//
// Right of the centre, columns x0+4j .. x0+4j+3 sample x0+3j, x0+3j,
// x0+3j+1, x0+3j+2; left of it, columns x0-4j-4 .. x0-4j-1 sample
// x0-3j-3, x0-3j-3, x0-3j-2, x0-3j-1.  Both are the same spread of three
// consecutive source pixels over four.
template <bool mmx>
void blur_row_from(uint32_t* row, const uint32_t* own, const uint32_t* sample_row, int x0) {
    int x = x0;
#if defined(__SSE2__)
    const bool sse2 = use_sse2();
    for (int j = 0; sse2 && x + 3 < frame_width; ++j, x += 4) {
        const __m128i* o = reinterpret_cast<const __m128i*>(own + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                         mean4<mmx>(spread4(sample_row + x0 + 3 * j), _mm_loadu_si128(o)));
    }
#endif
    for (; x < frame_width; ++x) row[x] = mean<mmx>(sample_row[sample_column(x, x0)], own[x]);

    x = x0 - 1;
#if defined(__SSE2__)
    for (int j = 0; sse2 && x - 3 >= 0; ++j, x -= 4) {
        const __m128i* o = reinterpret_cast<const __m128i*>(own + x - 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x - 3),
                         mean4<mmx>(spread4(sample_row + x0 - 3 * j - 3), _mm_loadu_si128(o)));
    }
#endif
    for (; x >= 0; --x) row[x] = mean<mmx>(sample_row[sample_column(x, x0)], own[x]);
}

#if ZAX_AVX2_CODE
// Eight means at once, as mean4.
template <bool mmx>
ZAX_TARGET_AVX2 inline __m256i mean8(__m256i s, __m256i d) {
    const __m256i low7 = _mm256_set1_epi32(0x007F7F7F);
    if constexpr (mmx) {
        return _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(s, 1), low7),
                                _mm256_and_si256(_mm256_srli_epi32(d, 1), low7));
    } else {
        const __m256i half = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(s, d), 1), low7);
        return _mm256_add_epi32(_mm256_and_si256(s, d), half);
    }
}

// blur_row_from eight pixels at a time: two spreads of three source pixels
// over four, the six sources picked out of eight loaded.  Right of the
// centre the eight start at the first source; left of it they end at the
// last, so that no load reaches past either end of the row.
template <bool mmx>
ZAX_TARGET_AVX2 void blur_row_from_avx2(uint32_t* row, const uint32_t* own,
                                        const uint32_t* sample_row, int x0) {
    const __m256i right_spread = _mm256_setr_epi32(0, 0, 1, 2, 3, 3, 4, 5);
    const __m256i left_spread = _mm256_setr_epi32(2, 2, 3, 4, 5, 5, 6, 7);
    int x = x0;
    for (int k = 0; x + 7 < frame_width; ++k, x += 8) {
        const __m256i s = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sample_row + x0 + 6 * k)),
            right_spread);
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), mean8<mmx>(s, o));
    }
    for (; x < frame_width; ++x) row[x] = mean<mmx>(sample_row[sample_column(x, x0)], own[x]);

    x = x0 - 1;
    for (int k = 0; x - 7 >= 0; ++k, x -= 8) {
        const __m256i s = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sample_row + x0 - 6 * k - 8)),
            left_spread);
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + x - 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x - 7), mean8<mmx>(s, o));
    }
    for (; x >= 0; --x) row[x] = mean<mmx>(sample_row[sample_column(x, x0)], own[x]);
}
#endif

// One of the rows next to the centre row that sample themselves: each
// pixel feeds on the pixels nearer the centre column, already blurred, so
// the columns go strictly outward from the centre.
template <bool mmx>
void blur_row_in_place(uint32_t* row, int x0) {
    for (int x = x0; x < frame_width; ++x) row[x] = mean<mmx>(row[sample_column(x, x0)], row[x]);
    for (int x = x0 - 1; x >= 0; --x) row[x] = mean<mmx>(row[sample_column(x, x0)], row[x]);
}

// Row y of the blur into `pixels`, its own untouched values read from
// `source` (pixels itself, or the picture being blurred into it).
template <bool mmx>
void blur_row(uint32_t* pixels, const uint32_t* source, int y, int x0, int y0) {
    const int sample_y = y + ((y0 - y) >> 2);
    uint32_t* row = pixels + y * frame_width;
    const uint32_t* own = source + y * frame_width;
    if (sample_y == y) {
        if (own != row) std::memcpy(row, own, frame_width * sizeof(uint32_t));
        blur_row_in_place<mmx>(row, x0);
    }
#if ZAX_AVX2_CODE
    else if (use_avx2())
        blur_row_from_avx2<mmx>(row, own, pixels + sample_y * frame_width, x0);
#endif
    else
        blur_row_from<mmx>(row, own, pixels + sample_y * frame_width, x0);
}

// Rows go outward from the centre row, so each row's samples are final
// before it is read.  Each quadrant reads only its own pixels, so this
// order gives the same picture as taking the quadrants one after another.
template <bool mmx>
void blur(uint32_t* pixels, const uint32_t* source, int x0, int y0) {
    for (int y = y0; y < frame_height; ++y) blur_row<mmx>(pixels, source, y, x0, y0);
    for (int y = y0 - 1; y >= 0; --y) blur_row<mmx>(pixels, source, y, x0, y0);
}

#if ZAX_AVX2_CODE
ZAX_TARGET_AVX2 int mask_and_overlay_avx2(uint32_t* dst, const uint32_t* mask,
                                          const uint32_t* overlay, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(overlay + i));
        _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_subs_epu8(_mm256_loadu_si256(d), m), o));
    }
    return i;
}
#endif

void subtract_bytes(uint8_t* dst, const uint8_t* src, int32_t count) {
    int32_t i = 0;
#if defined(__SSE2__)
    for (const bool sse2 = use_sse2(); sse2 && i + 16 <= count; i += 16) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(d, _mm_subs_epu8(_mm_loadu_si128(d), s));
    }
#endif
    for (; i < count; ++i) dst[i] = dst[i] > src[i] ? uint8_t(dst[i] - src[i]) : uint8_t(0);
}

}  // namespace

// The centre is clamped into the frame: a centre outside it would send the
// samples outside the array.  Inside the frame it is used as given.
void light_ray_blur(uint32_t* pixels) { light_ray_blur_from(pixels, pixels); }

void light_ray_blur_from(uint32_t* pixels, const uint32_t* source) {
    const int x0 = std::clamp(ray_centre_x, 0, frame_width - 1);
    const int y0 = std::clamp(ray_centre_y, 0, frame_height - 1);
    if (has_mmx)
        blur<true>(pixels, source, x0, y0);
    else
        blur<false>(pixels, source, x0, y0);
}

// The MMX path works in groups of 8 bytes (one packed subtraction each) and
// leaves any odd tail alone; the plain path goes byte by byte to the end.
// The callers always pass whole pictures, where the two agree.
void subtract_saturated(uint8_t* dst, const uint8_t* src, int32_t count) {
    if (count <= 0) return;
    subtract_bytes(dst, src, has_mmx ? count / 8 * 8 : count);
}

// Plain 32-bit additions: a channel that overflows carries into the next.
void add_picture(uint32_t* dst, const uint32_t* src) {
    int i = 0;
#if defined(__SSE2__)
    for (const bool sse2 = use_sse2(); sse2 && i + 4 <= frame_width * frame_height; i += 4) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(d, _mm_add_epi32(_mm_loadu_si128(d), s));
    }
#endif
    for (; i < frame_width * frame_height; ++i) dst[i] += src[i];
}

void mask_and_overlay(uint32_t* dst, const uint32_t* mask, const uint32_t* overlay) {
    constexpr int count = frame_width * frame_height;
    int i = 0;
#if ZAX_AVX2_CODE
    if (use_avx2()) i = mask_and_overlay_avx2(dst, mask, overlay, count);
#endif
#if defined(__SSE2__)
    for (const bool sse2 = use_sse2(); sse2 && i + 4 <= count; i += 4) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + i));
        _mm_storeu_si128(d, _mm_add_epi32(_mm_subs_epu8(_mm_loadu_si128(d), m), o));
    }
#endif
    for (; i < count; ++i) dst[i] = mask_then_overlay(dst[i], mask[i], overlay[i]);
}
