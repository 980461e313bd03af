// See rgb_to_yuv_vector.h.
#include "host/recording/rgb_to_yuv_vector.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

namespace yuv_paths {
namespace {

#if defined(__SSE2__)

// Eight pixels as three vectors of eight 16-bit channels.
struct channels {
    // Each lane holds one channel value 0..255; lane i is pixel i.
    __m128i r, g, b;
};

// Two unaligned loads take pixels 0-3 and 4-7; each channel is shifted and masked into 32-bit
// lanes, then packed to 16 bits. The pack saturates as signed, which values 0..255 never reach,
// and it puts lo's four before hi's.
inline channels split(const uint32_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i byte = _mm_set1_epi32(0xFF);
    return {_mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byte),
                            _mm_and_si128(_mm_srli_epi32(hi, 16), byte)),
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte),
                            _mm_and_si128(_mm_srli_epi32(hi, 8), byte)),
            _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte))};
}

// a*wa + b*wb + c*wc for eight 16-bit lanes, as two vectors of four 32-bit sums.
inline void weigh(__m128i a, __m128i b, __m128i c, int16_t wa, int16_t wb, int16_t wc, __m128i& low,
                  __m128i& high) {
    // Weights pass through uint16_t so that a negative one fills only its own 16-bit half of the
    // pair instead of spreading its sign into the other half. madd then gives a*wa + b*wb per
    // 32-bit lane from the interleaved pairs, and c paired with zero gives c*wc.
    const __m128i ab =
        _mm_set1_epi32(int32_t(uint16_t(wa)) | int32_t(uint32_t(uint16_t(wb)) << 16));
    const __m128i c0 = _mm_set1_epi32(int32_t(uint16_t(wc)));
    const __m128i zero = _mm_setzero_si128();
    low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), ab),
                        _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), c0));
    high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), ab),
                         _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), c0));
}

inline void store_luma(const channels& c, const weights& w, uint8_t* out) {
    __m128i low, high;
    weigh(c.r, c.g, c.b, w.yr, w.yg, w.yb, low, high);
    const __m128i offset = _mm_set1_epi32(luma_offset);
    low = _mm_srai_epi32(_mm_add_epi32(low, offset), 14);
    high = _mm_srai_epi32(_mm_add_epi32(high, offset), 14);
    // The signed pack to 16 bits and then the unsigned pack to bytes together clamp each result to
    // 0..255, as clamp_byte does; only the low eight bytes are stored.
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// The sums of each 2x2 block of two rows' channel, as four 32-bit lanes.
inline __m128i block_sums(__m128i top, __m128i bottom) {
    // Top plus bottom gives column sums up to 510. 32-bit lane k holds column 2k in its low half
    // and 2k+1 in its high half; shifting right by 16 brings 2k+1 down onto 2k, and the mask
    // clears the high half, leaving the block sum (up to 1020) with zero above it.
    const __m128i column = _mm_add_epi16(top, bottom);
    return _mm_and_si128(_mm_add_epi16(column, _mm_srli_epi32(column, 16)), _mm_set1_epi32(0xFFFF));
}

inline void store_chroma(__m128i r, __m128i g, __m128i b, int16_t wr, int16_t wg, int16_t wb,
                         uint8_t* out) {
    // r and g share one multiply-add as 16-bit pairs; b with a zero.
    const __m128i rg = _mm_or_si128(r, _mm_slli_epi32(g, 16));
    const __m128i weights_rg =
        _mm_set1_epi32(int32_t(uint16_t(wr)) | int32_t(uint32_t(uint16_t(wg)) << 16));
    const __m128i weight_b = _mm_set1_epi32(int32_t(uint16_t(wb)));
    // This needs the block sums' high halves to be zero: r stays in the low half and g lands in
    // the high one, so madd gives r*wr + g*wg per lane. b, against the zero high half of weight_b,
    // adds b*wb. Sums up to 1020 fit signed 16-bit lanes.
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, weights_rg), _mm_madd_epi16(b, weight_b));
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(chroma_offset)), 16);
    const __m128i words = _mm_packs_epi32(sum, sum);
    // Once the packs have clamped the results to bytes, the four samples for these eight pixels
    // are the low 32 bits; copy_n writes just those four bytes, whatever out's alignment.
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::copy_n(reinterpret_cast<const uint8_t*>(&bytes), 4, out);
}

