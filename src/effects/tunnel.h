// The ray-cast tunnel: the inside of an endless textured cylinder.
//
// Rays are cast only at every eighth column and row (41 x 26 grid points);
// each is turned by the clock-driven angle, hit against the cylinder of
// radius 128 about the z axis and turned into texture coordinates: U along
// the axis picks the texture column, V around it the texture row.  The frame
// is then filled 8x8 block by block, the four corners interpolated in 16.16
// fixed point, so the floating point runs 1066 times a frame, not 64000.
#pragma once
#include <cstdint>
#include <string>

#include "display/display.h"

// 256 steps to a turn.  The turn is built from 3.14159 rather than pi, as the
// original tables were, so it falls just short of a full circle.
extern float sine_table[256];
extern float cosine_table[256];

// Table index of an integer angle: the low eight bits of its absolute value,
// so a negative angle reads the entry of its absolute value.
inline uint32_t angle_index(int32_t a) {
    const uint32_t magnitude = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
    return magnitude & 255;
}

inline constexpr int tunnel_map_count = 9;
// 256x256 textures 0x00RRGGBB, row-major: the maps as loaded, and the one
// fill_tunnel reads (the tunnel part copies a map into it for each pass).
extern uint32_t* map_textures[tunnel_map_count];
extern uint32_t* working_texture;
inline constexpr int32_t tunnel_texture_bytes = 256 * 256 * 4;
// The map file that stopped tunnel_setup, or null, and why it could not be
// loaded whole ("short: 1000 of 196608 bytes", "cannot be read: ...").
extern const char* tunnel_missing_map;
extern std::string tunnel_missing_reason;

struct vector3 {
    float x, y, z;
};

// Texture coordinates of one grid point.  Only the low 16 bits matter: the
// fill wraps them at 256 texels.
struct grid_point {
    int32_t u;
    int32_t v;
};
inline constexpr int grid_step = 8;
inline constexpr int grid_columns = frame_width / grid_step + 1;  // x = 0, 8, ..., 320
inline constexpr int grid_rows = frame_height / grid_step + 1;    // y = 0, 8, ..., 200
// The rays' hits are kept in whole groups of four rows (tunnel_vector.h).
inline constexpr int padded_rows = (grid_rows + 3) / 4 * 4;

// What the tunnel's frames change.
struct tunnel_state {
    float tunnel_depth = 0.0f;  // the camera's travel along the axis; only grows
    int32_t tunnel_angle = 0;   // tick_count >> 2 at the frame's start
    // Indexed [x / 8][y / 8].  Column 320 and row 200 lie just off the
    // screen and serve only as the far corners of the last blocks.
    grid_point tunnel_grid[grid_columns][grid_rows] = {};
    // The rays' hits for the last turn traced: how far along the axis from
    // the eye, and V.  The turn changes every fourth tick, so most frames
    // only move the same hits along the axis.
    alignas(16) float hit_along[grid_columns][padded_rows] = {};
    alignas(16) int32_t hit_around[grid_columns][padded_rows] = {};
    bool grid_hits_valid = false;
    uint32_t grid_hits_sine = 0;  // the bits of the sine and cosine they were traced with
    uint32_t grid_hits_cosine = 0;
};
extern tunnel_state tunnel;

void build_sine_tables();
// Builds the tables, loads "map0.raw".."map8.raw" (stopping at the first
// that fails, returning 0), installs the tick hook.  1 on success.
int tunnel_setup();
// A frame's camera: the angle from the clock, one step further along the
// axis.  Every frame moves it, drawn or not.
void move_tunnel_camera();
// The grid of texture coordinates for the camera as it stands (tunnel_grid).
void trace_tunnel_grid();
// Both: the camera moved, then the grid traced.
void trace_tunnel();
// The whole frame from the grid, block by block.
void fill_tunnel();

// About x by a, then y by b, then z by c (the last one turns the other way).
void rotate_xyz(vector3& v, int32_t a, int32_t b, int32_t c);
void normalize_vector(vector3& v);
// Where a unit ray from the eye meets the cylinder, as texture coordinates
// at the current tunnel_depth.
grid_point ray_coordinates(const vector3& ray);
// The same in two steps: what the ray alone decides (how far along the axis
// the hit lies from the eye, and V), then U at the current tunnel_depth.
struct ray_hit {
    float along;
    int32_t around;
};
ray_hit cast_ray(const vector3& ray);
int32_t along_coordinate(float along);
// Truncation toward zero as the x87 stored it for these coordinates: a value
// that does not fit 32 bits (or is not a number) keeps no low bits, so 0.
int32_t truncate_coordinate(double value);
