// The tunnel part: its own clock from pass to pass, the tunnel_driver.emitters, Esc and
// the budget, the texture of each pass, particles carried across passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/tunnel.h"
#include "effects/tunnel_part.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/show_figure.h"
#include "support/test_machine.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr uint32_t sentinel = 0xFFC0FFEE;  // no texel has a top byte

// Counts the frames that reach the screen.
// Frames traced so far: every tunnel frame moves the camera 32 units on.
int frames_since(float depth) { return int((tunnel.tunnel_depth - depth) / 32.0f); }

class TunnelPart : public ::testing::Test {
  protected:
    std::vector<uint32_t> screen = std::vector<uint32_t>(width * height, sentinel);
    frame_counter shown;

    static void SetUpTestSuite() {
        // The show's maps, opened by their plain names as the show does.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(ZAX_DATA_DIR), 0);
        start_test_machine();
        const far_handler vector = dpmi_get_pm_vector(0x1C);
        const int ready = tunnel_part_setup();
        dpmi_set_pm_vector(0x1C, vector);
        stop_test_machine();
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_EQ(ready, 1) << "the tunnel maps are missing from " ZAX_DATA_DIR;
    }
    void SetUp() override {
        ASSERT_TRUE(tunnel_ready);
        start_presenting_machine(screen.data(), shown);
    }
    void TearDown() override { stop_presenting_machine(); }
};

TEST_F(TunnelPart, FirstFrameHasBothEmittersAtTheCentre) {
    tunnel_driver.emitter_phase = 0;
    tunnel_driver.emitter_radius = 0;
    tunnel_driver.shrink_toggle = 0;
    tunnel_driver.tunnel_clock = 40;
    for (auto& pool : tunnel_driver.particle_pools) init_pool(pool);
    const float depth = tunnel.tunnel_depth;

    tunnel_part(0, 0);  // a budget of 0 still draws one frame

    EXPECT_EQ(frames_since(depth), 1);
    EXPECT_EQ(shown.frames, 1);
    EXPECT_EQ(tunnel_driver.tunnel_clock, 40);
    EXPECT_EQ(tick_count.load(), 41);
    for (const Particle& e : tunnel_driver.emitters) {
        EXPECT_EQ(e.x, 160);
        EXPECT_EQ(e.y, 100);
    }
    // The emitter's own glow: red and green 255 multiply to 254 at its centre.
    EXPECT_GE((screen[100 * width + 160] >> 16) & 255, 254u);
    EXPECT_GE((screen[100 * width + 160] >> 8) & 255, 254u);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), sentinel), 0);
    // Each pool got a burst of four, moved once and not yet shrunk.
    for (auto& pool : tunnel_driver.particle_pools) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pool[k].alive, 1);
            EXPECT_EQ(pool[k].size, 12);
            EXPECT_EQ(pool[k].x, 160 + pool[k].vx);
            EXPECT_EQ(pool[k].y, 100 + pool[k].vy);
        }
        EXPECT_EQ(pool[4].alive, 0);
    }
    // After the frame the phase follows the tick sampled before the wait.
    EXPECT_EQ(tunnel_driver.emitter_phase, 40 >> 1);
    EXPECT_EQ(tunnel_driver.emitter_radius, 80);
}

TEST_F(TunnelPart, EscAtTheStartCopiesTheTextureAndDrawsNothing) {
    struct {
        int32_t pass;
        int map;
    } const cases[] = {{0, 0}, {3, 3}, {8, 8}, {9, 0}, {-1, 0}};
    keyboard_scan_code(scan_escape);
    for (auto c : cases) {
        SCOPED_TRACE(c.pass);
        std::fill(working_texture, working_texture + 65536, sentinel);
        tunnel_driver.tunnel_clock = 777;
        tick_count = 5;
        const float depth = tunnel.tunnel_depth;
        const int32_t phase = tunnel_driver.emitter_phase;

        tunnel_part(c.pass, 1015);

        EXPECT_TRUE(std::equal(working_texture, working_texture + 64000, map_textures[c.map]));
        EXPECT_EQ(std::count(working_texture + 64000, working_texture + 65536, sentinel), 1536);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), sentinel), width * height);
        EXPECT_EQ(frames_since(depth), 0);
        EXPECT_EQ(shown.frames, 0);
        EXPECT_EQ(tunnel_driver.emitter_phase, phase);
        EXPECT_EQ(tunnel_driver.tunnel_clock, 777);
        EXPECT_EQ(tick_count.load(), 777);  // set to the tunnel's clock all the same
    }
}

TEST_F(TunnelPart, PassesKeepTheirOwnClockAndTheirParticles) {
    tunnel_driver.tunnel_clock = 1000;
    float depth = tunnel.tunnel_depth;
    tunnel_part(2, 1015);
    // Frames at ticks 1000 to 2015: the first whose tick is 1015 past the start ends it.
    const std::string pass =
        show_figure("the depth a tunnel pass travels, 1016 frames at tunnel_speed 32");
    EXPECT_EQ(frames_since(depth), 1016) << pass;
    EXPECT_EQ(shown.frames, 1016) << pass;
    EXPECT_EQ(tunnel_driver.tunnel_clock, 2015);
    EXPECT_EQ(tick_count.load(), 2016);
    EXPECT_EQ(tunnel_driver.emitter_phase, 2015 >> 1);
    EXPECT_EQ(tunnel_driver.emitters[0].x + tunnel_driver.emitters[1].x,
              320);  // opposite ends of a diameter
    EXPECT_EQ(tunnel_driver.emitters[0].y + tunnel_driver.emitters[1].y, 200);
    EXPECT_NE(tunnel_driver.emitters[0].x, 160);

    // Other effects run; the clock moves on without the tunnel.
    tick_count = 123456;
    Particle before[2][pool_size];
    std::copy(&tunnel_driver.particle_pools[0][0],
              &tunnel_driver.particle_pools[0][0] + 2 * pool_size, &before[0][0]);
    const int32_t toggle = tunnel_driver.shrink_toggle;
    depth = tunnel.tunnel_depth;
    tunnel_part(3, 0);

    EXPECT_EQ(frames_since(depth), 1);
    EXPECT_EQ(tunnel.tunnel_angle, 2015 >> 2);  // the rotation goes on from the last pass
    EXPECT_EQ(tunnel_driver.tunnel_clock, 2015);
    // Everything alive at the end of the last pass took one more step.
    int carried = 0;
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < pool_size; ++k) {
            const Particle& was = before[e][k];
            const Particle& now = tunnel_driver.particle_pools[e][k];
            if (!was.alive || was.size < 2 + (toggle == 1)) continue;
            ++carried;
            EXPECT_EQ(now.alive, 1);
            EXPECT_EQ(now.x, was.x + was.vx);
            EXPECT_EQ(now.y, was.y + was.vy);
            EXPECT_EQ(now.size, toggle == 1 ? was.size - 1 : was.size);
        }
    EXPECT_GT(carried, 40);
}

}  // namespace