#endif

#if ZAX_AVX2_CODE

// Sixteen pixels as three vectors of sixteen 16-bit channels.  The packs
// work within each 128-bit half, so the lanes hold pixels 0-3, 8-11 | 4-7,
// 12-15: four neighbours stay together (pairs for chroma), and the 32-bit
// sums that weigh() makes come out in order (pixels 0-7, then 8-15).
struct channels16 {
    __m256i r, g, b;
};

ZAX_TARGET_AVX2 inline channels16 split16(const uint32_t* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return {_mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, 16), byte),
                               _mm256_and_si256(_mm256_srli_epi32(hi, 16), byte)),
            _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, 8), byte),
                               _mm256_and_si256(_mm256_srli_epi32(hi, 8), byte)),
            _mm256_packs_epi32(_mm256_and_si256(lo, byte), _mm256_and_si256(hi, byte))};
}

ZAX_TARGET_AVX2 inline void weigh16(__m256i a, __m256i b, __m256i c, int16_t wa, int16_t wb,
                                    int16_t wc, __m256i& low, __m256i& high) {
    // The same as weigh() over both 128-bit halves; unpack works within each half, so low takes
    // lanes 0-3 of each half and high takes lanes 4-7.
    const __m256i ab =
        _mm256_set1_epi32(int32_t(uint16_t(wa)) | int32_t(uint32_t(uint16_t(wb)) << 16));
    const __m256i c0 = _mm256_set1_epi32(int32_t(uint16_t(wc)));
    const __m256i zero = _mm256_setzero_si256();
    low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), ab),
                           _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), c0));
    high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), ab),
                            _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), c0));
}

ZAX_TARGET_AVX2 inline void store_luma16(const channels16& c, const weights& w, uint8_t* out) {
    __m256i low, high;
    weigh16(c.r, c.g, c.b, w.yr, w.yg, w.yb, low, high);
    const __m256i offset = _mm256_set1_epi32(luma_offset);
    low = _mm256_srai_epi32(_mm256_add_epi32(low, offset), 14);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, offset), 14);
    // Packed within halves: pixels 0-3, 8-11 | 4-7, 12-15; put in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    // 0xD8 picks the 64-bit quarters 0, 2, 1, 3, so the words hold pixels 0-15 in order. The
    // unsigned pack of the two halves clamps to 0..255, and all sixteen bytes are stored
    // unaligned.
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

ZAX_TARGET_AVX2 inline __m256i block_sums16(__m256i top, __m256i bottom) {
    // As in block_sums, neighbours 2k and 2k+1 share a 32-bit lane, which split16 ensures by
    // keeping four neighbours together; each half yields four block sums.
    const __m256i column = _mm256_add_epi16(top, bottom);
    return _mm256_and_si256(_mm256_add_epi16(column, _mm256_srli_epi32(column, 16)),
                            _mm256_set1_epi32(0xFFFF));
}

// Eight chroma samples from the block sums, which hold the pairs 0, 1, 4, 5
// | 2, 3, 6, 7 (see channels16).
ZAX_TARGET_AVX2 inline void store_chroma16(__m256i r, __m256i g, __m256i b, int16_t wr, int16_t wg,
                                           int16_t wb, uint8_t* out) {
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 16));
    const __m256i weights_rg =
        _mm256_set1_epi32(int32_t(uint16_t(wr)) | int32_t(uint32_t(uint16_t(wg)) << 16));
    const __m256i weight_b = _mm256_set1_epi32(int32_t(uint16_t(wb)));
    __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(rg, weights_rg), _mm256_madd_epi16(b, weight_b));
    sum = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(chroma_offset)), 16);
    // Lane i takes sum[index i]. Lanes 0 and 1 keep blocks 0 and 1, lanes 2 and 3 take blocks 2
    // and 3 from lanes 4 and 5, and lanes 4 and 5 take blocks 4 and 5 from lanes 2 and 3, so
    // blocks 0-7 come out in order.
    sum = _mm256_permutevar8x32_epi32(sum, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

#endif

}  // namespace

