// The ray-cast tunnel: tables, rotations, the special rays, the 16.16 block
// fill and the set-up with its maps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/tunnel.h"
#include "pc/machine.h"
#include "pictures/picture_files.h"
#include "support/show_figure.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

struct tables_built {
    tables_built() { build_sine_tables(); }
};
const tables_built tables;

TEST(TunnelTables, TurnIsBuiltFromTheConstantNotPi) {
    // 128 steps are 3.14159 radians: just short of half a turn, so the sine
    // there is about +2.65e-6 rather than the ~0 that pi would give.
    EXPECT_GT(sine_table[128], 2.6e-6f);
    EXPECT_LT(sine_table[128], 2.7e-6f);
    EXPECT_EQ(sine_table[0], 0.0f);
    EXPECT_EQ(cosine_table[0], 1.0f);
    EXPECT_EQ(cosine_table[200], float(std::cos(200 * 3.14159 * 0.0078125)));

    // |a| mod 256: negative angles read their absolute value's entry.
    struct {
        int32_t angle;
        uint32_t index;
    } const cases[] = {{3, 3},   {-3, 3},          {259, 3},       {-259, 3},
                       {256, 0}, {INT32_MAX, 255}, {INT32_MIN, 0}, {INT32_MIN + 1, 255}};
    for (auto c : cases) EXPECT_EQ(angle_index(c.angle), c.index) << c.angle;
}

