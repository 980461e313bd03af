// The tunnel's SSE2 and AVX2 paths: the twins of the plain routines in
// tunnel.cpp, chosen there at run time, each giving exactly what the plain
// one gives (the vector-path tests compare them).
#include "effects/tunnel_vector.h"

#include "effects/tunnel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

namespace tunnel_paths {

#if defined(__SSE2__)
// The same, four rows of a column at a time: turn, normalize_vector and
// cast_ray operation for operation (SSE's square root and division round
// exactly as the scalar ones do; the tests of zero become masks).  Only the
// arc tangent goes one by one, through the same library function.
inline __m128 select(__m128 mask, __m128 if_set, __m128 if_clear) {
    return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, if_clear));
}

void cast_grid_rays_sse2(float s, float k) {
    const turned_rows rows(s, k);
    const __m128 sine = _mm_set1_ps(s);
    const __m128 cosine = _mm_set1_ps(k);
    const __m128 zero = _mm_setzero_ps();
    const __m128 minus_zero = _mm_set1_ps(-0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 c = _mm_set1_ps(-tunnel_radius_squared);
    for (int gx = 0; gx < grid_columns; ++gx) {
        const float x0 = float(gx * grid_step - eye_x);
        const __m128 xk = _mm_set1_ps(x0 * k);
        const __m128 xs = _mm_set1_ps(x0 * s);
        alignas(16) float quotient[padded_rows];
        for (int gy = 0; gy < padded_rows; gy += 4) {
            const __m128 x1 = _mm_add_ps(xk, _mm_load_ps(rows.zs + gy));
            __m128 x = _mm_add_ps(_mm_mul_ps(x1, cosine), _mm_load_ps(rows.ys + gy));
            __m128 y = _mm_sub_ps(_mm_load_ps(rows.yk + gy), _mm_mul_ps(x1, sine));
            __m128 z = _mm_sub_ps(_mm_load_ps(rows.zk + gy), xs);
            // normalize_vector
            const __m128 length = _mm_sqrt_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(x, x)), _mm_mul_ps(z, z)));
            const __m128 nonzero = _mm_cmpneq_ps(length, zero);
            x = select(nonzero, _mm_div_ps(x, length), x);
            y = select(nonzero, _mm_div_ps(y, length), y);
            z = select(nonzero, _mm_div_ps(z, length), z);
            // cast_ray, b = 0
            const __m128 a = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
            const __m128 root = _mm_sqrt_ps(_mm_sub_ps(zero, _mm_mul_ps(_mm_mul_ps(a, four), c)));
            __m128 denominator = _mm_mul_ps(a, two);
            denominator = select(_mm_cmpeq_ps(denominator, zero), one, denominator);
            const __m128 t1 = _mm_div_ps(_mm_sub_ps(root, zero), denominator);
            const __m128 t2 = _mm_div_ps(_mm_sub_ps(minus_zero, root), denominator);
            const __m128 t = select(_mm_cmple_ps(t1, t2), t1, t2);
            _mm_store_ps(tunnel.hit_along[gx] + gy, _mm_mul_ps(t, z));
            _mm_store_ps(quotient + gy, _mm_div_ps(_mm_mul_ps(x, t), _mm_mul_ps(y, t)));
        }
        for (int gy = 0; gy < grid_rows; ++gy)
            tunnel.hit_around[gx][gy] = around_coordinate(quotient[gy]);
    }
}
#endif

#if defined(__SSE2__)
// along_coordinate four at a time: U is |hz * 0.3| (the sign flip of the
// plain code gives the same magnitude), kept only where it converts.
void place_hits_sse2() {
    static_assert(grid_rows % 4 == 2, "a column ends with a group of two");
    const __m128 depth = _mm_set1_ps(tunnel.tunnel_depth);
    const __m128d scale = _mm_set1_pd(depth_scale);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d lowest = _mm_set1_pd(-2147483649.0);
    const __m128d beyond = _mm_set1_pd(2147483648.0);
    auto two_coordinates = [&](__m128 hz) {  // the low two lanes
        const __m128d u = _mm_and_pd(_mm_mul_pd(_mm_cvtps_pd(hz), scale), magnitude);
        const __m128d fits = _mm_and_pd(_mm_cmpgt_pd(u, lowest), _mm_cmplt_pd(u, beyond));
        return _mm_and_si128(_mm_cvttpd_epi32(u),
                             _mm_shuffle_epi32(_mm_castpd_si128(fits), _MM_SHUFFLE(3, 3, 2, 0)));
    };
    for (int gx = 0; gx < grid_columns; ++gx) {
        for (int gy = 0; gy < padded_rows; gy += 4) {
            const __m128 hz = _mm_add_ps(_mm_load_ps(tunnel.hit_along[gx] + gy), depth);
            const __m128i u =
                _mm_unpacklo_epi64(two_coordinates(hz), two_coordinates(_mm_movehl_ps(hz, hz)));
            const __m128i v =
                _mm_load_si128(reinterpret_cast<const __m128i*>(tunnel.hit_around[gx] + gy));
            grid_point* out = tunnel.tunnel_grid[gx] + gy;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(u, v));
            if (gy + 4 <= grid_rows)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(u, v));
        }
    }
}
#endif