#if defined(__SSE2__)
int rows_to_i420_sse2(int x, const uint32_t* top, const uint32_t* bottom, int width,
                      const weights& w, uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
    // The loop takes whole blocks of eight from x, which may be where the AVX2 step stopped; the
    // returned x is where the caller's next step begins. For width 20 from 0 it does two blocks
    // and returns 16.
    for (; x + 8 <= width; x += 8) {
        const channels a = split(top + x), b = split(bottom + x);
        store_luma(a, w, y_top + x);
        store_luma(b, w, y_bottom + x);
        const __m128i r = block_sums(a.r, b.r), g = block_sums(a.g, b.g), bl = block_sums(a.b, b.b);
        store_chroma(r, g, bl, w.ur, w.ug, w.ub, u + x / 2);
        store_chroma(r, g, bl, w.vr, w.vg, w.vb, v + x / 2);
    }
    return x;
}

int row_to_luma_sse2(int x, const uint32_t* row, int width, const weights& w, uint8_t* y) {
    for (; x + 8 <= width; x += 8) store_luma(split(row + x), w, y + x);
    return x;
}

int rows_to_chroma_sse2(int x, const uint32_t* top, const uint32_t* bottom, int width,
                        const weights& w, uint8_t* u, uint8_t* v) {
    // The same blocks without the luma stores; u and v advance four samples per eight pixels.
    for (; x + 8 <= width; x += 8) {
        const channels a = split(top + x), b = split(bottom + x);
        const __m128i r = block_sums(a.r, b.r), g = block_sums(a.g, b.g), bl = block_sums(a.b, b.b);
        store_chroma(r, g, bl, w.ur, w.ug, w.ub, u + x / 2);
        store_chroma(r, g, bl, w.vr, w.vg, w.vb, v + x / 2);
    }
    return x;
}
#endif

#if ZAX_AVX2_CODE
// Each form below takes the AVX2 steps over whole blocks of sixteen and
// returns where it stopped; the SSE2 and plain steps do the rest.
ZAX_TARGET_AVX2 int rows_to_i420_avx2(const uint32_t* top, const uint32_t* bottom, int width,
                                      const weights& w, uint8_t* y_top, uint8_t* y_bottom,
                                      uint8_t* u, uint8_t* v) {
    int x = 0;
    // Starts at 0 because callers run it before the SSE2 step; width 40 gives two blocks and
    // returns 32, leaving 8 pixels for SSE2.
    for (; x + 16 <= width; x += 16) {
        const channels16 a = split16(top + x), b = split16(bottom + x);
        store_luma16(a, w, y_top + x);
        store_luma16(b, w, y_bottom + x);
        const __m256i r = block_sums16(a.r, b.r), g = block_sums16(a.g, b.g),
                      bl = block_sums16(a.b, b.b);
        store_chroma16(r, g, bl, w.ur, w.ug, w.ub, u + x / 2);
        store_chroma16(r, g, bl, w.vr, w.vg, w.vb, v + x / 2);
    }
    return x;
}

ZAX_TARGET_AVX2 int row_to_luma_avx2(const uint32_t* row, int width, const weights& w, uint8_t* y) {
    int x = 0;
    for (; x + 16 <= width; x += 16) store_luma16(split16(row + x), w, y + x);
    return x;
}

ZAX_TARGET_AVX2 int rows_to_chroma_avx2(const uint32_t* top, const uint32_t* bottom, int width,
                                        const weights& w, uint8_t* u, uint8_t* v) {
    int x = 0;
    // u and v advance eight samples per block of sixteen pixels.
    for (; x + 16 <= width; x += 16) {
        const channels16 a = split16(top + x), b = split16(bottom + x);
        const __m256i r = block_sums16(a.r, b.r), g = block_sums16(a.g, b.g),
                      bl = block_sums16(a.b, b.b);
        store_chroma16(r, g, bl, w.ur, w.ug, w.ub, u + x / 2);
        store_chroma16(r, g, bl, w.vr, w.vg, w.vb, v + x / 2);
    }
    return x;
}
#endif

}  // namespace yuv_paths
