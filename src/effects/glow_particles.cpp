// Glow particles.  See glow_particles.h.
#include "effects/glow_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "control/power_on.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pc/runtime.h"

#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

const uint8_t* glow_sprites[largest_glow + 1] = {};
int32_t random_table[random_table_size];
int32_t random_cursor = 0;

namespace {

// Sizes 2..32 side by side: the sum of (2s)^2 bytes.
constexpr int sprite_bytes() {
    int total = 0;
    for (int s = 2; s <= largest_glow; ++s) total += 4 * s * s;
    return total;
}
// Eight bytes more: the vector path reads a row's last glow bytes eight at a time.
uint8_t sprite_storage[sprite_bytes() + 8];

inline uint32_t clamped_channel(uint32_t old_value, uint32_t added) {
    const uint32_t sum = old_value + added;
    return sum > 255 ? 255 : sum;
}
}  // namespace

// The host's time seeds the run-time's generator, as srand(time(NULL)) did.
void fill_random_table() {
    rt_srand(uint32_t(rt_time()));
    for (int i = 0; i < random_table_size; ++i) random_table[i] = rt_rand();
}

int32_t next_random() {
    random_cursor = random_cursor + 1;
    if (random_cursor == random_table_size) random_cursor = 0;
    return random_table[random_cursor];
}

// Intensity falls linearly from 255 at the centre to 0 at 255/256 of the
// size.  Offsets run from -s to s - 1, so row 0 and column 0 lie at the full
// distance and are dark.
void build_glow_sprites() {
    uint8_t* image = sprite_storage;
    for (int s = 2; s <= largest_glow; ++s) {
        const int n = 2 * s;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const float fx = float(i - s) / float(s);
                const float fy = float(j - s) / float(s);
                float d = 256.0f * std::sqrt(fx * fx + fy * fy);
                if (d > 255.0f || d < 0.0f) d = 255.0f;
                image[i + n * j] = uint8_t(int(255.0f - d));
            }
        }
        glow_sprites[s] = image;
        image += n * n;
    }
    glow_sprites[0] = glow_sprites[2];
    glow_sprites[1] = glow_sprites[2];
}

namespace {
// One pixel: each channel plus its share of the glow byte, clamped at 255.
// The top byte is written back 0, as the frame format has it.
inline uint32_t add_glow_pixel(uint32_t pixel, uint32_t g, uint32_t red, uint32_t green,
                               uint32_t blue) {
    const uint32_t r = clamped_channel((pixel >> 16) & 255, (g * red) >> 8);
    const uint32_t gr = clamped_channel((pixel >> 8) & 255, (g * green) >> 8);
    const uint32_t b = clamped_channel(pixel & 255, (g * blue) >> 8);
    return (r << 16) | (gr << 8) | b;
}
}  // namespace

namespace {
// The part of a glow that lies on the screen: sprite columns i0 .. i1 - 1 of
// rows j0 .. j1 - 1, the sprite's top left corner at (left, top).
struct glow_clip {
    const uint8_t* sprite;
    int n;  // the sprite's width and height
    int64_t left;
    int64_t top;
    int i0, i1, j0, j1;
    // Where row j's first drawn pixel and its glow byte lie.
    const uint8_t* glow_row(int j) const { return sprite + n * j + i0; }
    uint32_t* frame_row(uint32_t* frame, int j) const {
        return frame + ((top + j) * frame_width + left + i0);
    }
};

void add_glow_plain(uint32_t* frame, const glow_clip& c, uint32_t red, uint32_t green,
                    uint32_t blue) {
    const int count = c.i1 - c.i0;
    for (int j = c.j0; j < c.j1; ++j) {
        const uint8_t* glow = c.glow_row(j);
        uint32_t* row = c.frame_row(frame, j);
        for (int i = 0; i < count; ++i) row[i] = add_glow_pixel(row[i], glow[i], red, green, blue);
    }
}

// The vector paths take the glow byte g as g << 8 in both 16-bit halves of
// a pixel's lane: the high half of its product with a colour byte is then
// (g * colour) >> 8, as the plain loop has it.  One product gives blue and
// red (the colour word blue | red << 16), another green alone, which moves
// up into the green byte.  The sums are added with unsigned saturation
// (PADDUSB, the MMX instruction such glows were made for), which is the
// clamp at 255; the top byte is cleared as the plain loop writes it.
#if defined(__SSE2__)
struct glow_colour_sse2 {
    __m128i blue_red;
    __m128i green;
    __m128i colour_bits = _mm_set1_epi32(0x00FFFFFF);
    glow_colour_sse2(uint32_t red, uint32_t green_value, uint32_t blue)
        : blue_red(_mm_set1_epi32(int(blue | red << 16))),
          green(_mm_set1_epi32(int(green_value))) {}
    // Four pixels, their glow bytes as g << 8 | g << 24 in each lane.
    void add(uint32_t* target, __m128i g) const {
        const __m128i b_r = _mm_mulhi_epu16(g, blue_red);
        const __m128i gr = _mm_slli_epi32(_mm_mulhi_epu16(g, green), 8);
        __m128i* at = reinterpret_cast<__m128i*>(target);
        const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(at), _mm_or_si128(b_r, gr));
        _mm_storeu_si128(at, _mm_and_si128(sum, colour_bits));
    }
};

