// The tunnel effect.  See tunnel_part.h.
#include "effects/tunnel_part.h"

#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/tunnel.h"

tunnel_part_state tunnel_driver;
bool tunnel_ready = false;

namespace {
constexpr int copied_pixels = 64000;  // rows 0..249: the tunnel reads rows 0..128 only
}

const uint32_t* pass_texture(int32_t pass) {
    if (pass < 0 || pass >= tunnel_map_count) pass = 0;
    return map_textures[pass];
}

int tunnel_part_setup() {
    fill_random_table();
    build_glow_sprites();
    if (!tunnel_setup()) return 0;
    for (int e = 0; e < 2; ++e) {
        init_pool(tunnel_driver.particle_pools[e]);
        Particle& emitter = tunnel_driver.emitters[e];
        emitter.size = 32;
        emitter.red = 255;
        emitter.green = 255;
        emitter.blue = uint8_t(next_random() % 256);
    }
    tunnel_driver.tunnel_clock = tick_count;
    tunnel_ready = true;
    return 1;
}

void tunnel_part(int32_t pass, int32_t budget) {
    if (!enter_tunnel_part(pass, budget)) return;
    while (tunnel_part_frame()) {}
}

bool enter_tunnel_part(int32_t pass, int32_t budget) {
    if (!tunnel_ready) return false;
    tick_count = tunnel_driver.tunnel_clock;
    tunnel_driver.budget = budget;
    tunnel_driver.start = tunnel_driver.last = tick_count;
    std::memcpy(working_texture, pass_texture(pass), copied_pixels * sizeof(uint32_t));
    return true;
}

bool tunnel_part_frame() {
    tunnel_part_state& d = tunnel_driver;
    if (escape_pressed()) return false;
    d.shrink_toggle = 1 - d.shrink_toggle;
    // The camera and the particles move on every frame; the pixels are
    // drawn afresh each time, so only for a frame someone will see.
    const bool seen = video_frame_will_be_seen();
    move_tunnel_camera();
    if (seen) {
        trace_tunnel_grid();
        fill_tunnel();
    }

    // The two emitters at opposite ends of a diameter about (160, 100).
    const uint32_t index = angle_index(d.emitter_phase);
    const int32_t dx = int32_t(sine_table[index] * float(d.emitter_radius));
    const int32_t dy = int32_t(cosine_table[index] * float(d.emitter_radius));
    d.emitters[0].x = 160 + dx;
    d.emitters[0].y = 100 + dy;
    d.emitters[1].x = 160 - dx;
    d.emitters[1].y = 100 - dy;
    for (int e = 0; e < 2; ++e) {
        emit_burst(d.particle_pools[e], d.emitters[e]);
        step_pool(d.particle_pools[e], d.shrink_toggle == 0);
        if (!seen) continue;
        draw_glow(frame_buffer, d.emitters[e]);
        draw_pool(frame_buffer, d.particle_pools[e]);
    }

    d.last = d.tunnel_clock = tick_count;
    wait_next_tick(d.last);
    present_frame();

    // The radius swings at a quarter of the rate of the phase, using the
    // phase of the frame just drawn: entry (|phase| >> 2) mod 256, and
    // |phase| >> 2 is |phase / 4| with C++'s truncating division.
    d.emitter_radius = int32_t(cosine_table[angle_index(d.emitter_phase / 4)] * 80.0);
    d.emitter_phase = d.last >> 1;
    return ticks_between(d.start, d.last) < d.budget;
}

void tunnel_part_power_on() {
    power_on(tunnel_driver);
    tunnel_ready = false;
}
