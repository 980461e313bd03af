// The dot spiral's SSE2 and AVX2 paths: the twins of the plain routines in
// dot_spiral.cpp, chosen there at run time, each drawing exactly the pixels
// the plain one draws (the vector-path tests compare them).
#include "effects/dot_spiral_vector.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

namespace spiral_paths {

#if ZAX_AVX2_CODE
// Eight dots at a time, with the same single-precision sums in the same
// order.  Each quotient is the numerator times the depth's reciprocal in
// double precision, made 2^-40 larger in magnitude: the rounding errors
// (a few 2^-53) can then never leave an exact quotient just under its
// integer, and the extra is too small to reach the next integer from any
// other quotient of 32-bit operands (closer than 1/|depth| to it only if the
// numerator passed 2^39).  Truncated, that is exactly the integer division.
ZAX_TARGET_AVX2 inline __m256d reciprocal(__m128i depth) {
    return _mm256_div_pd(_mm256_set1_pd(1.0 + 0x1p-40), _mm256_cvtepi32_pd(depth));
}

ZAX_TARGET_AVX2 inline __m256i divided(__m256i numerator, __m256d low, __m256d high) {
    const __m256d n_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(numerator));
    const __m256d n_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(numerator, 1));
    return _mm256_setr_m128i(_mm256_cvttpd_epi32(_mm256_mul_pd(n_low, low)),
                             _mm256_cvttpd_epi32(_mm256_mul_pd(n_high, high)));
}

// (a y + b x) + c z, truncated.
ZAX_TARGET_AVX2 inline __m256i turned(float a, float b, float c, __m256 x, __m256 y, __m256 z) {
    const __m256 sum =
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), y), _mm256_mul_ps(_mm256_set1_ps(b), x));
    return _mm256_cvttps_epi32(_mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(c), z)));
}

// For each set of lanes kept (a bit each), the lanes to move to the front.
struct keep_table {
    int32_t lanes[256][8];
};
constexpr keep_table make_keep_table() {
    keep_table table{};
    for (int kept = 0; kept < 256; ++kept) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (kept >> lane & 1) table.lanes[kept][n++] = lane;
    }
    return table;
}
constexpr keep_table keep_lanes = make_keep_table();

// Stores the kept lanes of v at the front of out, eight words in all.
ZAX_TARGET_AVX2 inline void store_kept(int32_t* out, __m256i v, __m256i order) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, order));
}

// Eight records of four words (x, y, z, shape) come in as four loads and
// leave as one vector each of x, y, z and shape, the dots in the order
// 0, 2, 4, 6, 1, 3, 5, 7.
ZAX_TARGET_AVX2 void find_dot_blocks_avx2(const projection& m, const spiral_dot* dots,
                                          dot_blocks& found) {
    static_assert(sizeof(spiral_dot) == 16 && offsetof(spiral_dot, shape) == 12);
    static_assert(spiral_dot_count % 8 == 0);
    const __m256i zoom = _mm256_set1_epi32(m.zoom);
    int32_t n = 0;
    for (int i = 0; i < spiral_dot_count; i += 8) {
        const __m256i* records = reinterpret_cast<const __m256i*>(dots + i);
        const __m256i d01 = _mm256_loadu_si256(records), d23 = _mm256_loadu_si256(records + 1);
        const __m256i d45 = _mm256_loadu_si256(records + 2), d67 = _mm256_loadu_si256(records + 3);
        const __m256i xy_a = _mm256_unpacklo_epi32(d01, d23),
                      zs_a = _mm256_unpackhi_epi32(d01, d23);
        const __m256i xy_b = _mm256_unpacklo_epi32(d45, d67),
                      zs_b = _mm256_unpackhi_epi32(d45, d67);
        const __m256 x = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(xy_a, xy_b));
        const __m256 y = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(xy_a, xy_b));
        const __m256 z = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(zs_a, zs_b));
        const __m256i shape =
            _mm256_and_si256(_mm256_unpackhi_epi64(zs_a, zs_b), _mm256_set1_epi32(3));

        const __m256i rx = turned(m.m12, m.m11, m.m13, x, y, z);
        const __m256i ry = turned(m.m22, m.m21, m.m23, x, y, z);
        const __m256i rz = turned(m.m32, m.m31, m.m33, x, y, z);
        const __m256i px = _mm256_srai_epi32(_mm256_mullo_epi32(rx, zoom), 8);
        const __m256i py = _mm256_srai_epi32(_mm256_mullo_epi32(ry, zoom), 8);
        __m256i depth = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(rz, zoom), 8),
                                         _mm256_set1_epi32(300));
        const __m256i zero = _mm256_cmpeq_epi32(depth, _mm256_setzero_si256());
        depth = _mm256_sub_epi32(depth, zero);  // 0 becomes 1
        const __m256d low = reciprocal(_mm256_castsi256_si128(depth));
        const __m256d high = reciprocal(_mm256_extracti128_si256(depth, 1));
        // The block's left column and top row: sx - 1 and sy - 1.
        const __m256i left =
            _mm256_add_epi32(divided(_mm256_slli_epi32(px, 8), low, high), _mm256_set1_epi32(159));
        const __m256i top =
            _mm256_add_epi32(divided(_mm256_slli_epi32(py, 8), low, high), _mm256_set1_epi32(99));

        // On screen: 0 <= left <= 316 and 0 <= top <= 196.
        const __m256i off =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), left),
                                            _mm256_cmpgt_epi32(left, _mm256_set1_epi32(316))),
                            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), top),
                                            _mm256_cmpgt_epi32(top, _mm256_set1_epi32(196))));
        const int kept = ~_mm256_movemask_ps(_mm256_castsi256_ps(off)) & 0xFF;
        const __m256i order =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep_lanes.lanes[kept]));
        const __m256i row = _mm256_mullo_epi32(top, _mm256_set1_epi32(frame_width));
        const __m256i runs = _mm256_or_si256(
            _mm256_srai_epi32(left, 3),
            _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(left, _mm256_set1_epi32(3)), 3),
                              8));
        store_kept(found.corner + n, _mm256_add_epi32(row, left), order);
        store_kept(found.shape + n, shape, order);
        store_kept(found.top + n, top, order);
        store_kept(found.runs + n, runs, order);
        n += __builtin_popcount(unsigned(kept));
    }
    found.count = n;
}
#endif

