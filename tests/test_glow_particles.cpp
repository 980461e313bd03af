// Glow particles: the sprites, the clamped and clipped glow, the pools and
// the random table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "effects/glow_particles.h"
#include "pc/host/runtime.h"
#include "pc/internal/devices.h"
#include "pc/runtime.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

struct sprites_built {
    sprites_built() { build_glow_sprites(); }
};
const sprites_built sprites;

TEST(GlowSprites, ShapeOfTheSmallestAndTheLargest) {
    const uint8_t size_two[4][4] = {
        {0, 0, 0, 0}, {0, 73, 127, 73}, {0, 127, 255, 127}, {0, 73, 127, 73}};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(glow_sprites[2][i + 4 * j], size_two[j][i]) << i << "," << j;
    EXPECT_EQ(glow_sprites[0], glow_sprites[2]);
    EXPECT_EQ(glow_sprites[1], glow_sprites[2]);

    for (int s = 2; s <= largest_glow; ++s) {
        const int n = 2 * s;
        EXPECT_EQ(glow_sprites[s][s + n * s], 255) << s;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(glow_sprites[s][k], 0) << s;      // row 0
            EXPECT_EQ(glow_sprites[s][n * k], 0) << s;  // column 0
        }
    }
    const uint8_t* big = glow_sprites[32];
    EXPECT_EQ(big[31 + 64 * 32], 247);
    EXPECT_EQ(big[33 + 64 * 32], 247);
}

// The glow as first written: every sprite byte, each pixel tested against
// the screen on its own.
void reference_glow(std::vector<uint32_t>& frame, const Particle& p) {
    const int s = p.size;
    const int n = 2 * s;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const uint32_t g = glow_sprites[s][i + n * j];
            const int64_t px = int64_t(p.x) + i - s;
            const int64_t py = int64_t(p.y) + j - s;
            if (!(px > 0 && px < width && py > 0 && py < height)) continue;
            uint32_t& pixel = frame[size_t(py * width + px)];
            uint32_t out = 0;
            const uint32_t colour[3] = {p.blue, p.green, p.red};
            for (int c = 0; c < 3; ++c) {
                uint32_t v = ((pixel >> (8 * c)) & 255) + ((g * colour[c]) >> 8);
                out |= (v > 255 ? 255 : v) << (8 * c);
            }
            pixel = out;
        }
}

Particle glow_at(int32_t x, int32_t y, int size, uint8_t r, uint8_t g, uint8_t b) {
    Particle p{};
    p.x = x;
    p.y = y;
    p.size = uint8_t(size);
    p.alive = 1;
    p.red = r;
    p.green = g;
    p.blue = b;
    return p;
}

TEST(DrawGlow, AddsClampedAndClipsToTheScreen) {
    std::mt19937 rng(3);
    // Guard words after the frame catch a write past its end.
    std::vector<uint32_t> frame(width * height + 64);
    for (uint32_t& v : frame) v = rng() & 0x00FFFFFF;
    const std::vector<uint32_t> guard(frame.end() - 64, frame.end());

    const Particle cases[] = {
        glow_at(160, 100, 12, 200, 120, 40),
        glow_at(0, 0, 32, 255, 255, 255),
        glow_at(319, 199, 32, 255, 10, 128),
        glow_at(-31, 100, 32, 90, 255, 0),
        glow_at(160, 231, 32, 255, 255, 255),
        glow_at(2, 2, 2, 255, 255, 255),
        glow_at(INT32_MAX, INT32_MIN, 32, 255, 255, 255),
        glow_at(-32, -32, 32, 255, 255, 255),
    };
    for (const Particle& p : cases) {
        SCOPED_TRACE(testing::Message()
                     << "glow at " << p.x << "," << p.y << " size " << int(p.size));
        std::vector<uint32_t> expected(frame.begin(), frame.end() - 64);
        reference_glow(expected, p);
        draw_glow(frame.data(), p);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin()));
    }
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), frame.end() - 64));
}

TEST(DrawGlow, ChannelArithmeticAndTheUntouchedEdge) {
    std::vector<uint32_t> frame(width * height, 0xFF000000);
    frame[100 * width + 100] = 0xFF00FA00;  // green at 250
    draw_glow(frame.data(), glow_at(100, 100, 2, 255, 11, 10));
    // Centre byte 255: red gets 254 (not 255), green 250 + 10 clamps at 255,
    // blue 9; the top byte comes back 0.
    EXPECT_EQ(frame[100 * width + 100], 0x00FEFF09u);

    // Centred on (0, 0): column 0 and row 0 keep their pixels.
    std::vector<uint32_t> black(width * height, 0);
    draw_glow(black.data(), glow_at(0, 0, 32, 255, 255, 255));
    for (int k = 0; k < width; ++k) EXPECT_EQ(black[size_t(k)], 0u) << k;
    for (int k = 0; k < height; ++k) EXPECT_EQ(black[size_t(k * width)], 0u) << k;
    EXPECT_NE(black[width + 1], 0u);

    // Sizes past the largest sprite have no image to add: the frame is kept.
    for (int size : {33, 255}) {
        std::vector<uint32_t> kept(width * height, 0x00102030);
        draw_glow(kept.data(), glow_at(160, 100, size, 255, 255, 255));
        EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](uint32_t v) {
            return v == 0x00102030;
        })) << size;
    }
}

