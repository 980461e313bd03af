// The ray-cast tunnel.  See tunnel.h.
#include "effects/tunnel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pictures/raw_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

float sine_table[256];
float cosine_table[256];
uint32_t* map_textures[tunnel_map_count] = {};
uint32_t* working_texture = nullptr;
const char* tunnel_missing_map = nullptr;
float tunnel_depth = 0.0f;
int32_t tunnel_angle = 0;
grid_point tunnel_grid[grid_columns][grid_rows];

namespace {
constexpr float tunnel_radius_squared = 128.0f * 128.0f;
constexpr float ray_depth = 32.0f;
constexpr float tunnel_speed = 32.0f;
constexpr int eye_x = 159;
constexpr int eye_y = 99;
constexpr double depth_scale = 0.3;
constexpr double angle_scale = 256.0 / 3.14159;

// 0..65535 blocks of texture: all ten the same size as the map files.
uint32_t* texture_block() { return alloc_picture(picture(tunnel_map_names[0])); }

// Signed division by 8 of a value that wrapped modulo 2^32, truncating
// toward zero like IDIV, not rounding down like an arithmetic shift.
inline uint32_t divide_by_8(uint32_t wrapped) { return uint32_t(int32_t(wrapped) / 8); }
}  // namespace

void build_sine_tables() {
    for (int i = 0; i < 256; ++i) {
        const double angle = i * 3.14159 * 0.0078125;
        cosine_table[i] = float(std::cos(angle));
        sine_table[i] = float(std::sin(angle));
    }
}

int tunnel_setup() {
    build_sine_tables();
    if (!working_texture) working_texture = texture_block();
    for (int m = 0; m < tunnel_map_count; ++m)
        if (!map_textures[m]) map_textures[m] = texture_block();
    tunnel_missing_map = nullptr;
    for (int m = 0; m < tunnel_map_count; ++m) {
        if (!load_picture_block(map_textures[m], *tunnel_map_files[m])) {
            tunnel_missing_map = tunnel_map_names[m];
            return 0;
        }
    }
    install_tick_hook();
    tunnel_depth = 0.0f;
    return 1;
}

void rotate_xyz(vector3& v, int32_t a, int32_t b, int32_t c) {
    float s = sine_table[angle_index(a)];
    float k = cosine_table[angle_index(a)];
    float y = v.y * k - v.z * s;
    float z = v.z * k + v.y * s;
    v.y = y;
    v.z = z;

    s = sine_table[angle_index(b)];
    k = cosine_table[angle_index(b)];
    float x = v.x * k + v.z * s;
    z = v.z * k - v.x * s;
    v.x = x;
    v.z = z;

    s = sine_table[angle_index(c)];
    k = cosine_table[angle_index(c)];
    x = v.x * k + v.y * s;
    y = v.y * k - v.x * s;
    v.x = x;
    v.y = y;
}

