// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
#include "effects/dot_spiral.h"

#include <cmath>
#include <cstring>

#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pc/runtime.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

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

namespace {

// The turn of the whole spiral and the zoom, as every dot is projected.
struct projection {
    float m11, m12, m13, m21, m22, m23, m31, m32, m33;
    int32_t zoom;
};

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

inline void stamp_on_screen(uint32_t* frame, int32_t sx, int32_t sy, int shape) {
    // These bounds keep the largest stamp, -1..+2 either way, on screen.
    if (sx < 1 || sx > 317 || sy < 1 || sy > 197) return;
    stamp_shape(frame, sx, sy, shape);
}

#if ZAX_AVX2_CODE
// Eight dots at a time, with the same single-precision sums in the same
// order; the divisions in double precision, whose truncation is exactly the
// integer division's for 32-bit operands.
ZAX_TARGET_AVX2 inline __m128i divide_by_depth(__m256i numerator, __m256i depth, int half) {
    const __m128i n =
        half ? _mm256_extracti128_si256(numerator, 1) : _mm256_castsi256_si128(numerator);
    const __m128i d = half ? _mm256_extracti128_si256(depth, 1) : _mm256_castsi256_si128(depth);
    return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(n), _mm256_cvtepi32_pd(d)));
}

ZAX_TARGET_AVX2 __m256i divide_by_depth(__m256i numerator, __m256i depth) {
    return _mm256_setr_m128i(divide_by_depth(numerator, depth, 0),
                             divide_by_depth(numerator, depth, 1));
}

// (a y + b x) + c z, truncated.
ZAX_TARGET_AVX2 inline __m256i turned(float a, float b, float c, __m256 x, __m256 y, __m256 z) {
    const __m256 sum =
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), y), _mm256_mul_ps(_mm256_set1_ps(b), x));
    return _mm256_cvttps_epi32(_mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(c), z)));
}

ZAX_TARGET_AVX2 void project_dots_avx2(const projection& m, const spiral_dot* dots, int32_t* sx,
                                       int32_t* sy) {
    static_assert(sizeof(spiral_dot) == 16 && spiral_dot_count % 8 == 0);
    const __m256i record = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);  // in words
    const __m256i zoom = _mm256_set1_epi32(m.zoom);
    for (int i = 0; i < spiral_dot_count; i += 8) {
        const int* words = reinterpret_cast<const int*>(dots + i);
        const __m256 x = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(words, record, 4));
        const __m256 y = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(words + 1, record, 4));
        const __m256 z = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(words + 2, record, 4));
        const __m256i rx = turned(m.m12, m.m11, m.m13, x, y, z);
        const __m256i ry = turned(m.m22, m.m21, m.m23, x, y, z);
        const __m256i rz = turned(m.m32, m.m31, m.m33, x, y, z);
        const __m256i px = _mm256_srai_epi32(_mm256_mullo_epi32(rx, zoom), 8);
        const __m256i py = _mm256_srai_epi32(_mm256_mullo_epi32(ry, zoom), 8);
        __m256i depth = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(rz, zoom), 8),
                                         _mm256_set1_epi32(300));
        const __m256i zero = _mm256_cmpeq_epi32(depth, _mm256_setzero_si256());
        depth = _mm256_sub_epi32(depth, zero);  // 0 becomes 1
        const __m256i x_out = _mm256_add_epi32(divide_by_depth(_mm256_slli_epi32(px, 8), depth),
                                               _mm256_set1_epi32(160));
        const __m256i y_out = _mm256_add_epi32(divide_by_depth(_mm256_slli_epi32(py, 8), depth),
                                               _mm256_set1_epi32(100));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sx + i), x_out);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sy + i), y_out);
    }
}
#endif

}  // namespace

void draw_spiral_dots(uint32_t* frame, const spiral_dot* dots, int32_t roll, int32_t tilt,
                      int32_t spin) {
    const float sa = spiral_sin[roll], ca = spiral_cos[roll];
    const float sb = spiral_sin[tilt], cb = spiral_cos[tilt];
    const float sc = spiral_sin[spin], cc = spiral_cos[spin];
    const projection m{cc * cb,
                       sc * cb,
                       -sb,
                       cc * sb * sa - sc * ca,
                       sc * sb * sa + ca * cc,
                       sa * cb,
                       cc * sb * ca + sc * sa,
                       sc * sb * ca - cc * sa,
                       ca * cb,
                       spiral_zoom};
#if ZAX_AVX2_CODE
    if (use_avx2()) {
        int32_t sx[spiral_dot_count], sy[spiral_dot_count];
        project_dots_avx2(m, dots, sx, sy);
        for (int i = 0; i < spiral_dot_count; ++i)
            stamp_on_screen(frame, sx[i], sy[i], dots[i].shape);
        return;
    }
#endif
    for (int i = 0; i < spiral_dot_count; ++i) {
        int32_t sx, sy;
        project_dot(m, dots[i], sx, sy);
        stamp_on_screen(frame, sx, sy, dots[i].shape);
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
    mask_and_overlay(frame_buffer, dot_picture_mask, dot_picture);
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
