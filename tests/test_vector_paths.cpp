// The port's vector paths draw exactly what its plain C++ draws: each inner
// loop that has an SSE2 or AVX2 form, on random pictures and at the edges
// (clipped glows, ray centres in the corners, texture walks at every
// angle), at each vector level this processor has against the plain one.
// (Whole frames and the whole program on each path: test_vector_frames.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "effects/dot_spiral.h"
#include "effects/end_scroller.h"
#include "effects/glow_particles.h"
#include "effects/rotozoomer.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "pictures/pixel_ops.h"
#include "support/vector_levels.h"

namespace {

TEST(VectorPaths, TheProcessorOffersWhatTheBuildTargets) {
#if defined(__SSE2__)
    EXPECT_GE(detect_vector_units(), vector_sse2);
#endif
    EXPECT_LE(vector_units, detect_vector_units());
}

TEST(VectorPaths, RotozoomerAtEveryAngle) {
    build_rotation_tables();
    struct texture_case {
        int32_t w, h, zoom;
    };
    // The show's square texture, and a wider one whose rows are no power of two.
    for (texture_case c :
         {texture_case{256, 256, 614}, texture_case{300, 260, 200}, texture_case{256, 256, 100}}) {
        const std::vector<uint32_t> texture = random_words(size_t(c.w * c.h), uint32_t(c.w));
        for (int32_t angle = 0; angle < rotation_steps; angle += 97)
            expect_same_on_every_level(
                std::vector<uint32_t>(pixels),
                [&](uint32_t* frame) {
                    draw_rotozoom(frame, texture.data(), c.w, c.h, c.zoom, angle);
                },
                "rotozoom " + std::to_string(c.w) + " angle " + std::to_string(angle));
    }
}

TEST(VectorPaths, TunnelFillWithWrappingCoordinates) {
    level_guard guard;
    std::vector<uint32_t> texture = random_words(65536, 7, 0x00FFFFFF);
    working_texture = texture.data();
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        // Anything a grid point can hold, steep steps and wraps included; the
        // later rounds are smooth like the real tunnel's.
        for (auto& column : tunnel.tunnel_grid)
            for (grid_point& g : column)
                g = round < 3 ? grid_point{int32_t(random()), int32_t(random())}
                              : grid_point{int32_t(random() % 600), int32_t(random() % 300)};
        expect_same_on_every_level(
            std::vector<uint32_t>(pixels),
            [&](uint32_t* frame) {
                frame_buffer = frame;
                fill_tunnel();
            },
            "tunnel round " + std::to_string(round));
    }
}

TEST(VectorPaths, LightRayBlurBothRoundingsEveryCentre) {
    level_guard guard;
    const std::vector<uint32_t> picture = random_words(pixels, 3, 0x00FFFFFF);
    for (int32_t mmx : {0, 1})
        for (auto [x, y] :
             {std::pair{160, 100}, {0, 0}, {319, 199}, {3, 197}, {318, 1}, {77, 50}}) {
            has_mmx = mmx;
            ray_centre_x = x;
            ray_centre_y = y;
            expect_same_on_every_level(
                picture, [](uint32_t* frame) { light_ray_blur(frame); },
                "blur mmx " + std::to_string(mmx) + " at " + std::to_string(x) + "," +
                    std::to_string(y));
        }
}

// The title's box blur at every radius of its schedule: random pixels (with
// bits in the unused top byte, which must not leak into the sums), white
// (the largest sums, each quotient at its top) and alternating columns (a
// quotient just below an integer at every step), over all rows and a band.
TEST(VectorPaths, TitleBlurEveryRadius) {
    build_reciprocal_table();
    std::vector<uint32_t> stripes(pixels);
    for (int i = 0; i < pixels; ++i) stripes[i] = i % 2 ? 0x00FFFFFF : 0x00010203;
    const struct {
        const char* name;
        std::vector<uint32_t> picture;
    } pictures[] = {{"random", random_words(pixels, 31)},
                    {"white", std::vector<uint32_t>(pixels, 0xFFFFFFFF)},
                    {"stripes", stripes}};
    const std::vector<uint32_t> stale = random_words(pixels, 32);
    for (const auto& picture : pictures)
        for (int32_t radius = 1; radius <= 31; ++radius)
            for (auto [first, end] : {std::pair{0, 200}, {57, 58}, {190, 200}})
                expect_same_on_every_level(
                    stale,
                    [&](uint32_t* frame) {
                        box_blur_rows(frame, picture.picture.data(), radius, first, end);
                    },
                    std::string("title blur ") + picture.name + " radius " +
                        std::to_string(radius) + " rows " + std::to_string(first));
}