void add_glow_sse2(uint32_t* frame, const glow_clip c, uint32_t red, uint32_t green,
                   uint32_t blue) {
    const glow_colour_sse2 colour(red, green, blue);
    const __m128i zero = _mm_setzero_si128();
    const int count = c.i1 - c.i0;
    const uint8_t* glow = c.glow_row(c.j0);
    uint32_t* row = c.frame_row(frame, c.j0);
    for (int j = c.j0; j < c.j1; ++j, glow += c.n, row += frame_width) {
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i g = _mm_unpacklo_epi8(
                zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glow + i)));
            colour.add(row + i, _mm_unpacklo_epi16(g, g));
            colour.add(row + i + 4, _mm_unpackhi_epi16(g, g));
        }
        if (i + 4 <= count) {
            uint32_t four;
            std::memcpy(&four, glow + i, 4);
            const __m128i g = _mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(int(four)));
            colour.add(row + i, _mm_unpacklo_epi16(g, g));
            i += 4;
        }
        for (; i < count; ++i) row[i] = add_glow_pixel(row[i], glow[i], red, green, blue);
    }
}
#endif

#if ZAX_AVX2_CODE
// The colour words of one glow, and the masks of its rows' last step.
struct glow_colour_avx2 {
    __m256i blue_red;
    __m256i green;
    __m256i colour_bits;
    __m256i spread;  // glow bytes 0..3 into the low half's lanes, 4..7 into the high half's
};

// Eight pixels; a row's last, shorter step (whole false) loads and stores
// only the pixels that `mask` selects.  The eight glow bytes are read in
// full: the sprite store is padded for them.
template <bool whole>
ZAX_TARGET_AVX2 inline void add_eight_avx2(const glow_colour_avx2& colour, const uint8_t* glow,
                                           uint32_t* target, __m256i mask) {
    const __m256i bytes =
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(glow)));
    const __m256i g = _mm256_shuffle_epi8(bytes, colour.spread);
    const __m256i b_r = _mm256_mulhi_epu16(g, colour.blue_red);
    const __m256i gr = _mm256_slli_epi32(_mm256_mulhi_epu16(g, colour.green), 8);
    const __m256i add = _mm256_or_si256(b_r, gr);
    int* at = reinterpret_cast<int*>(target);
    if constexpr (whole) {
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i sum = _mm256_and_si256(_mm256_adds_epu8(old, add), colour.colour_bits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), sum);
    } else {
        const __m256i old = _mm256_maskload_epi32(at, mask);
        const __m256i sum = _mm256_and_si256(_mm256_adds_epu8(old, add), colour.colour_bits);
        _mm256_maskstore_epi32(at, mask, sum);
    }
}

ZAX_TARGET_AVX2 void add_glow_avx2(uint32_t* frame, const glow_clip c, uint32_t red, uint32_t green,
                                   uint32_t blue) {
    const glow_colour_avx2 colour{
        _mm256_set1_epi32(int(blue | red << 16)), _mm256_set1_epi32(int(green)),
        _mm256_set1_epi32(0x00FFFFFF),
        _mm256_setr_epi8(-1, 0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4, -1,
                         5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7)};
    const int count = c.i1 - c.i0;
    const int rest = count % 8;
    const int whole = count - rest;
    const __m256i rest_mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const uint8_t* glow = c.glow_row(c.j0);
    uint32_t* row = c.frame_row(frame, c.j0);
    for (int j = c.j0; j < c.j1; ++j, glow += c.n, row += frame_width) {
        for (int i = 0; i < whole; i += 8)
            add_eight_avx2<true>(colour, glow + i, row + i, rest_mask);
        if (rest != 0) add_eight_avx2<false>(colour, glow + whole, row + whole, rest_mask);
    }
}
#endif
}  // namespace