void expect_vector(const vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

TEST(TunnelVectors, RotationsTurnTheWayTheyShould) {
    // A quarter turn (64 steps) about each axis in turn.
    vector3 v{0, 1, 0};
    rotate_xyz(v, 64, 0, 0);  // about x: y goes to z
    expect_vector(v, 0, 0, 1);
    v = {0, 0, 1};
    rotate_xyz(v, 0, 64, 0);  // about y: z goes to x
    expect_vector(v, 1, 0, 0);
    v = {1, 0, 0};
    rotate_xyz(v, 0, 0, 64);  // about z, the other way round: x goes to -y
    expect_vector(v, 0, -1, 0);
    // A negative angle reads the table at its absolute value: same turn.
    vector3 w{0.3f, -0.5f, 0.8f};
    v = w;
    rotate_xyz(v, 40, 90, 200);
    rotate_xyz(w, -40, -90, -200);
    EXPECT_EQ(v.x, w.x);
    EXPECT_EQ(v.y, w.y);
    EXPECT_EQ(v.z, w.z);

    v = {3, 4, 0};
    normalize_vector(v);
    expect_vector(v, 0.6f, 0.8f, 0);
    v = {0, -0.0f, 0};
    normalize_vector(v);  // left alone rather than divided by zero
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(TunnelRays, SpecialRaysGetTheirCoordinates) {
    struct {
        const char* what;
        vector3 ray;
        float depth;
        int32_t u, v;
    } const cases[] = {
        {"along the axis: no hit, t = 0", {0, 0, 1}, 1000, 300, 0},
        {"along the axis, backwards", {0, 0, -1}, -1000, 300, 0},
        {"hy = 0: the quotient is infinite", {1, 0, 0}, 1000, 300, 128},
        {"hy = 0 from the other side", {-1, 0, 0}, 1000, 300, 128},
        {"hx = 0", {0, 1, 0}, 1000, 300, 0},
        {"u too large for 32 bits", {1e-20f, 0, 1}, 0, 0, 128},
        {"depth behind the eye (hz < 0)", {0.48f, 0.64f, 0.6f}, 0, 28, 52},
        {"mirror of it (hz > 0)", {0.48f, 0.64f, -0.6f}, 0, 28, 52},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        tunnel.tunnel_depth = c.depth;
        const grid_point p = ray_coordinates(c.ray);
        EXPECT_EQ(p.u, c.u);
        EXPECT_EQ(p.v, c.v);
    }
    EXPECT_EQ(truncate_coordinate(2147483647.9), INT32_MAX);
    EXPECT_EQ(truncate_coordinate(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncate_coordinate(2147483648.0), 0);
    EXPECT_EQ(truncate_coordinate(-1e30), 0);
    EXPECT_EQ(truncate_coordinate(-7.9), -7);
}

TEST(TunnelTrace, FirstFrameAdvancesBeforeItTraces) {
    tick_count = 3;  // angle 3 >> 2 = 0: the rays are not turned
    tunnel.tunnel_depth = 0;
    trace_tunnel();
    EXPECT_EQ(tunnel.tunnel_angle, 0);
    const std::string speed =
        show_figure("the tunnel's speed (tunnel_speed, depth a frame) and its rays");
    EXPECT_EQ(tunnel.tunnel_depth, 32.0f) << speed;
    // Grid point (160, 96): ray (1, -3, 32) from the eye at (159, 99).
    EXPECT_EQ(tunnel.tunnel_grid[20][12].u, 378) << speed;
    EXPECT_EQ(tunnel.tunnel_grid[20][12].v, 26) << speed;
    trace_tunnel();
    EXPECT_EQ(tunnel.tunnel_depth, 64.0f) << speed;

    tick_count = -5;
    trace_tunnel();
    EXPECT_EQ(tunnel.tunnel_angle, -2);  // an arithmetic shift
    tick_count = 0;
}

// A texture whose texel (row, column) tells where it was read.
class TunnelFill : public ::testing::Test {
  protected:
    std::vector<uint32_t> texture = std::vector<uint32_t>(65536);
    std::vector<uint32_t> screen = std::vector<uint32_t>(width * height, 0xDEADBEEF);
    void SetUp() override {
        for (uint32_t i = 0; i < 65536; ++i) texture[i] = i;
        working_texture = texture.data();
        frame_buffer = screen.data();
    }
    void TearDown() override {
        working_texture = nullptr;
        frame_buffer = nullptr;
    }
    // Texel read at screen pixel (x, y).
    uint32_t row_at(int x, int y) const { return screen[size_t(y * width + x)] >> 8; }
    uint32_t column_at(int x, int y) const { return screen[size_t(y * width + x)] & 255; }
};

TEST_F(TunnelFill, InterpolatesEachBlockFromItsCorners) {
    // U = x along the screen, V = y / 2 down it: one texel a pixel across,
    // half a texel a pixel down.
    for (int gx = 0; gx < grid_columns; ++gx)
        for (int gy = 0; gy < grid_rows; ++gy) tunnel.tunnel_grid[gx][gy] = {gx * 8, gy * 4};
    fill_tunnel();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(column_at(x, y), uint32_t(x & 255)) << x << "," << y;
            ASSERT_EQ(row_at(x, y), uint32_t(y / 2)) << x << "," << y;
        }
}

TEST_F(TunnelFill, WrapsCoordinatesAndCrossesJumpsStraight) {
    // U near the top of the 32-bit range (only its low 16 bits count) and a
    // jump of 200 texels between neighbouring grid columns.
    for (int gx = 0; gx < grid_columns; ++gx)
        for (int gy = 0; gy < grid_rows; ++gy)
            tunnel.tunnel_grid[gx][gy] = {int32_t(uint32_t(gx * 200) + 0x7FFFFF00u), INT32_MIN + 5};
    fill_tunnel();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(column_at(x, y), uint32_t((x / 8 * 200 + x % 8 * 25) & 255)) << x;
            ASSERT_EQ(row_at(x, y), 5u);
        }
    // Corners falling from 0 to -1 texel: steps round toward zero, the
    // coordinate toward minus infinity.
    for (int gx = 0; gx < grid_columns; ++gx)
        for (int gy = 0; gy < grid_rows; ++gy) tunnel.tunnel_grid[gx][gy] = {-(gx & 1), 0};
    fill_tunnel();
    EXPECT_EQ(column_at(0, 0), 0u);
    for (int x = 1; x < 8; ++x) EXPECT_EQ(column_at(x, 0), 255u) << x;
    EXPECT_EQ(column_at(8, 0), 255u);  // the next block starts at its own corner
}

// Set-up against maps in a folder of our own.
class TunnelSetup : public ::testing::Test {
  protected:
    std::string folder;
    std::string previous;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        char name[] = "/tmp/tunnel-maps-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_EQ(chdir(name), 0);
    }
    void TearDown() override {
        for (int m = 0; m < tunnel_map_count; ++m) std::remove(tunnel_map_names[m]);
        EXPECT_EQ(chdir(previous.c_str()), 0);
        rmdir(folder.c_str());
    }
    // Map m: every byte m + 1, so it loads as pixels 0x00kkkkkk, k = m + 1.
    static void write_map(int m) {
        std::vector<unsigned char> bytes(196608, static_cast<unsigned char>(m + 1));
        std::FILE* f = std::fopen(tunnel_map_names[m], "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    static uint32_t map_pixel(int m) { return uint32_t(m + 1) * 0x010101u; }
};

TEST_F(TunnelSetup, StopsAtTheFirstMissingMap) {
    for (int m = 0; m < 4; ++m) write_map(m);
    const far_handler before = dpmi_get_pm_vector(0x1C);
    EXPECT_EQ(tunnel_setup(), 0);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(map_textures[m][65535], map_pixel(m));

    // Maps after the gap are not even tried, nor is anything after the maps.
    write_map(5);
    for (int m = 4; m < tunnel_map_count; ++m)
        std::fill(map_textures[m], map_textures[m] + 65536, 0xABCDEFu);
    tunnel.tunnel_depth = 77;
    EXPECT_EQ(tunnel_setup(), 0);
    for (int m = 4; m < tunnel_map_count; ++m) EXPECT_EQ(map_textures[m][0], 0xABCDEFu) << m;
    EXPECT_EQ(tunnel.tunnel_depth, 77.0f);
    EXPECT_EQ(dpmi_get_pm_vector(0x1C).offset, before.offset);

    for (int m = 4; m < tunnel_map_count; ++m) write_map(m);
    EXPECT_EQ(tunnel_setup(), 1);
    for (int m = 0; m < tunnel_map_count; ++m) EXPECT_EQ(map_textures[m][1234], map_pixel(m));
    EXPECT_EQ(tunnel.tunnel_depth, 0.0f);
    EXPECT_EQ(dpmi_get_pm_vector(0x1C).offset, &tick_hook);
    dpmi_set_pm_vector(0x1C, before);
}

}  // namespace