// Blurring a picture into another frame is copying it there and blurring.
TEST(VectorPaths, LightRayBlurFromAnotherPicture) {
    level_guard guard;
    const std::vector<uint32_t> picture = random_words(pixels, 21, 0x00FFFFFF);
    const std::vector<uint32_t> stale = random_words(pixels, 22);
    for (int32_t mmx : {0, 1})
        for (auto [x, y] : {std::pair{160, 100}, {0, 199}, {319, 0}, {200, 3}}) {
            has_mmx = mmx;
            ray_centre_x = x;
            ray_centre_y = y;
            std::vector<uint32_t> expected = picture;
            light_ray_blur(expected.data());
            for (int32_t level : levels()) {
                vector_units = level;
                std::vector<uint32_t> frame = stale;
                light_ray_blur_from(frame.data(), picture.data());
                EXPECT_TRUE(frame == expected)
                    << "mmx " << mmx << " at " << x << "," << y << " vector level " << level;
            }
        }
}

TEST(VectorPaths, MaskAndOverlay) {
    level_guard guard;
    const std::vector<uint32_t> picture = random_words(pixels, 5);
    const std::vector<uint32_t> other = random_words(pixels, 6);
    for (int32_t mmx : {0, 1}) {
        has_mmx = mmx;
        expect_same_on_every_level(
            picture,
            [&](uint32_t* frame) {
                subtract_saturated(reinterpret_cast<uint8_t*>(frame),
                                   reinterpret_cast<const uint8_t*>(other.data()), pixels * 4);
            },
            "mask");
    }
    expect_same_on_every_level(
        picture, [&](uint32_t* frame) { add_picture(frame, other.data()); }, "overlay");

    // Both in one pass: what the two give one after the other.
    const std::vector<uint32_t> overlay = random_words(pixels, 8);
    std::vector<uint32_t> expected = picture;
    subtract_saturated(reinterpret_cast<uint8_t*>(expected.data()),
                       reinterpret_cast<const uint8_t*>(other.data()), pixels * 4);
    add_picture(expected.data(), overlay.data());
    for (int32_t level : levels()) {
        vector_units = level;
        std::vector<uint32_t> frame = picture;
        mask_and_overlay(frame.data(), other.data(), overlay.data());
        EXPECT_TRUE(frame == expected) << "mask and overlay at vector level " << level;
    }
}

TEST(VectorPaths, GlowsClippedAtEveryEdge) {
    build_glow_sprites();
    const std::vector<uint32_t> picture = random_words(pixels, 9, 0x00FFFFFF);
    std::mt19937 random(13);
    for (int k = 0; k < 80; ++k) {
        Particle p{};
        p.size = uint8_t(2 + k % 31);
        // Centres inside, across the borders and far off the screen.
        p.x = int32_t(random() % 400) - 40;
        p.y = int32_t(random() % 280) - 40;
        p.red = uint8_t(random()), p.green = uint8_t(random()), p.blue = uint8_t(random());
        p.alive = 1;
        expect_same_on_every_level(
            picture, [&](uint32_t* frame) { draw_glow(frame, p); },
            "glow size " + std::to_string(p.size) + " at " + std::to_string(p.x) + "," +
                std::to_string(p.y));
    }
}

