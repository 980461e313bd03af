// Glow particles.  See glow_particles.h.
#include "effects/glow_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/vector_units.h"
#include "pc/runtime.h"

#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

const uint8_t* glow_sprites[largest_glow + 1] = {};
int32_t random_table[random_table_size];
int32_t random_cursor = 0;

namespace {
constexpr int width = 320;
constexpr int height = 200;

// Sizes 2..32 side by side: the sum of (2s)^2 bytes.
constexpr int sprite_bytes() {
    int total = 0;
    for (int s = 2; s <= largest_glow; ++s) total += 4 * s * s;
    return total;
}
uint8_t sprite_storage[sprite_bytes()];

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

#if ZAX_AVX2_CODE
// Columns i .. i1 - 1 of one row, eight pixels at a time; returns where it
// stopped.  Each 32-bit lane holds its glow byte twice (g | g << 16), so one
// 16-bit multiply gives blue and red, another green: shifted down by 8 and
// put together they are the three bytes to add with saturation.
ZAX_TARGET_AVX2 int add_glow_row_avx2(uint32_t* row, const uint8_t* glow, int i, int i1,
                                      uint32_t red, uint32_t green, uint32_t blue) {
    const __m256i blue_red = _mm256_set1_epi32(int(blue | red << 16));
    const __m256i green_only = _mm256_set1_epi32(int(green));
    const __m256i colour_bits = _mm256_set1_epi32(0x00FFFFFF);
    for (; i + 8 <= i1; i += 8) {
        const __m256i g =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(glow + i)));
        const __m256i gg = _mm256_or_si256(g, _mm256_slli_epi32(g, 16));
        const __m256i b_r = _mm256_srli_epi16(_mm256_mullo_epi16(gg, blue_red), 8);
        const __m256i gr = _mm256_srli_epi16(_mm256_mullo_epi16(gg, green_only), 8);
        const __m256i add = _mm256_or_si256(b_r, _mm256_slli_epi32(gr, 8));
        __m256i* target = reinterpret_cast<__m256i*>(row + i);
        const __m256i sum = _mm256_adds_epu8(_mm256_loadu_si256(target), add);
        _mm256_storeu_si256(target, _mm256_and_si256(sum, colour_bits));
    }
    return i;
}
#endif

// Adds the glow centred on (x, y), covering columns x - s .. x + s - 1 and
// rows y - s .. y + s - 1.  Column 0 and row 0 of the screen are never
// written, as in the original bounds test (0 < px < 320, 0 < py < 200); the
// loops are clipped to those bounds once, up front.  Each pixel is touched
// once per glow and every contribution is non-negative, so the visiting
// order does not change the picture.
//
// Where the processor has AVX2, eight pixels go at a time, the same way.
// Where it has SSE2, four pixels go at a time: the glow bytes
// times the colour in 16-bit lanes, shifted down by 8, packed to bytes and
// added with unsigned saturation (PADDUSB, the MMX instruction such glows
// were made for); the pixels left over go one by one.
void draw_glow(uint32_t* frame, Particle particle) {
    const int s = particle.size;
    const int n = 2 * s;
    const uint8_t* sprite = glow_sprites[s];
    const int64_t left = int64_t(particle.x) - s;
    const int64_t top = int64_t(particle.y) - s;
    const int i0 = int(std::clamp<int64_t>(1 - left, 0, n));
    const int i1 = int(std::clamp<int64_t>(width - left, 0, n));
    const int j0 = int(std::clamp<int64_t>(1 - top, 0, n));
    const int j1 = int(std::clamp<int64_t>(height - top, 0, n));
    if (i0 >= i1 || j0 >= j1) return;
    const uint32_t red = particle.red;
    const uint32_t green = particle.green;
    const uint32_t blue = particle.blue;
#if defined(__SSE2__)
    // Lanes of one pixel in memory order: blue, green, red, top byte.
    const __m128i colour = _mm_set_epi16(0, short(red), short(green), short(blue), 0, short(red),
                                         short(green), short(blue));
    const __m128i colour_bits = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    const bool sse2 = use_sse2();
#endif
    [[maybe_unused]] const bool avx2 = use_avx2();
    for (int j = j0; j < j1; ++j) {
        const uint8_t* glow = sprite + n * j;
        uint32_t* row = frame + (top + j) * width + left;
        int i = i0;
#if ZAX_AVX2_CODE
        if (avx2) i = add_glow_row_avx2(row, glow, i, i1, red, green, blue);
#endif
#if defined(__SSE2__)
        for (; sse2 && i + 4 <= i1; i += 4) {
            uint32_t four;
            std::memcpy(&four, glow + i, 4);
            const __m128i g16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
            const __m128i g_pairs = _mm_unpacklo_epi16(g16, g16);  // g0 g0 g1 g1 g2 g2 g3 g3
            const __m128i g01 = _mm_unpacklo_epi32(g_pairs, g_pairs);
            const __m128i g23 = _mm_unpackhi_epi32(g_pairs, g_pairs);
            const __m128i add01 = _mm_srli_epi16(_mm_mullo_epi16(g01, colour), 8);
            const __m128i add23 = _mm_srli_epi16(_mm_mullo_epi16(g23, colour), 8);
            __m128i* target = reinterpret_cast<__m128i*>(row + i);
            const __m128i sum =
                _mm_adds_epu8(_mm_loadu_si128(target), _mm_packus_epi16(add01, add23));
            _mm_storeu_si128(target, _mm_and_si128(sum, colour_bits));
        }
#endif
        for (; i < i1; ++i) row[i] = add_glow_pixel(row[i], glow[i], red, green, blue);
    }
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
    const bool out_x = record.x < -margin || record.x > width + margin;
    const bool out_y = record.y < -margin || record.y > height + margin;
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