TEST(Particles, RetiredOnlyWhenFarOffInBothDirections) {
    struct {
        int32_t x, y, vx, vy;
        uint8_t alive;
        int32_t end_x, end_y;
        uint8_t end_alive;
    } const cases[] = {
        {-100, 100, -2, 1, 1, -102, 101, 1},  // off to the left, row on screen: kept
        {160, 400, 1, 1, 1, 161, 401, 1},     // off below, column on screen: kept
        {-23, -23, -1, -1, 1, -24, -24, 1},   // -2s is still inside
        {-24, -24, -1, -1, 1, -25, -25, 0},   // one past it in both
        {343, 223, 1, 1, 1, 344, 224, 1},     // 320 + 2s, 200 + 2s inside
        {344, 224, 1, 1, 1, 345, 225, 0},
        {400, 300, 1, 1, 0, 400, 300, 0},  // a free record does not move
    };
    for (auto c : cases) {
        Particle p = glow_at(c.x, c.y, 12, 1, 1, 1);
        p.vx = c.vx;
        p.vy = c.vy;
        p.alive = c.alive;
        move_particle(p);
        EXPECT_EQ(p.x, c.end_x);
        EXPECT_EQ(p.y, c.end_y);
        EXPECT_EQ(p.alive, c.end_alive) << c.x << "," << c.y;
    }
}

TEST(Particles, PoolsSpawnIntoTheFirstFreeRecordAndShrinkAway) {
    std::vector<Particle> pool(pool_size);
    init_pool(pool.data());
    for (Particle& p : pool) p = glow_at(10, 10, 5, 1, 2, 3);  // all live
    const std::vector<Particle> full = pool;
    add_particle(pool.data(), glow_at(99, 99, 12, 9, 9, 9));
    EXPECT_EQ(std::memcmp(pool.data(), full.data(), sizeof(Particle) * pool_size), 0);

    pool[7].alive = 0;
    pool[9].alive = 0;
    add_particle(pool.data(), glow_at(99, 98, 12, 9, 9, 9));
    EXPECT_EQ(pool[7].x, 99);
    EXPECT_EQ(pool[7].alive, 1);
    EXPECT_EQ(pool[9].alive, 0);

    // A fresh particle of size 12 on a frame that shrinks every other time
    // dies at the 11th shrink, when its size drops below 2.
    init_pool(pool.data());
    for (Particle& p : pool) p.size = 0;
    pool[0] = glow_at(160, 100, 12, 1, 1, 1);
    pool[0].vx = 1;
    int shrinks = 0;
    for (int frame = 0; pool[0].alive; ++frame) {
        const bool shrink = frame % 2 == 1;
        step_pool(pool.data(), shrink);
        shrinks += shrink;
        ASSERT_LT(frame, 100);
    }
    EXPECT_EQ(shrinks, 11);
    EXPECT_EQ(pool[0].size, 1);
    EXPECT_EQ(pool[0].x, 160 + 22);
    EXPECT_EQ(pool[1].size, 255 - 10);  // free records' sizes wrap, to no effect
    EXPECT_EQ(pool[1].alive, 0);
}

TEST(RandomTable, CursorWrapsAfterTheLastEntry) {
    // Filled with the run-time's numbers: all of rand()'s range, hardly a repeat.
    rt_power_on();
    fill_random_table();
    std::set<int32_t> values;
    for (int i = 0; i < random_table_size; ++i) {
        ASSERT_GE(random_table[i], 0);
        ASSERT_LE(random_table[i], 32767);
        values.insert(random_table[i]);
    }
    EXPECT_GT(values.size(), size_t(random_table_size) * 3 / 4);
    for (int i = 0; i < random_table_size; ++i) random_table[i] = i;
    random_cursor = 0;
    EXPECT_EQ(next_random(), 1);
    for (int k = 2; k < random_table_size - 1; ++k) next_random();  // calls 2..4094
    EXPECT_EQ(next_random(), 4095);                                 // the 4095th call
    EXPECT_EQ(next_random(), 0);                                    // the 4096th
    EXPECT_EQ(next_random(), 1);
}

TEST(RandomTable, BurstsTakeTwentyNumbersAndNeverStandStill) {
    // Per particle: red, green, blue, vx, vy.  A remainder mod 4 of 0, 1, 2
    // or 3 gives a velocity of -2, -1, -2 (0 is not allowed) or 1.
    const int32_t values[20] = {300, 301, 302, 4,     5,      //
                                6,   7,   8,   32766, 32767,  //
                                10,  11,  12,  13,    14,     //
                                255, 256, 511, 3,     7};
    for (int k = 0; k < 20; ++k) random_table[k + 1] = values[k];
    random_cursor = 0;
    std::vector<Particle> pool(pool_size);
    init_pool(pool.data());
    Particle emitter = glow_at(50, 60, 32, 255, 255, 7);
    emit_burst(pool.data(), emitter);
    EXPECT_EQ(random_cursor, 20);

    struct {
        uint8_t red, green, blue;
        int32_t vx, vy;
    } const expected[4] = {
        {44, 45, 46, -2, -1},  // 4 % 4 = 0 -> -2; 5 % 4 = 1 -> -1
        {6, 7, 8, -2, 1},      // 32766 % 4 = 2 -> 0 -> -2; 32767 % 4 = 3 -> 1
        {10, 11, 12, -1, -2},  // 13 % 4 = 1; 14 % 4 = 2 -> -2
        {255, 0, 255, 1, 1},   // 3 % 4 = 3; 7 % 4 = 3
    };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Particle& p = pool[size_t(k)];
        EXPECT_EQ(p.x, 50);
        EXPECT_EQ(p.y, 60);
        EXPECT_EQ(p.size, 12);
        EXPECT_EQ(p.alive, 1);
        EXPECT_EQ(p.red, expected[k].red);
        EXPECT_EQ(p.green, expected[k].green);
        EXPECT_EQ(p.blue, expected[k].blue);
        EXPECT_EQ(p.vx, expected[k].vx);
        EXPECT_EQ(p.vy, expected[k].vy);
    }
    EXPECT_EQ(pool[4].alive, 0);
}

}  // namespace