#if defined(__SSE2__)
// divide_by_8 in each lane: an arithmetic shift after adding 7 to negative
// values rounds toward zero as IDIV does.
inline __m128i divide_lanes_by_8(__m128i x) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(7));
    return _mm_srai_epi32(_mm_add_epi32(x, bias), 3);
}

// Lanes start, start + step, start + 2 step, start + 3 step, wrapping: what
// adding the step row by row comes to.
inline __m128i ramp(uint32_t start, uint32_t step) {
    const __m128i s = _mm_set1_epi32(int(step));
    const __m128i steps = _mm_add_epi32(_mm_add_epi32(_mm_slli_si128(s, 4), _mm_slli_si128(s, 8)),
                                        _mm_slli_si128(s, 12));
    return _mm_add_epi32(_mm_set1_epi32(int(start)), steps);
}

// The same blocks, the eight rows of a block side by side in two vectors:
// each row's ends and steps, then column by column the texel indices of all
// eight rows.  The texels themselves are read one by one (SSE2 has no
// gather).
void fill_blocks_sse2(const uint32_t* texture) {
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const __m128i second_byte = _mm_set1_epi32(0xFF00);
    for (int bx = 0; bx < grid_columns - 1; ++bx) {
        for (int by = 0; by < grid_rows - 1; ++by) {
            const block_edges e = edges_of_block(bx, by);
            // Rows 0..3 in [0], rows 4..7 in [1].
            __m128i u[2], v[2], du[2], dv[2];
            const __m128i u_left = ramp(e.u_left, e.du_left);
            const __m128i v_left = ramp(e.v_left, e.dv_left);
            const __m128i u_right = ramp(e.u_right, e.du_right);
            const __m128i v_right = ramp(e.v_right, e.dv_right);
            const __m128i four_rows[4] = {_mm_slli_epi32(_mm_set1_epi32(int(e.du_left)), 2),
                                          _mm_slli_epi32(_mm_set1_epi32(int(e.dv_left)), 2),
                                          _mm_slli_epi32(_mm_set1_epi32(int(e.du_right)), 2),
                                          _mm_slli_epi32(_mm_set1_epi32(int(e.dv_right)), 2)};
            u[0] = u_left;
            v[0] = v_left;
            u[1] = _mm_add_epi32(u_left, four_rows[0]);
            v[1] = _mm_add_epi32(v_left, four_rows[1]);
            du[0] = divide_lanes_by_8(_mm_sub_epi32(u_right, u_left));
            dv[0] = divide_lanes_by_8(_mm_sub_epi32(v_right, v_left));
            du[1] = divide_lanes_by_8(_mm_sub_epi32(_mm_add_epi32(u_right, four_rows[2]), u[1]));
            dv[1] = divide_lanes_by_8(_mm_sub_epi32(_mm_add_epi32(v_right, four_rows[3]), v[1]));
            alignas(16) uint32_t index[grid_step][grid_step];  // [column][row]
            for (int column = 0; column < grid_step; ++column) {
                for (int half = 0; half < 2; ++half) {
                    const __m128i row_v = _mm_and_si128(_mm_srli_epi32(v[half], 8), second_byte);
                    const __m128i column_u = _mm_and_si128(_mm_srli_epi32(u[half], 16), low_byte);
                    _mm_store_si128(reinterpret_cast<__m128i*>(index[column] + 4 * half),
                                    _mm_or_si128(row_v, column_u));
                    u[half] = _mm_add_epi32(u[half], du[half]);
                    v[half] = _mm_add_epi32(v[half], dv[half]);
                }
            }
            uint32_t* out = frame_buffer + by * grid_step * frame_width + bx * grid_step;
#pragma GCC unroll 8
            for (int row = 0; row < grid_step; ++row, out += frame_width)
#pragma GCC unroll 8
                for (int column = 0; column < grid_step; ++column)
                    out[column] = texture[index[column][row]];
        }
    }
}
#endif

#if ZAX_AVX2_CODE
// The same row, the eight texels fetched by one gather: column k's (u, v)
// is the start plus k steps, exactly what stepping one by one adds up to.
ZAX_TARGET_AVX2 inline void fill_block_row_avx2(uint32_t* out, const uint32_t* texture, uint32_t u,
                                                uint32_t v, uint32_t du, uint32_t dv) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i us = _mm256_add_epi32(_mm256_set1_epi32(int(u)),
                                        _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(du))));
    const __m256i vs = _mm256_add_epi32(_mm256_set1_epi32(int(v)),
                                        _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(dv))));
    const __m256i index =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(vs, 8), _mm256_set1_epi32(0xFF00)),
                        _mm256_and_si256(_mm256_srli_epi32(us, 16), _mm256_set1_epi32(0xFF)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(texture), index, 4));
}

ZAX_TARGET_AVX2 void fill_blocks_avx2(const uint32_t* texture) {
    fill_blocks<fill_block_row_avx2>(texture);
}
#endif

}  // namespace tunnel_paths