// Adds the glow centred on (x, y), covering columns x - s .. x + s - 1 and
// rows y - s .. y + s - 1.  Column 0 and row 0 of the screen are never
// written, as in the original bounds test (0 < px < 320, 0 < py < 200); the
// loops are clipped to those bounds once, up front.  Each pixel is touched
// once per glow and every contribution is non-negative, so the visiting
// order does not change the picture.
void draw_glow(uint32_t* frame, Particle particle) {
    const int s = particle.size;
    if (s > largest_glow) return;  // no sprite that large: nothing to add
    const int n = 2 * s;
    const int64_t left = int64_t(particle.x) - s;
    const int64_t top = int64_t(particle.y) - s;
    const glow_clip c{glow_sprites[s],
                      n,
                      left,
                      top,
                      int(std::clamp<int64_t>(1 - left, 0, n)),
                      int(std::clamp<int64_t>(frame_width - left, 0, n)),
                      int(std::clamp<int64_t>(1 - top, 0, n)),
                      int(std::clamp<int64_t>(frame_height - top, 0, n))};
    if (c.i0 >= c.i1 || c.j0 >= c.j1) return;
#if ZAX_AVX2_CODE
    if (use_avx2()) return add_glow_avx2(frame, c, particle.red, particle.green, particle.blue);
#endif
#if defined(__SSE2__)
    if (use_sse2()) return add_glow_sse2(frame, c, particle.red, particle.green, particle.blue);
#endif
    add_glow_plain(frame, c, particle.red, particle.green, particle.blue);
}

void add_particle(Particle* pool, const Particle& particle) {
    for (int k = 0; k < pool_size; ++k) {
        if (pool[k].alive == 0) {
            pool[k] = particle;
            return;
        }
    }
}

// Retired only when far off the screen in both directions at once: one
// coordinate in range keeps it alive until it shrinks away.
void move_particle(Particle& record) {
    if (record.alive != 0) {
        record.x += record.vx;
        record.y += record.vy;
    }
    const int32_t margin = 2 * record.size;
    const bool out_x = record.x < -margin || record.x > frame_width + margin;
    const bool out_y = record.y < -margin || record.y > frame_height + margin;
    if (out_x && out_y) record.alive = 0;
}

void step_pool(Particle* pool, bool shrink) {
    for (int k = 0; k < pool_size; ++k) {
        Particle& record = pool[k];
        move_particle(record);
        if (shrink) record.size = uint8_t(record.size - 1);
        if (record.size < 2) record.alive = 0;
    }
}

// A velocity of -2 (half the time), -1 or 1: never 0 or 2.
static int32_t burst_velocity() {
    int32_t v = next_random() % 4 - 2;
    if (v == 0) v = -2;
    return v;
}

void emit_burst(Particle* pool, const Particle& emitter) {
    for (int k = 0; k < 4; ++k) {
        Particle particle{};
        particle.x = emitter.x;
        particle.y = emitter.y;
        particle.red = uint8_t(next_random() % 256);
        particle.green = uint8_t(next_random() % 256);
        particle.blue = uint8_t(next_random() % 256);
        particle.vx = burst_velocity();
        particle.vy = burst_velocity();
        particle.size = 12;
        particle.alive = 1;
        add_particle(pool, particle);
    }
}

void draw_pool(uint32_t* frame, const Particle* pool) {
    for (int k = 0; k < pool_size; ++k)
        if (pool[k].alive != 0) draw_glow(frame, pool[k]);
}

void init_pool(Particle* pool) {
    for (int k = 0; k < pool_size; ++k) pool[k].alive = 0;
}

void glow_particles_power_on() {
    for (const uint8_t*& sprite : glow_sprites) sprite = nullptr;
    std::memset(random_table, 0, sizeof random_table);
    random_cursor = 0;
    std::memset(sprite_storage, 0, sizeof sprite_storage);
}