#if defined(__SSE2__)
inline void stamp_row(uint32_t* row, const __m128i* amount) {
    __m128i* p = reinterpret_cast<__m128i*>(row);
    _mm_storeu_si128(p, _mm_sub_epi32(_mm_loadu_si128(p), _mm_load_si128(amount)));
}

void stamp_blocks_sse2(uint32_t* pixels, const dot_blocks& found) {
    const int32_t count = found.count;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t* p = pixels + found.corner[i];
        const __m128i* amount = reinterpret_cast<const __m128i*>(stamps.amounts[found.shape[i]]);
        stamp_row(p, amount);
        stamp_row(p + frame_width, amount + 1);
        stamp_row(p + 2 * frame_width, amount + 2);
        stamp_row(p + 3 * frame_width, amount + 3);
    }
}

// units * 0x202020 as three shifted copies of units * 32, added so that
// they carry as the multiplication does.
inline __m128i light_amounts(__m128i units) {
    const __m128i unit32 = _mm_slli_epi32(units, 5);
    return _mm_add_epi32(_mm_add_epi32(unit32, _mm_slli_epi32(unit32, 8)),
                         _mm_slli_epi32(unit32, 16));
}

void show_runs_sse2(uint32_t* frame, bool every_run) {
    for_each_run(every_run, [frame](int32_t first, uint32_t band) {
        const __m128i bands = _mm_set1_epi32(int32_t(band));
        for (int32_t i = first; i < first + run_pixels; i += 4) {
            __m128i* counts = reinterpret_cast<__m128i*>(drawing.stamp_counts + i);
            const __m128i units = _mm_unpacklo_epi16(_mm_loadl_epi64(counts), _mm_setzero_si128());
            const __m128i stamped = _mm_sub_epi32(bands, light_amounts(units));
            const __m128i m =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dot_picture_mask + i));
            const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dot_picture + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i),
                             _mm_add_epi32(_mm_subs_epu8(stamped, m), over));
            _mm_storel_epi64(counts, _mm_setzero_si128());
        }
    });
}
#endif

#if ZAX_AVX2_CODE
// Eight pixels of a run.
ZAX_TARGET_AVX2 inline void show_eight_avx2(uint32_t* frame, int32_t i, __m256i bands) {
    __m128i* counts = reinterpret_cast<__m128i*>(drawing.stamp_counts + i);
    const __m256i unit32 = _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_load_si128(counts)), 5);
    const __m256i amounts = _mm256_add_epi32(_mm256_add_epi32(unit32, _mm256_slli_epi32(unit32, 8)),
                                             _mm256_slli_epi32(unit32, 16));
    const __m256i stamped = _mm256_sub_epi32(bands, amounts);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dot_picture_mask + i));
    const __m256i over = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dot_picture + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + i),
                        _mm256_add_epi32(_mm256_subs_epu8(stamped, m), over));
    _mm_store_si128(counts, _mm_setzero_si128());
}

// for_each_run, written out: a lambda would not be compiled for AVX2.
ZAX_TARGET_AVX2 void show_runs_avx2(uint32_t* frame, bool every_run) {
    for (int32_t y = 0; y < frame_height; ++y) {
        const __m256i band = _mm256_set1_epi32(int32_t(band_at_row(y)));
        for (uint64_t runs = take_runs(y, every_run); runs;) {
            show_eight_avx2(frame, next_run(y, runs), band);
        }
    }
}
#endif

}  // namespace spiral_paths