TEST(VectorPaths, SpiralDotsEveryTurnAndZoom) {
    for (int i = 0; i < 360; ++i) {
        spiral_sin[i] = float(std::sin(i * 3.1415927 / 180));
        spiral_cos[i] = float(std::cos(i * 3.1415927 / 180));
    }
    std::mt19937 random(17);
    std::vector<spiral_dot> dots(spiral_dot_count);
    for (spiral_dot& d : dots) {
        // The show's dots lie within 60 of the axis and 300 along it; these
        // go further, through the eye and behind it.
        d.x = int32_t(random() % 241) - 120;
        d.y = int32_t(random() % 241) - 120;
        d.z = int32_t(random() % 1201) - 600;
        d.shape = uint8_t(random() % 4);
    }
    const std::vector<uint32_t> background = random_words(pixels, 19);
    for (int32_t zoom : {2048, 1000, 256, 40})
        for (int k = 0; k < 12; ++k) {
            const int32_t roll = int32_t(random() % 360), tilt = int32_t(random() % 360),
                          spin = int32_t(random() % 360);
            dot_spiral.spiral_zoom = zoom;
            expect_same_on_every_level(
                background,
                [&](uint32_t* frame) { draw_spiral_dots(frame, dots.data(), roll, tilt, spin); },
                "spiral zoom " + std::to_string(zoom) + " turn " + std::to_string(roll) + "," +
                    std::to_string(tilt) + "," + std::to_string(spin));
        }
}

// ---- glows and the tunnel's trace, second pass ----

// Every clipped width of a glow (so every length of a row's last, short
// vector step) on both sides, over pixels with their top byte set and
// channels near white, where the additions saturate.
TEST(VectorPaths, GlowsOfEveryClippedWidthOverBrightPixels) {
    build_glow_sprites();
    std::vector<uint32_t> bright = random_words(pixels, 23);
    for (uint32_t& p : bright) p |= 0x00C0C0C0;
    for (const std::vector<uint32_t>& picture : {bright, random_words(pixels, 29)})
        for (int size : {2, 5, 12, 32})
            for (int cut = 0; cut <= 2 * size; ++cut) {
                Particle p{};
                p.size = uint8_t(size);
                p.red = uint8_t(37 * cut), p.green = 255, p.blue = uint8_t(200 - cut);
                p.alive = 1;
                // `cut` columns hidden past the left edge, then past the right.
                for (int32_t x : {1 + size - cut, 320 + size - cut}) {
                    p.x = x;
                    p.y = 100 + cut % 3 * 90 - 90;
                    expect_same_on_every_level(
                        picture, [&](uint32_t* frame) { draw_glow(frame, p); },
                        "glow size " + std::to_string(size) + " at " + std::to_string(p.x) + "," +
                            std::to_string(p.y));
                }
            }
}

// The traced grid, ray by ray as rotate_xyz, normalize_vector and
// ray_coordinates give it: every turn, both signs, ticks that keep the turn
// and move only the depth, and sine tables rewritten between frames.
TEST(VectorPaths, TunnelTraceMatchesRayByRay) {
    level_guard guard;
    build_sine_tables();
    auto expect_grid_traced = [](const std::string& what) {
        for (int gx = 0; gx < grid_columns; ++gx)
            for (int gy = 0; gy < grid_rows; ++gy) {
                vector3 ray{float(gx * 8 - 159), float(gy * 8 - 99), 32.0f};
                rotate_xyz(ray, tunnel.tunnel_angle, tunnel.tunnel_angle, tunnel.tunnel_angle);
                normalize_vector(ray);
                const grid_point expected = ray_coordinates(ray);
                const grid_point traced = tunnel.tunnel_grid[gx][gy];
                if (traced.u != expected.u || traced.v != expected.v) {
                    ADD_FAILURE() << what << ": grid point " << gx << "," << gy << " traced ("
                                  << traced.u << "," << traced.v << ") not (" << expected.u << ","
                                  << expected.v << ")";
                    return;
                }
            }
    };
    for (int32_t level : levels()) {
        vector_units = level;
        tunnel.tunnel_depth = -2000.0f;  // the hits cross depth 0, where U is mirrored
        for (int32_t tick = -1030; tick < 1030; tick += 3) {
            tick_count = tick;
            trace_tunnel();
            expect_grid_traced("level " + std::to_string(level) + " tick " + std::to_string(tick));
        }
    }
    // Tables changed under the same turn: the rays are traced again.
    tick_count = 40;
    trace_tunnel();
    const float saved_sine = sine_table[10];
    sine_table[10] = 0.5f;
    trace_tunnel();
    expect_grid_traced("a rewritten sine");
    sine_table[10] = saved_sine;
    trace_tunnel();
    expect_grid_traced("the sine restored");
    tick_count = 0;
}

}  // namespace
