// The ray-cast tunnel.  See tunnel.h.
#include "effects/tunnel.h"
#include "effects/tunnel_vector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pc/machine.h"
#include "pictures/raw_image.h"

float sine_table[256];
float cosine_table[256];
uint32_t* map_textures[tunnel_map_count] = {};
uint32_t* working_texture = nullptr;
const char* tunnel_missing_map = nullptr;
std::string tunnel_missing_reason;
tunnel_state tunnel;

using namespace tunnel_paths;

namespace {
constexpr float tunnel_speed = 32.0f;
constexpr double angle_scale = 256.0 / 3.14159;

// 0..65535 blocks of texture: all ten the same size as the map files.
uint32_t* texture_block() { return alloc_picture(picture(tunnel_map_names[0])); }
static_assert(picture(tunnel_map_names[0]).block_bytes() == tunnel_texture_bytes);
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
    tunnel_missing_reason.clear();
    for (int m = 0; m < tunnel_map_count; ++m) {
        if (!load_picture_block(map_textures[m], *tunnel_map_files[m], &tunnel_missing_reason)) {
            tunnel_missing_map = tunnel_map_names[m];
            return 0;
        }
    }
    install_tick_hook();
    tunnel.tunnel_depth = 0.0f;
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

// V from hx / hy.  Around the axis: 0 in the y-z plane, 128 in the x-z plane
// (where hy = 0 makes the quotient infinite and the arc tangent a right angle).
int32_t tunnel_paths::around_coordinate(float quotient) {
    double w = std::atan(double(quotient));
    if (w < 0) w = -w;
    return truncate_coordinate(w * angle_scale);
}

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
    const float hz = along + tunnel.tunnel_depth;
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

// Every grid point's ray, turned by the angle whose sine and cosine are s
// and k (turned_rows), normalised and cast: its hit into tunnel.hit_along and
// tunnel.hit_around.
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
            tunnel.hit_along[gx][gy] = hit.along;
            tunnel.hit_around[gx][gy] = hit.around;
        }
    }
}

void cast_grid_rays(float s, float k) {
#if defined(__SSE2__)
    if (use_sse2()) return cast_grid_rays_sse2(s, k);
#endif
    cast_grid_rays_plain(s, k);
}

void place_hits_plain() {
    for (int gx = 0; gx < grid_columns; ++gx)
        for (int gy = 0; gy < grid_rows; ++gy)
            tunnel.tunnel_grid[gx][gy] = {along_coordinate(tunnel.hit_along[gx][gy]),
                                          tunnel.hit_around[gx][gy]};
}

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
}  // namespace

void move_tunnel_camera() {
    tunnel.tunnel_angle = tick_count.load() >> 2;
    tunnel.tunnel_depth = tunnel.tunnel_depth + tunnel_speed;
}

void trace_tunnel() {
    move_tunnel_camera();
    trace_tunnel_grid();
}

void trace_tunnel_grid() {
    const uint32_t index = angle_index(tunnel.tunnel_angle);
    const uint32_t sine = float_bits(sine_table[index]);
    const uint32_t cosine = float_bits(cosine_table[index]);
    if (!tunnel.grid_hits_valid || sine != tunnel.grid_hits_sine ||
        cosine != tunnel.grid_hits_cosine) {
        cast_grid_rays(sine_table[index], cosine_table[index]);
        tunnel.grid_hits_valid = true;
        tunnel.grid_hits_sine = sine;
        tunnel.grid_hits_cosine = cosine;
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

// The frame, block by block (fill_blocks), each row as above.
void fill_blocks_plain(const uint32_t* texture) { fill_blocks<fill_block_row>(texture); }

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
    tunnel_missing_reason.clear();
    power_on(tunnel);
}
