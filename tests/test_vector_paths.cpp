// The port's vector paths draw exactly what its plain C++ draws: each inner
// loop that has an SSE2 or AVX2 form, on random pictures and at the edges
// (clipped glows, ray centres in the corners, texture walks at every
// angle), then a shortened run of the program under each path forced from
// the environment.
//
// One file (over 400 lines): every case goes through the same helpers, which
// run a drawing at each vector level this processor has against the plain one
// and put the level back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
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
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int pixels = 320 * 200;

std::vector<uint32_t> random_words(size_t count, uint32_t seed, uint32_t mask = 0xFFFFFFFF) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words) w = random() & mask;
    return words;
}

// Every level this processor can run, the plain one first.
std::vector<int32_t> levels() {
    std::vector<int32_t> found;
    for (int32_t level = vector_none; level <= detect_vector_units(); ++level)
        found.push_back(level);
    return found;
}

struct level_guard {
    int32_t saved_units = vector_units;
    int32_t saved_mmx = has_mmx;
    uint32_t* saved_frame = frame_buffer;
    ~level_guard() {
        vector_units = saved_units;
        has_mmx = saved_mmx;
        frame_buffer = saved_frame;
    }
};

// Runs `draw` into a copy of `start` at every level; each must match the plain one.
void expect_same_on_every_level(const std::vector<uint32_t>& start,
                                const std::function<void(uint32_t*)>& draw,
                                const std::string& what) {
    level_guard guard;
    std::vector<uint32_t> plain;
    for (int32_t level : levels()) {
        vector_units = level;
        std::vector<uint32_t> frame = start;
        draw(frame.data());
        if (level == vector_none)
            plain = frame;
        else
            EXPECT_TRUE(frame == plain) << what << " differs at vector level " << level;
    }
}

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

// ---- the whole program, each path forced from the environment ----

// The frame log of a short run: the title for 150 ticks, then the end
// scroller (the light-ray blur over a moving picture) for 300.
std::string short_run_log(const std::string& environment) {
    const fs::path dir = fs::temp_directory_path() / ("zax-paths-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "frames.txt";
    const std::string command = "echo 0 | " + environment + " '" + ZAX_BINARY_DIR +
                                "/zaxamator' --headless --virtual-clock --data '" ZAX_DATA_DIR
                                "' --keys esc@150,esc@450 --frame-log '" +
                                log.string() + "' > /dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 51) << environment;
    std::string text = slurp(log);
    fs::remove_all(dir);
    return text;
}

TEST(VectorPaths, ShortRunGivesTheSameFrameLogOnEveryPath) {
    const std::string with_mmx = short_run_log("");
    EXPECT_GT(std::count(with_mmx.begin(), with_mmx.end(), '\n'), 400);
    EXPECT_EQ(short_run_log("ZAX_SIMD=sse2"), with_mmx);
    EXPECT_EQ(short_run_log("ZAX_SIMD=none"), with_mmx);

    // A processor without MMX rounds the blur its own way: other frames, but
    // again the same on every path.
    const std::string without_mmx = short_run_log("ZAX_MMX=off");
    EXPECT_NE(without_mmx, with_mmx);
    EXPECT_EQ(short_run_log("ZAX_MMX=off ZAX_SIMD=none"), without_mmx);
}

}  // namespace

