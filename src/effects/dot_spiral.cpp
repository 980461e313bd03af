// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
#include "effects/dot_spiral.h"
#include "effects/dot_spiral_vector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pc/runtime.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

float spiral_sin[360];
float spiral_cos[360];
dot_spiral_state dot_spiral;
uint32_t* dot_picture = nullptr;
uint32_t* dot_picture_mask = nullptr;

spiral_paths::spiral_drawing spiral_paths::drawing;

using namespace spiral_paths;

namespace {
constexpr int32_t part_length = dot_spiral_length;
}  // namespace

void dot_spiral_setup() {
    for (int i = 0; i < 360; ++i) {
        double angle = i * 3.1415927 / 180;
        spiral_sin[i] = static_cast<float>(std::sin(angle));
        spiral_cos[i] = static_cast<float>(std::cos(angle));
    }

    dot_spiral.spiral_state = {dot_spiral.spiral_dots, 0, 0, 0};
    // A circle of radius 50 turning 7.5 degrees a dot, its centre wandering
    // on a circle of radius 10; runs of 60 dots climb through the whole depth.
    // The shapes come from the run-time's generator, never seeded before
    // this, so they are the same on every run.
    for (int i = 0; i < spiral_dot_count; ++i) {
        double a = i * 3.14 / 720;
        double b = i * 3.14 / 24;
        spiral_dot& dot = dot_spiral.spiral_dots[i];
        dot.x = static_cast<int32_t>(10 * std::cos(a) + 50 * std::cos(b));
        dot.y = static_cast<int32_t>(50 * std::sin(b) + 10 * std::sin(a));
        dot.z = (10 * i % 600) - 300;
        dot.shape = static_cast<uint8_t>(rt_rand() % 4);
    }

    load_picture_block(dot_picture, picture("PIX1.RAW"));
    load_picture_block(dot_picture_mask, picture("PIX1M.RAW"));
    drawing.shown_frame = nullptr;
}

void update_spiral(spiral& state, int32_t t) {
    state.roll = 0;
    if (t < 1015) {
        // Zoom in from 8x to about 1x, seen end-on.
        state.tilt = 0;
        dot_spiral.spiral_zoom = 2048 - (1792 * t) / 1015;
    } else if (t < 2030) {
        // Tilted 45 degrees while the zoom settles, 8 units a frame.
        state.tilt = 45;
        if (dot_spiral.spiral_zoom > 256) dot_spiral.spiral_zoom -= 8;
    } else if (t < 3045) {
        // Swing over to 217 degrees and wind back down to 1.
        state.tilt = 45 - (90 * (t - 2835)) / 420;
    }
    if (--state.spin < 0) state.spin += 360;
}

void move_spiral_dots(spiral_dot* dots) {
    for (int i = 0; i < spiral_dot_count; ++i) {
        dots[i].z -= 10;
        if (dots[i].z < -300) dots[i].z += 600;
    }
}

