// The tunnel effect.  See tunnel_part.h.
#include "effects/tunnel_part.h"

#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/tunnel.h"
#include "pc/machine.h"

Particle emitters[2];
Particle particle_pools[2][pool_size];
int32_t tunnel_clock = 0;
int32_t emitter_phase = 0;
int32_t emitter_radius = 0;
int32_t shrink_toggle = 0;
bool tunnel_ready = false;
// The pass's loop: the tick it began at and the tick of its last frame.
int32_t tunnel_start = 0;
int32_t tunnel_last = 0;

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
        init_pool(particle_pools[e]);
        emitters[e].size = 32;
        emitters[e].red = 255;
        emitters[e].green = 255;
        emitters[e].blue = uint8_t(next_random() % 256);
    }
    tunnel_clock = tick_count;
    tunnel_ready = true;
    return 1;
}

void tunnel_part(int32_t pass, int32_t budget) {
    if (!tunnel_ready) return;  // no maps, no pools: nothing to draw
    if (!resuming_keyframe()) {
        tick_count = tunnel_clock;
        tunnel_start = tick_count;
        std::memcpy(working_texture, pass_texture(pass), copied_pixels * sizeof(uint32_t));
        tunnel_last = tunnel_start;
    }
    for (;;) {
        keyframe_point();
        if (escape_pressed()) break;
        shrink_toggle = 1 - shrink_toggle;
        // The camera and the particles move on every frame; the pixels are
        // drawn afresh each time, so only for a frame someone will see.
        const bool seen = video_frame_will_be_seen();
        move_tunnel_camera();
        if (seen) {
            trace_tunnel_grid();
            fill_tunnel();
        }

        // The two emitters at opposite ends of a diameter about (160, 100).
        const uint32_t index = angle_index(emitter_phase);
        const int32_t dx = int32_t(sine_table[index] * float(emitter_radius));
        const int32_t dy = int32_t(cosine_table[index] * float(emitter_radius));
        emitters[0].x = 160 + dx;
        emitters[0].y = 100 + dy;
        emitters[1].x = 160 - dx;
        emitters[1].y = 100 - dy;
        for (int e = 0; e < 2; ++e) {
            emit_burst(particle_pools[e], emitters[e]);
            step_pool(particle_pools[e], shrink_toggle == 0);
            if (!seen) continue;
            draw_glow(frame_buffer, emitters[e]);
            draw_pool(frame_buffer, particle_pools[e]);
        }

        tunnel_last = tick_count;
        wait_next_tick(tunnel_last);
        present_frame();

        // The radius swings at a quarter of the rate of the phase, using the
        // phase of the frame just drawn: entry (|phase| >> 2) mod 256, and
        // |phase| >> 2 is |phase / 4| with C++'s truncating division.
        emitter_radius = int32_t(cosine_table[angle_index(emitter_phase / 4)] * 80.0);
        emitter_phase = tunnel_last >> 1;
        if (ticks_between(tunnel_start, tunnel_last) >= budget) break;
    }
    tunnel_clock = tunnel_last;
}

void tunnel_part_power_on() {
    std::memset(emitters, 0, sizeof emitters);
    std::memset(particle_pools, 0, sizeof particle_pools);
    tunnel_clock = 0;
    emitter_phase = 0;
    emitter_radius = 0;
    shrink_toggle = 0;
    tunnel_ready = false;
    tunnel_start = tunnel_last = 0;
    keep_in_keyframes(emitters);
    keep_in_keyframes(particle_pools);
    keep_in_keyframes(tunnel_clock);
    keep_in_keyframes(emitter_phase);
    keep_in_keyframes(emitter_radius);
    keep_in_keyframes(shrink_toggle);
    keep_in_keyframes(tunnel_start);
    keep_in_keyframes(tunnel_last);
}
