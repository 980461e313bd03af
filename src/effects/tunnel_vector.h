// The tunnel's drawing, as its two files share it: tunnel.cpp keeps the
// plain routines (the reference) and chooses a path at run time,
// tunnel_vector.cpp has their SSE2 and AVX2 twins, which give exactly the
// same coordinates and pixels.  What both need: the eye and the cylinder,
// the rays' hits, the turn of the rays and the blocks' edges.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/vector_units.h"
#include "effects/tunnel.h"

namespace tunnel_paths {

inline constexpr float tunnel_radius_squared = 128.0f * 128.0f;
inline constexpr float ray_depth = 32.0f;
inline constexpr int eye_x = 159;
inline constexpr int eye_y = 99;
inline constexpr double depth_scale = 0.3;

// Signed division by 8 of a value that wrapped modulo 2^32, truncating
// toward zero like IDIV, not rounding down like an arithmetic shift.
inline uint32_t divide_by_8(uint32_t wrapped) { return uint32_t(int32_t(wrapped) / 8); }

// V from hx / hy.
int32_t around_coordinate(float quotient);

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

// A block's left and right edges: where each starts (16.16 texture
// coordinates) and its step down one row.
struct block_edges {
    uint32_t u_left, v_left, u_right, v_right;
    uint32_t du_left, dv_left, du_right, dv_right;
};

inline block_edges edges_of_block(int bx, int by) {
    const grid_point p = tunnel.tunnel_grid[bx][by];
    const grid_point q = tunnel.tunnel_grid[bx][by + 1];
    const grid_point r = tunnel.tunnel_grid[bx + 1][by];
    const grid_point t = tunnel.tunnel_grid[bx + 1][by + 1];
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
// Compiled into each path's own function with its own row (fill_block_row,
// or its AVX2 twin), so that the AVX2 one may use the row's instructions.
template <auto fill_row>
[[gnu::always_inline]] inline void fill_blocks(const uint32_t* texture) {
    for (int bx = 0; bx < grid_columns - 1; ++bx) {
        for (int by = 0; by < grid_rows - 1; ++by) {
            const block_edges e = edges_of_block(bx, by);
            const uint32_t du_left = e.du_left, dv_left = e.dv_left;
            const uint32_t du_right = e.du_right, dv_right = e.dv_right;
            uint32_t u_left = e.u_left, v_left = e.v_left;
            uint32_t u_right = e.u_right, v_right = e.v_right;
            uint32_t* out = frame_buffer + by * grid_step * frame_width + bx * grid_step;
            for (int row = 0; row < grid_step; ++row, out += frame_width) {
                const uint32_t du = divide_by_8(u_right - u_left);
                const uint32_t dv = divide_by_8(v_right - v_left);
                fill_row(out, texture, u_left, v_left, du, dv);
                u_left += du_left;
                u_right += du_right;
                v_left += dv_left;
                v_right += dv_right;
            }
        }
    }
}

#if defined(__SSE2__)
// The grid's rays (see cast_grid_rays_plain), four rows of a column at a time.
void cast_grid_rays_sse2(float s, float k);
// The hits at the current depth into tunnel.tunnel_grid (see place_hits_plain).
void place_hits_sse2();
// The frame's blocks (see fill_blocks_plain), eight rows side by side.
void fill_blocks_sse2(const uint32_t* texture);
#endif
#if ZAX_AVX2_CODE
// The frame's blocks, a row's eight texels by one gather.
ZAX_TARGET_AVX2 void fill_blocks_avx2(const uint32_t* texture);
#endif

}  // namespace tunnel_paths
