// See crt_look_vector.h.
#include "viewer/crt_look_vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

namespace crt_paths {

#if defined(__SSE2__)
// Two output pixels at a time: their source pixels gathered by 64-bit loads.
void widen_row_sse2(uint16_t* out, const uint16_t* row, const int32_t* source,
                    const uint16_t* weights, int width) {
    // Two output pixels a pass. source holds two pixel indices per output pixel, so s[0] and s[2]
    // are the two pixels' first sources and s[1] and s[3] their right-hand neighbours. Each 64-bit
    // load is one source pixel's four lanes.
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const int32_t* s = source + 2 * x;
        __m128i p0 = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + lanes * s[0])),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + lanes * s[2])));
        __m128i p1 = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + lanes * s[1])),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + lanes * s[3])));
        // Eight weights per output pixel (w0 four times, then w1 four times), so the two pixels'
        // weights are sixteen lanes in two loads.
        __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * lanes * x));
        __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * lanes * x + 8));
        // wa = w0 w1 of the first pixel, wb of the second: regroup as w0s and w1s.
        __m128i w0 = _mm_unpacklo_epi64(wa, wb), w1 = _mm_unpackhi_epi64(wa, wb);
        // mulhi_epu16 keeps (p * w) >> 16, so each term is the pixel scaled by a Q16 weight and
        // truncated: p = 40000 with w = 49152 (0.75) gives 30000.
        __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(p0, w0), _mm_mulhi_epu16(p1, w1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lanes * x), sum);
    }
    // An odd width leaves one pixel, which the plain step draws from the arrays advanced to x.
    if (x < width)
        widen_row_plain(out + lanes * x, row, source + 2 * x, weights + 2 * lanes * x, width - x);
}
#endif

#if defined(__SSE2__)
// The row's constants, broadcast once for the whole row. b1 and b2 are cast to int16_t only so the
// broadcast keeps their 16 bits; mulhi_epu16 reads them as unsigned again.
struct sse2_row {
    __m128i a1, a2, b1, b2, zero, one;
    explicit sse2_row(const row_constants& k)
        : a1(_mm_set1_epi16(k.a1)),
          a2(_mm_set1_epi16(k.a2)),
          b1(_mm_set1_epi16(int16_t(k.b1))),
          b2(_mm_set1_epi16(int16_t(k.b2))),
          zero(_mm_setzero_si128()),
          one(_mm_set1_epi16(q13)) {}

    // Two pixels' eight lanes at lane index i, to levels (not yet packed).
    __m128i levels(const row_constants& k, int i) const {
        auto load = [i](const uint16_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        };
        __m128i c1 = load(k.c1), c2 = load(k.c2);
        // t = clamp(a + (b * c >> 16), 0, q13). adds_epi16 saturates, so a large product cannot
        // wrap past the clamp.
        __m128i t1 =
            _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(a1, _mm_mulhi_epu16(b1, c1)), zero), one);
        __m128i t2 =
            _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(a2, _mm_mulhi_epu16(b2, c2)), zero), one);
        // With t at most q13 = 8192, each beam adds at most c / 8: c = 40000 at full width gives
        // 5000. The halation's widened row is then added lane by lane.
        __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(c1, t1), _mm_mulhi_epu16(c2, t2));
        sum = _mm_add_epi16(sum, load(k.halo));
        // The doubling saturates at 32767. The rounded shift by 15 then gives sum * mask / 2^14,
        // with the 32-bit products rebuilt by interleaving their low and high halves, and
        // packs_epi32 saturates back to 16 bits.
        __m128i doubled = _mm_adds_epi16(sum, sum);
        // pmulhrsw is SSSE3: (doubled * mask + 2^14) >> 15 from the two halves of the product.
        __m128i mask = load(k.mask);
        __m128i lo = _mm_mullo_epi16(doubled, mask), hi = _mm_mulhi_epi16(doubled, mask);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        const __m128i half = _mm_set1_epi32(1 << 14);
        p0 = _mm_srai_epi32(_mm_add_epi32(p0, half), 15);
        p1 = _mm_srai_epi32(_mm_add_epi32(p1, half), 15);
        return _mm_packs_epi32(p0, p1);
    }
};