void normalize_vector(vector3& v) {
    const float length = std::sqrt(v.y * v.y + v.x * v.x + v.z * v.z);
    if (length != 0.0f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
}

int32_t truncate_coordinate(double value) {
    // Anything outside (-2^31 - 1, 2^31) would not convert: the FPU stored
    // its "integer indefinite" 80000000h, whose low 16 bits are all that the
    // fill uses, and those are 0.  NaN fails both tests too.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return int32_t(value);
}

namespace {
// V from hx / hy.  Around the axis: 0 in the y-z plane, 128 in the x-z plane
// (where hy = 0 makes the quotient infinite and the arc tangent a right angle).
int32_t around_coordinate(float quotient) {
    double w = std::atan(double(quotient));
    if (w < 0) w = -w;
    return truncate_coordinate(w * angle_scale);
}
}  // namespace

ray_hit cast_ray(const vector3& ray) {
    // The cylinder x^2 + y^2 = r^2 along the ray through the origin:
    // A t^2 + B t + C = 0 with B = 0.  The smaller root, -r / sqrt(A), puts
    // the hit on the side opposite to the ray's direction.
    const float a = ray.x * ray.x + ray.y * ray.y;
    const float b = 0.0f;
    const float c = -tunnel_radius_squared;
    const float discriminant = b * b - a * 4.0f * c;
    const float root = std::sqrt(discriminant);
    float denominator = a * 2.0f;
    if (denominator == 0.0f) denominator = 1.0f;  // along the axis: t = 0
    const float t1 = (root - b) / denominator;
    const float t2 = (-b - root) / denominator;
    const float t = t1 <= t2 ? t1 : t2;

    const float hx = ray.x * t;
    const float hy = ray.y * t;
    return {t * ray.z, around_coordinate(hx / hy)};
}

int32_t along_coordinate(float along) {
    const float hz = along + tunnel_depth;
    // |hz| along the axis: the texture is mirrored about depth 0.
    double u = hz * depth_scale;
    if (u < 0) u = -hz * depth_scale;
    return truncate_coordinate(u);
}

grid_point ray_coordinates(const vector3& ray) {
    const ray_hit hit = cast_ray(ray);
    return {along_coordinate(hit.along), hit.around};
}

namespace {
// The rays' hits for the last turn traced.  The turn changes every fourth
// tick, so most frames only move the same hits along the axis.
constexpr int padded_rows = (grid_rows + 3) / 4 * 4;  // whole groups of four
alignas(16) float hit_along[grid_columns][padded_rows];
alignas(16) int32_t hit_around[grid_columns][padded_rows];
bool grid_hits_valid = false;
uint32_t grid_hits_sine = 0;  // the bits of the sine and cosine they were traced with
uint32_t grid_hits_cosine = 0;

// Every ray turned as rotate_xyz turns it, by the angle whose sine and
// cosine are s and k about all three axes.  The first turn depends on the
// row alone and each product on one row or one column, so those are worked
// out once; every sum is the same rounded sum of the same rounded products.
struct turned_rows {
    alignas(16) float ys[padded_rows];  // y and z after the first turn, times s and k
    alignas(16) float yk[padded_rows];
    alignas(16) float zs[padded_rows];
    alignas(16) float zk[padded_rows];
    turned_rows(float s, float k) {
        for (int gy = 0; gy < padded_rows; ++gy) {
            const float y = float(gy * grid_step - eye_y);
            const float z = ray_depth;
            const float y1 = y * k - z * s;
            const float z1 = z * k + y * s;
            ys[gy] = y1 * s;
            yk[gy] = y1 * k;
            zs[gy] = z1 * s;
            zk[gy] = z1 * k;
        }
    }
};

void cast_grid_rays_plain(float s, float k) {
    const turned_rows rows(s, k);
    for (int gx = 0; gx < grid_columns; ++gx) {
        const float x = float(gx * grid_step - eye_x);
        const float xk = x * k;
        const float xs = x * s;
        for (int gy = 0; gy < grid_rows; ++gy) {
            const float x1 = xk + rows.zs[gy];
            vector3 ray{x1 * k + rows.ys[gy], rows.yk[gy] - x1 * s, rows.zk[gy] - xs};
            normalize_vector(ray);
            const ray_hit hit = cast_ray(ray);
            hit_along[gx][gy] = hit.along;
            hit_around[gx][gy] = hit.around;
        }
    }
}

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
            _mm_store_ps(hit_along[gx] + gy, _mm_mul_ps(t, z));
            _mm_store_ps(quotient + gy, _mm_div_ps(_mm_mul_ps(x, t), _mm_mul_ps(y, t)));
        }
        for (int gy = 0; gy < grid_rows; ++gy) hit_around[gx][gy] = around_coordinate(quotient[gy]);
    }
}
#endif

void cast_grid_rays(float s, float k) {
#if defined(__SSE2__)
    if (use_sse2()) return cast_grid_rays_sse2(s, k);
#endif
    cast_grid_rays_plain(s, k);
}

void place_hits_plain() {
    for (int gx = 0; gx < grid_columns; ++gx)
        for (int gy = 0; gy < grid_rows; ++gy)
            tunnel_grid[gx][gy] = {along_coordinate(hit_along[gx][gy]), hit_around[gx][gy]};
}

#if defined(__SSE2__)
// along_coordinate four at a time: U is |hz * 0.3| (the sign flip of the
// plain code gives the same magnitude), kept only where it converts.
void place_hits_sse2() {
    static_assert(grid_rows % 4 == 2, "a column ends with a group of two");
    const __m128 depth = _mm_set1_ps(tunnel_depth);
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
            const __m128 hz = _mm_add_ps(_mm_load_ps(hit_along[gx] + gy), depth);
            const __m128i u =
                _mm_unpacklo_epi64(two_coordinates(hz), two_coordinates(_mm_movehl_ps(hz, hz)));
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(hit_around[gx] + gy));
            grid_point* out = tunnel_grid[gx] + gy;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(u, v));
            if (gy + 4 <= grid_rows)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(u, v));
        }
    }
}
#endif

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
}  // namespace

void move_tunnel_camera() {
    tunnel_angle = tick_count.load() >> 2;
    tunnel_depth = tunnel_depth + tunnel_speed;
}

void trace_tunnel() {
    move_tunnel_camera();
    trace_tunnel_grid();
}

void trace_tunnel_grid() {
    const uint32_t index = angle_index(tunnel_angle);
    const uint32_t sine = float_bits(sine_table[index]);
    const uint32_t cosine = float_bits(cosine_table[index]);
    if (!grid_hits_valid || sine != grid_hits_sine || cosine != grid_hits_cosine) {
        cast_grid_rays(sine_table[index], cosine_table[index]);
        grid_hits_valid = true;
        grid_hits_sine = sine;
        grid_hits_cosine = cosine;
    }
#if defined(__SSE2__)
    if (use_sse2()) return place_hits_sse2();
#endif
    place_hits_plain();
}

