// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
#include "effects/dot_spiral.h"

#include <cmath>
#include <cstring>

#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "pc/runtime.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

float spiral_sin[360];
float spiral_cos[360];
spiral_dot spiral_dots[spiral_dot_count];
spiral spiral_state = {spiral_dots, 0, 0, 0};
int32_t spiral_zoom = 0;
uint32_t* dot_picture = nullptr;
uint32_t* dot_picture_mask = nullptr;

namespace {

constexpr int32_t part_length = dot_spiral_length;

// A stamp darkens whole pixel words: a channel short of the amount borrows
// from the one above it (red from the top byte), as a plain 32-bit SUB does.
constexpr uint32_t light = 0x202020;
constexpr uint32_t heavy = 0x404040;

inline void stamp(uint32_t* p, uint32_t amount) { *p -= amount; }

void stamp_shape(uint32_t* frame, int32_t sx, int32_t sy, int shape) {
    uint32_t* p = frame + sy * 320 + sx;
    switch (shape) {
    case 0:
        stamp(p, light);
        break;
    case 1:
        stamp(p, light), stamp(p + 1, light);
        stamp(p + 320, light), stamp(p + 321, light);
        break;
    case 2:
        stamp(p, heavy);
        stamp(p - 320, light);
        stamp(p - 1, light), stamp(p + 1, light);
        stamp(p + 320, light);
        break;
    default:
        stamp(p - 320, light), stamp(p - 319, light);
        stamp(p - 1, light), stamp(p, heavy), stamp(p + 1, heavy), stamp(p + 2, light);
        stamp(p + 319, light), stamp(p + 320, heavy), stamp(p + 321, heavy), stamp(p + 322, light);
        stamp(p + 640, light), stamp(p + 641, light);
        break;
    }
}

}  // namespace

void dot_spiral_setup() {
    for (int i = 0; i < 360; ++i) {
        double angle = i * 3.1415927 / 180;
        spiral_sin[i] = static_cast<float>(std::sin(angle));
        spiral_cos[i] = static_cast<float>(std::cos(angle));
    }

    spiral_state = {spiral_dots, 0, 0, 0};
    // A circle of radius 50 turning 7.5 degrees a dot, its centre wandering
    // on a circle of radius 10; runs of 60 dots climb through the whole depth.
    // The shapes come from the run-time's generator, never seeded before
    // this, so they are the same on every run.
    for (int i = 0; i < spiral_dot_count; ++i) {
        double a = i * 3.14 / 720;
        double b = i * 3.14 / 24;
        spiral_dot& dot = spiral_dots[i];
        dot.x = static_cast<int32_t>(10 * std::cos(a) + 50 * std::cos(b));
        dot.y = static_cast<int32_t>(50 * std::sin(b) + 10 * std::sin(a));
        dot.z = (10 * i % 600) - 300;
        dot.shape = static_cast<uint8_t>(rt_rand() % 4);
    }

    load_picture_block(dot_picture, picture("PIX1.RAW"));
    load_picture_block(dot_picture_mask, picture("PIX1M.RAW"));
}

void update_spiral(spiral& state, int32_t t) {
    state.roll = 0;
    if (t < 1015) {
        // Zoom in from 8x to about 1x, seen end-on.
        state.tilt = 0;
        spiral_zoom = 2048 - (1792 * t) / 1015;
    } else if (t < 2030) {
        // Tilted 45 degrees while the zoom settles, 8 units a frame.
        state.tilt = 45;
        if (spiral_zoom > 256) spiral_zoom -= 8;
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

void draw_spiral_dots(uint32_t* frame, const spiral_dot* dots, int32_t roll, int32_t tilt,
                      int32_t spin) {
    const float sa = spiral_sin[roll], ca = spiral_cos[roll];
    const float sb = spiral_sin[tilt], cb = spiral_cos[tilt];
    const float sc = spiral_sin[spin], cc = spiral_cos[spin];
    const float m11 = cc * cb, m12 = sc * cb, m13 = -sb;
    const float m21 = cc * sb * sa - sc * ca, m22 = sc * sb * sa + ca * cc, m23 = sa * cb;
    const float m31 = cc * sb * ca + sc * sa, m32 = sc * sb * ca - cc * sa, m33 = ca * cb;
    const int32_t zoom = spiral_zoom;

    for (int i = 0; i < spiral_dot_count; ++i) {
        const spiral_dot& dot = dots[i];
        const float x = static_cast<float>(dot.x);
        const float y = static_cast<float>(dot.y);
        const float z = static_cast<float>(dot.z);
        const int32_t rx = static_cast<int32_t>((m12 * y + m11 * x) + m13 * z);
        const int32_t ry = static_cast<int32_t>((m22 * y + m21 * x) + m23 * z);
        const int32_t rz = static_cast<int32_t>((m32 * y + m31 * x) + m33 * z);

        const int32_t px = (rx * zoom) >> 8;
        const int32_t py = (ry * zoom) >> 8;
        int32_t depth = ((rz * zoom) >> 8) + 300;
        // Dots behind the eye are not culled: they land mirrored through
        // the centre and make up part of the cloud.
        if (depth == 0) depth = 1;
        const int32_t sx = px * 256 / depth + 160;
        const int32_t sy = py * 256 / depth + 100;
        // These bounds keep the largest stamp, -1..+2 either way, on screen.
        if (sx < 1 || sx > 317 || sy < 1 || sy > 197) continue;
        stamp_shape(frame, sx, sy, dot.shape);
    }
}

void draw_spiral_frame(int32_t t) {
    update_spiral(spiral_state, t);
    move_spiral_dots(spiral_state.dots);

    // Grey bands over and under a white one; every byte is set, the top one too.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(frame_buffer);
    std::memset(bytes, 0xD0, 20 * 320 * 4);
    std::memset(bytes + 20 * 320 * 4, 0xFF, 160 * 320 * 4);
    std::memset(bytes + 180 * 320 * 4, 0xD0, 20 * 320 * 4);

    draw_spiral_dots(frame_buffer, spiral_state.dots, spiral_state.roll, spiral_state.tilt,
                     spiral_state.spin);
    subtract_saturated(bytes, reinterpret_cast<const uint8_t*>(dot_picture_mask), frame_bytes);
    add_picture(frame_buffer, dot_picture);
}

void dot_spiral_part() {
    const int32_t start = tick_count;
    int32_t t = 0;  // ticks into the part at the frame just shown
    for (;;) {
        if (escape_pressed()) return;
        if (t >= part_length) return;
        const int32_t now = tick_count;
        t = ticks_between(start, now);
        draw_spiral_frame(t);
        wait_next_tick(now);
        present_frame();
    }
}
