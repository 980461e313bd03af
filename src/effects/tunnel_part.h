// The tunnel effect: ray-cast tunnel with two glow emitters, in passes.
//
// The effect keeps its own clock: each pass sets tick_count back to where
// the previous pass stopped, so the rotation, the emitters and the particles
// go on seamlessly however long the other effects ran in between.
#pragma once
#include <cstdint>

#include "effects/glow_particles.h"

// What the passes' frames change, carried from pass to pass.
struct tunnel_part_state {
    Particle emitters[2] = {};
    Particle particle_pools[2][pool_size] = {};  // pool e is fed by emitter e
    int32_t tunnel_clock = 0;                    // the tunnel's own time, as its last frame left it
    int32_t emitter_phase = 0;                   // angle of the emitter circle, 256 to a turn
    int32_t emitter_radius = 0;                  // radius of the circle in pixels; may be negative
    int32_t shrink_toggle = 0;  // flips every frame: particles shrink every other one
    // The pass playing: its length in ticks, the tick it began at and the
    // tick of its last frame.
    int32_t budget = 0;
    int32_t start = 0;
    int32_t last = 0;
};
extern tunnel_part_state tunnel_driver;
extern bool tunnel_ready;  // set by a successful tunnel_part_setup

// The map each pass shows: passes 0..8 their own, any other pass map 0.
const uint32_t* pass_texture(int32_t pass);

// 0 when a tunnel map failed to load: the tunnel must not run then.
int tunnel_part_setup();
// Pass `pass`, `budget` ticks long: the whole pass, frame after frame.
void tunnel_part(int32_t pass, int32_t budget);
// The same in steps, as the show plays it (control/demo_sequence.cpp): the
// pass's entry, false when there is nothing to draw (no maps, no pools),
// then one frame at a time, false after the pass's last.
bool enter_tunnel_part(int32_t pass, int32_t budget);
bool tunnel_part_frame();