void shade_sse2(uint32_t* out, const row_constants& k, int width) {
    sse2_row r(k);
    int x = 0;
    // Four pixels (sixteen lanes) a pass. packus clamps each lane to 0..255 and packs them into
    // sixteen bytes, one output word per pixel.
    for (; x + 4 <= width; x += 4) {
        __m128i packed = _mm_packus_epi16(r.levels(k, lanes * x), r.levels(k, lanes * x + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
    // The last zero to three pixels, drawn by the plain step from x up to width.
    shade_plain(out, k, x, width);
}
#endif

#if ZAX_AVX2_CODE
struct avx2_row {
    __m256i a1, a2, b1, b2;
};

ZAX_TARGET_AVX2 inline __m256i load_avx2(const uint16_t* p, int i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
}

// Four pixels' sixteen lanes at lane index i, to levels (not yet packed).
ZAX_TARGET_AVX2 inline __m256i levels_avx2(const avx2_row& r, const row_constants& k, int i,
                                           __m256i mask) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(q13);
    __m256i c1 = load_avx2(k.c1, i), c2 = load_avx2(k.c2, i);
    __m256i t1 = _mm256_min_epi16(
        _mm256_max_epi16(_mm256_adds_epi16(r.a1, _mm256_mulhi_epu16(r.b1, c1)), zero), one);
    __m256i t2 = _mm256_min_epi16(
        _mm256_max_epi16(_mm256_adds_epi16(r.a2, _mm256_mulhi_epu16(r.b2, c2)), zero), one);
    __m256i sum = _mm256_add_epi16(_mm256_mulhi_epu16(c1, t1), _mm256_mulhi_epu16(c2, t2));
    sum = _mm256_add_epi16(sum, load_avx2(k.halo, i));
    // The same rounding as the SSE2 path, with the instruction that AVX2 has.
    return _mm256_mulhrs_epi16(_mm256_adds_epi16(sum, sum), mask);
}

ZAX_TARGET_AVX2 void shade_avx2(uint32_t* out, const row_constants& k, int width) {
    const avx2_row r{_mm256_set1_epi16(k.a1), _mm256_set1_epi16(k.a2),
                     _mm256_set1_epi16(int16_t(k.b1)), _mm256_set1_epi16(int16_t(k.b2))};
    auto store = [out](int x, __m256i a, __m256i b) ZAX_TARGET_AVX2 {
        // packus works within 128-bit halves: put the four quarters back in order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    };
    int x = 0;
    if (width >= 24) {
        // The grille repeats every 12 pixels (stripes of 3, pairs of 2, or
        // none): its three registers serve a whole row.
        const __m256i m0 = load_avx2(k.mask, 0), m1 = load_avx2(k.mask, 16),
                      m2 = load_avx2(k.mask, 32);
        // 24 pixels are 96 lanes, six registers, and the mask's period of 12 pixels (48 lanes)
        // covers m0 m1 m2 twice. This holds only while the mask repeats every 48 lanes from column
        // 0.
        for (; x + 24 <= width; x += 24) {
            const int i = lanes * x;
            store(x, levels_avx2(r, k, i, m0), levels_avx2(r, k, i + 16, m1));
            store(x + 8, levels_avx2(r, k, i + 32, m2), levels_avx2(r, k, i + 48, m0));
            store(x + 16, levels_avx2(r, k, i + 64, m1), levels_avx2(r, k, i + 80, m2));
        }
    }
    // The rest goes in eights, each loading the mask at its own column. The plain step takes the
    // last pixels, fewer than eight.
    for (; x + 8 <= width; x += 8)
        store(x, levels_avx2(r, k, lanes * x, load_avx2(k.mask, lanes * x)),
              levels_avx2(r, k, lanes * x + 16, load_avx2(k.mask, lanes * x + 16)));
    shade_plain(out, k, x, width);
}
#endif

#if defined(__SSE2__)
size_t blend_rows_sse2(uint16_t* out, const uint16_t* above, const uint16_t* below,
                       uint16_t w_above, uint16_t w_below, size_t count) {
    const __m128i wa = _mm_set1_epi16(int16_t(w_above));
    const __m128i wb = _mm_set1_epi16(int16_t(w_below));
    size_t i = 0;
    // Only whole blocks of eight. The caller blends lanes i to count itself. With Q16 weights
    // 16384 and 49152, a = 1000 and b = 2000 give 250 + 1500 = 1750.
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(_mm_mulhi_epu16(a, wa), _mm_mulhi_epu16(b, wb)));
    }
    return i;
}
#endif

}  // namespace crt_paths