// ---- glows and the tunnel's trace, second pass ----
namespace {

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

// The spiral's frames drawn over the last one are the whole frames: bands,
// dots, then the picture through its mask, on every path.  The pictures
// are random (every byte of the mask saturating somewhere); the frame
// starts as rubbish and moves to another buffer half-way.
TEST(VectorPaths, SpiralFramesOverTheLastAreWholeFrames) {
    level_guard guard;
    uint32_t* saved_picture = dot_picture;
    uint32_t* saved_mask = dot_picture_mask;
    for (int i = 0; i < 360; ++i) {
        spiral_sin[i] = float(std::sin(i * 3.1415927 / 180));
        spiral_cos[i] = float(std::cos(i * 3.1415927 / 180));
    }
    std::vector<uint32_t> picture = random_words(pixels, 23);
    std::vector<uint32_t> mask = random_words(pixels, 24);
    for (int i = 0; i < pixels; i += 7) mask[size_t(i)] &= 0x3F3F3F3F;
    dot_picture = picture.data();
    dot_picture_mask = mask.data();
    std::mt19937 random(25);
    std::vector<spiral_dot> start(spiral_dot_count);
    for (spiral_dot& d : start) {
        d.x = int32_t(random() % 121) - 60;
        d.y = int32_t(random() % 121) - 60;
        d.z = int32_t(random() % 600) - 300;
        d.shape = uint8_t(random() % 4);
    }

    for (int32_t level : levels()) {
        std::copy(start.begin(), start.end(), dot_spiral.spiral_dots);
        dot_spiral.spiral_state = {dot_spiral.spiral_dots, 0, 0, 0};
        std::vector<uint32_t> first = random_words(pixels, 26), second = random_words(pixels, 27);
        frame_buffer = first.data();
        // Through the zoom, the tilt, the swing and the rest.
        const int32_t ticks[] = {0, 1, 2, 3, 400, 401, 1015, 1016, 2030, 2031, 2900, 2901, 3100};
        for (int k = 0; k < int(std::size(ticks)); ++k) {
            vector_units = level;
            if (k == 6) frame_buffer = second.data();
            if (k == 0)
                draw_spiral_frame(ticks[k]);
            else
                draw_next_spiral_frame(ticks[k]);

            vector_units = vector_none;
            std::vector<uint32_t> expected(pixels);
            for (int i = 0; i < pixels; ++i)
                expected[size_t(i)] = i / 320 < 20 || i / 320 >= 180 ? 0xD0D0D0D0 : 0xFFFFFFFF;
            draw_spiral_dots(expected.data(), dot_spiral.spiral_state.dots,
                             dot_spiral.spiral_state.roll, dot_spiral.spiral_state.tilt,
                             dot_spiral.spiral_state.spin);
            mask_and_overlay(expected.data(), mask.data(), picture.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame_buffer))
                << "spiral at tick " << ticks[k] << " vector level " << level;
        }
    }
    dot_picture = saved_picture;
    dot_picture_mask = saved_mask;
}

// The scroller's frames drawn over the last one are the whole frames, on
// every path: runs of ticks where nothing moves, the picture moving on, the
// rounding switched and the frame moved to another buffer on the way.
TEST(VectorPaths, ScrollerFramesOverTheLastAreWholeFrames) {
    level_guard guard;
    uint32_t* saved_picture = scroll_picture;
    std::vector<uint32_t> picture = random_words(size_t(320 * scroll_rows), 28, 0x00FFFFFF);
    scroll_picture = picture.data();
    std::vector<int32_t> ticks;
    for (int32_t t = 0; t < 24; ++t) ticks.push_back(t);
    for (int32_t t : {157, 158, 159, 160, 2000, 2001, 2840, 2841}) ticks.push_back(t);
    for (int32_t level : levels()) {
        std::vector<uint32_t> first = random_words(pixels, 29), second = random_words(pixels, 30);
        frame_buffer = first.data();
        has_mmx = 1;
        end_scroller.scroll_offset = 0;
        for (size_t k = 0; k < ticks.size(); ++k) {
            vector_units = level;
            if (k == 10) has_mmx = 0;
            if (k == 15) frame_buffer = second.data();
            if (k == 0)
                draw_scroller_frame(ticks[k]);
            else
                draw_next_scroller_frame(ticks[k]);

            vector_units = vector_none;
            std::vector<uint32_t> expected(
                picture.begin() + end_scroller.scroll_offset * 320,
                picture.begin() + (end_scroller.scroll_offset + 200) * 320);
            light_ray_blur(expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame_buffer))
                << "scroller at tick " << ticks[k] << " vector level " << level;
        }
    }
    scroll_picture = saved_picture;
}

// A texture whose rows lie further apart than its width turns into the same
// picture as the packed one, on every path and at every angle.
TEST(VectorPaths, RotozoomerFromAPaddedTexture) {
    level_guard guard;
    build_rotation_tables();
    for (auto [w, h, stride] : {std::tuple{256, 256, 272}, {300, 260, 301}}) {
        const std::vector<uint32_t> texture = random_words(size_t(w * h), uint32_t(stride));
        std::vector<uint32_t> padded(size_t(stride * h), 0xDEADBEEF);
        for (int y = 0; y < h; ++y)
            std::copy_n(texture.begin() + y * w, w, padded.begin() + y * stride);
        for (int32_t angle = 0; angle < rotation_steps; angle += 61) {
            vector_units = vector_none;
            std::vector<uint32_t> expected(pixels);
            draw_rotozoom(expected.data(), texture.data(), w, h, rotozoom_zoom, angle);
            for (int32_t level : levels()) {
                vector_units = level;
                std::vector<uint32_t> frame(pixels);
                draw_rotozoom_strided(frame.data(), padded.data(), w, h, stride, rotozoom_zoom,
                                      angle);
                EXPECT_TRUE(frame == expected)
                    << "stride " << stride << " angle " << angle << " vector level " << level;
            }
        }
    }
}
