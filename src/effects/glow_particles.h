// Glow particles: soft round glows added into the frame with per-channel
// clamping, fixed pools of particles, and a table of random numbers read
// round and round for their colours and velocities.
#pragma once
#include <cstdint>

// One particle, or one emitter.
struct Particle {
    int32_t x;  // centre of the glow on the 320x200 screen; may lie off it
    int32_t y;
    uint8_t size;   // the glow covers 2*size x 2*size pixels; drawn at 2..32
    uint8_t alive;  // 0: a free record
    uint8_t red;    // multipliers of the glow for each channel
    uint8_t green;
    uint8_t blue;
    int32_t vx;  // pixels per frame
    int32_t vy;
};

inline constexpr int pool_size = 200;
inline constexpr int largest_glow = 32;
inline constexpr int random_table_size = 4096;

// Intensity images 2s x 2s bytes for sizes 2..32, brightest at (s, s);
// entries 0 and 1 point at the size-2 image.
extern const uint8_t* glow_sprites[largest_glow + 1];

extern int32_t random_table[random_table_size];  // each 0..32767
extern int32_t random_cursor;

void fill_random_table();
int32_t next_random();
void build_glow_sprites();

// Adds the glow of a particle of size 2..32 (larger sizes draw nothing).
void draw_glow(uint32_t* frame, Particle particle);
void add_particle(Particle* pool, const Particle& particle);
void move_particle(Particle& record);
void step_pool(Particle* pool, bool shrink);
void emit_burst(Particle* pool, const Particle& emitter);
void draw_pool(uint32_t* frame, const Particle* pool);
void init_pool(Particle* pool);