namespace {

// One row of a block: eight texels from (u, v) stepping by (du, dv), all in
// 16.16, wrapping modulo 2^32, so only the low 16 bits of U and V count.
inline void fill_block_row(uint32_t* out, const uint32_t* texture, uint32_t u, uint32_t v,
                           uint32_t du, uint32_t dv) {
    for (int column = 0; column < grid_step; ++column) {
        out[column] = texture[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
        u += du;
        v += dv;
    }
}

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
#endif

// A block's left and right edges: where each starts (16.16 texture
// coordinates) and its step down one row.
struct block_edges {
    uint32_t u_left, v_left, u_right, v_right;
    uint32_t du_left, dv_left, du_right, dv_right;
};

inline block_edges edges_of_block(int bx, int by) {
    const grid_point p = tunnel_grid[bx][by];
    const grid_point q = tunnel_grid[bx][by + 1];
    const grid_point r = tunnel_grid[bx + 1][by];
    const grid_point t = tunnel_grid[bx + 1][by + 1];
    return {uint32_t(p.u) << 16,
            uint32_t(p.v) << 16,
            uint32_t(r.u) << 16,
            uint32_t(r.v) << 16,
            divide_by_8((uint32_t(q.u) - uint32_t(p.u)) << 16),
            divide_by_8((uint32_t(q.v) - uint32_t(p.v)) << 16),
            divide_by_8((uint32_t(t.u) - uint32_t(r.u)) << 16),
            divide_by_8((uint32_t(t.v) - uint32_t(r.v)) << 16)};
}

// Each 8x8 block interpolates its four corners: down the left and right
// edges per row, then across the row per pixel.
// Compiled into each path's own function, so that the AVX2 one may use it.
template <bool avx2>
[[gnu::always_inline]] inline void fill_blocks(const uint32_t* texture) {
    for (int bx = 0; bx < grid_columns - 1; ++bx) {
        for (int by = 0; by < grid_rows - 1; ++by) {
            const block_edges e = edges_of_block(bx, by);
            const uint32_t du_left = e.du_left, dv_left = e.dv_left;
            const uint32_t du_right = e.du_right, dv_right = e.dv_right;
            uint32_t u_left = e.u_left, v_left = e.v_left;
            uint32_t u_right = e.u_right, v_right = e.v_right;
            uint32_t* out = frame_buffer + by * grid_step * 320 + bx * grid_step;
            for (int row = 0; row < grid_step; ++row, out += 320) {
                const uint32_t du = divide_by_8(u_right - u_left);
                const uint32_t dv = divide_by_8(v_right - v_left);
#if ZAX_AVX2_CODE
                if constexpr (avx2) {
                    fill_block_row_avx2(out, texture, u_left, v_left, du, dv);
                } else
#endif
                {
                    fill_block_row(out, texture, u_left, v_left, du, dv);
                }
                u_left += du_left;
                u_right += du_right;
                v_left += dv_left;
                v_right += dv_right;
            }
        }
    }
}

void fill_blocks_plain(const uint32_t* texture) { fill_blocks<false>(texture); }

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
            uint32_t* out = frame_buffer + by * grid_step * 320 + bx * grid_step;
#pragma GCC unroll 8
            for (int row = 0; row < grid_step; ++row, out += 320)
#pragma GCC unroll 8
                for (int column = 0; column < grid_step; ++column)
                    out[column] = texture[index[column][row]];
        }
    }
}
#endif
#if ZAX_AVX2_CODE
ZAX_TARGET_AVX2 void fill_blocks_avx2(const uint32_t* texture) { fill_blocks<true>(texture); }
#endif

}  // namespace

void fill_tunnel() {
#if ZAX_AVX2_CODE
    if (use_avx2()) return fill_blocks_avx2(working_texture);
#endif
#if defined(__SSE2__)
    if (use_sse2()) return fill_blocks_sse2(working_texture);
#endif
    fill_blocks_plain(working_texture);
}

void tunnel_power_on() {
    std::memset(sine_table, 0, sizeof sine_table);
    std::memset(cosine_table, 0, sizeof cosine_table);
    for (uint32_t*& texture : map_textures) {
        std::free(texture);
        texture = nullptr;
    }
    std::free(working_texture);
    working_texture = nullptr;
    tunnel_missing_map = nullptr;
    tunnel_depth = 0.0f;
    tunnel_angle = 0;
    std::memset(tunnel_grid, 0, sizeof tunnel_grid);
    std::memset(hit_along, 0, sizeof hit_along);
    std::memset(hit_around, 0, sizeof hit_around);
    grid_hits_valid = false;
    grid_hits_sine = grid_hits_cosine = 0;
}