namespace {

// The spiral's turn and zoom for this frame.
projection spiral_projection(int32_t roll, int32_t tilt, int32_t spin) {
    const float sa = spiral_sin[roll], ca = spiral_cos[roll];
    const float sb = spiral_sin[tilt], cb = spiral_cos[tilt];
    const float sc = spiral_sin[spin], cc = spiral_cos[spin];
    return {cc * cb,
            sc * cb,
            -sb,
            cc * sb * sa - sc * ca,
            sc * sb * sa + ca * cc,
            sa * cb,
            cc * sb * ca + sc * sa,
            sc * sb * ca - cc * sa,
            ca * cb,
            dot_spiral.spiral_zoom};
}

// Where a dot lands on the screen.
inline void project_dot(const projection& m, const spiral_dot& dot, int32_t& sx, int32_t& sy) {
    const float x = static_cast<float>(dot.x);
    const float y = static_cast<float>(dot.y);
    const float z = static_cast<float>(dot.z);
    const int32_t rx = static_cast<int32_t>((m.m12 * y + m.m11 * x) + m.m13 * z);
    const int32_t ry = static_cast<int32_t>((m.m22 * y + m.m21 * x) + m.m23 * z);
    const int32_t rz = static_cast<int32_t>((m.m32 * y + m.m31 * x) + m.m33 * z);

    const int32_t px = (rx * m.zoom) >> 8;
    const int32_t py = (ry * m.zoom) >> 8;
    int32_t depth = ((rz * m.zoom) >> 8) + 300;
    // Dots behind the eye are not culled: they land mirrored through
    // the centre and make up part of the cloud.
    if (depth == 0) depth = 1;
    sx = px * 256 / depth + 160;
    sy = py * 256 / depth + 100;
}

// These bounds keep the whole block, -1..+2 either way, on screen.
inline bool on_screen(int32_t sx, int32_t sy) {
    return sx >= 1 && sx <= 317 && sy >= 1 && sy <= 197;
}

void find_dot_blocks_plain(const projection& m, const spiral_dot* dots, dot_blocks& found) {
    int32_t n = 0;
    for (int i = 0; i < spiral_dot_count; ++i) {
        int32_t sx, sy;
        project_dot(m, dots[i], sx, sy);
        if (!on_screen(sx, sy)) continue;
        found.corner[n] = (sy - 1) * frame_width + sx - 1;
        found.shape[n] = dots[i].shape & 3;
        found.top[n] = sy - 1;
        found.runs[n] = run_of(sx - 1) | run_of(sx + 2) << 8;
        ++n;
    }
    found.count = n;
}

void find_dot_blocks(const spiral_dot* dots, int32_t roll, int32_t tilt, int32_t spin,
                     dot_blocks& found) {
    const projection m = spiral_projection(roll, tilt, spin);
#if ZAX_AVX2_CODE
    if (use_avx2()) return find_dot_blocks_avx2(m, dots, found);
#endif
    find_dot_blocks_plain(m, dots, found);
}

// Takes each block's stamp from `pixels`.  Stamps that overlap add up: the
// subtractions wrap modulo 2^32, so their order does not matter.
void stamp_blocks(uint32_t* pixels, const dot_blocks& found) {
#if defined(__SSE2__)
    if (use_sse2()) return stamp_blocks_sse2(pixels, found);
#endif
    const int32_t count = found.count;
    for (int32_t i = 0; i < count; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                pixels[found.corner[i] + r * frame_width + c] -=
                    stamps.amounts[found.shape[i]][r][c];
}

// The stamped band: the band less `units` light amounts, modulo 2^32.
inline uint32_t stamped_band(uint32_t band, uint32_t units) { return band - units * light; }

// Adds each block's stamp to the counts under it, and marks the runs its
// rows fall in.
void count_blocks(const dot_blocks& found) {
    const int32_t count = found.count;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = drawing.stamp_counts + found.corner[i];
        const uint64_t* rows = stamps.rows[found.shape[i]];
        for (int r = 0; r < 4; ++r, p += frame_width) {
            uint64_t counts;
            std::memcpy(&counts, p, 8);
            counts += rows[r];
            std::memcpy(p, &counts, 8);
        }
        uint64_t* marks = drawing.touched_now[i % mark_sets] + found.top[i];
        const uint64_t runs = 1ull << (found.runs[i] & 63) | 1ull << (found.runs[i] >> 8);
        marks[0] |= runs, marks[1] |= runs, marks[2] |= runs, marks[3] |= runs;
    }
}

// The runs of the frame: the stamped bands under the picture, the bands
// then left clean for the next frame.
void show_runs_plain(uint32_t* frame, bool every_run) {
    for_each_run(every_run, [frame](int32_t first, uint32_t band) {
        for (int32_t i = first; i < first + run_pixels; ++i) {
            frame[i] = mask_then_overlay(stamped_band(band, drawing.stamp_counts[i]),
                                         dot_picture_mask[i], dot_picture[i]);
            drawing.stamp_counts[i] = 0;
        }
    });
}

void show_runs(uint32_t* frame, bool every_run) {
#if ZAX_AVX2_CODE
    if (use_avx2()) return show_runs_avx2(frame, every_run);
#endif
#if defined(__SSE2__)
    if (use_sse2()) return show_runs_sse2(frame, every_run);
#endif
    show_runs_plain(frame, every_run);
}

// The blocks of the frame being drawn, filled afresh before each use.
dot_blocks frame_blocks;

}  // namespace

void draw_spiral_dots(uint32_t* frame, const spiral_dot* dots, int32_t roll, int32_t tilt,
                      int32_t spin) {
    find_dot_blocks(dots, roll, tilt, spin, frame_blocks);
    stamp_blocks(frame, frame_blocks);
}

void draw_spiral_frame(int32_t t) {
    drawing.shown_frame = nullptr;
    draw_next_spiral_frame(t);
}

void skip_spiral_frame(int32_t t) {
    update_spiral(dot_spiral.spiral_state, t);
    move_spiral_dots(dot_spiral.spiral_state.dots);
}

void draw_next_spiral_frame(int32_t t) {
    spiral& state = dot_spiral.spiral_state;
    update_spiral(state, t);
    move_spiral_dots(state.dots);

    find_dot_blocks(state.dots, state.roll, state.tilt, state.spin, frame_blocks);
    count_blocks(frame_blocks);
    show_runs(frame_buffer, drawing.shown_frame != frame_buffer);
    drawing.shown_frame = frame_buffer;
}

void dot_spiral_part() {
    if (!enter_dot_spiral_part()) return;
    while (dot_spiral_part_frame()) {}
}

bool enter_dot_spiral_part() {
    dot_spiral.start = tick_count;
    dot_spiral.t = 0;
    // The first frame is drawn whole over whatever the screen held before.
    dot_spiral.first = true;
    return true;
}

bool dot_spiral_part_frame() {
    if (escape_pressed()) return false;
    if (dot_spiral.t >= part_length) return false;
    const int32_t now = tick_count;
    const int32_t t = dot_spiral.t = ticks_between(dot_spiral.start, now);
    if (!video_frame_will_be_seen())
        skip_spiral_frame(t);
    else if (dot_spiral.first)
        draw_spiral_frame(t);
    else
        draw_next_spiral_frame(t);
    wait_next_tick(now);
    present_frame();
    dot_spiral.first = false;
    return true;
}

void dot_spiral_power_on() {
    std::memset(spiral_sin, 0, sizeof spiral_sin);
    std::memset(spiral_cos, 0, sizeof spiral_cos);
    std::free(dot_picture);
    std::free(dot_picture_mask);
    dot_picture = dot_picture_mask = nullptr;
    std::memset(&frame_blocks, 0, sizeof frame_blocks);
    power_on(dot_spiral);
    power_on(drawing);
}
