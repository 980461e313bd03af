// The tunnel effect: ray-cast tunnel with two glow emitters, in passes.
//
// The effect keeps its own clock: each pass sets tick_count back to where
// the previous pass stopped, so the rotation, the emitters and the particles
// go on seamlessly however long the other effects ran in between.
#pragma once
#include <cstdint>

#include "effects/glow_particles.h"

extern Particle emitters[2];
extern Particle particle_pools[2][pool_size];  // pool e is fed by emitter e
extern int32_t tunnel_clock;                   // the tunnel's own time, carried from pass to pass
extern int32_t emitter_phase;                  // angle of the emitter circle, 256 to a turn
extern int32_t emitter_radius;                 // radius of the circle in pixels; may be negative
extern int32_t shrink_toggle;  // flips every frame: particles shrink every other one
extern bool tunnel_ready;      // set by a successful tunnel_part_setup

// The map each pass shows: passes 0..8 their own, any other pass map 0.
const uint32_t* pass_texture(int32_t pass);

// 0 when a tunnel map failed to load: the tunnel must not run then.
int tunnel_part_setup();
void tunnel_part(int32_t pass, int32_t budget);
