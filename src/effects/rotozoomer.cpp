// The rotozoomer's texture mapping: a texture turned and magnified into a
// whole frame.  It touches no device and no file, so the picture tools
// draw with it too; the part that shows it is rotozoom_part.cpp.
#include "effects/rotozoomer.h"

#include <cmath>

#include "display/display.h"
#include "display/vector_units.h"

#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

int32_t rotation_cos[rotation_steps];
int32_t rotation_sin[rotation_steps];

void build_rotation_tables() {
    // 6.28316 is the turn the tables were always built with: a hair short of 2*pi.
    for (int i = 0; i < rotation_steps; ++i) {
        double a = i * 6.28316 / rotation_steps;
        rotation_cos[i] = static_cast<int32_t>(std::cos(a) * 1024);
        rotation_sin[i] = static_cast<int32_t>(std::sin(a) * 1024);
    }
}

namespace {

// The texture walk: one screen pixel to the right moves (u, v) through the
// texture, one row down moves (-v, u); coordinates carry 10 fraction bits.
// Pixel (x, y) samples at (p0 + x u - y v, q0 + x v + y u), exactly what
// stepping pixel by pixel adds up to.
struct texture_walk {
    const uint32_t* centre;
    int32_t w;  // texels from one row to the next
    int32_t u, v;
    int32_t p0, q0;  // screen (0, 0) relative to (160, 100)
};

void walk_plain(uint32_t* dst, const texture_walk& walk) {
    const int32_t u = walk.u, v = walk.v, w = walk.w;
    int32_t p = walk.p0, q = walk.q0;
    for (int y = 0; y < frame_height; ++y) {
        for (int x = 0; x < frame_width; ++x) {
            *dst++ = walk.centre[(p >> 10) + w * (q >> 10)];
            p += u;
            q += v;
        }
        p += -frame_width * u - v;
        q += u - frame_width * v;
    }
}

#if ZAX_AVX2_CODE
// Eight pixels a step, their texels fetched by one gather.
ZAX_TARGET_AVX2 void walk_avx2(uint32_t* dst, const texture_walk& walk) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step_p = _mm256_set1_epi32(8 * walk.u);
    const __m256i step_q = _mm256_set1_epi32(8 * walk.v);
    const __m256i width = _mm256_set1_epi32(walk.w);
    const int* texels = reinterpret_cast<const int*>(walk.centre);
    for (int y = 0; y < frame_height; ++y) {
        const int32_t p = walk.p0 - y * walk.v;
        const int32_t q = walk.q0 + y * walk.u;
        __m256i ps = _mm256_add_epi32(_mm256_set1_epi32(p),
                                      _mm256_mullo_epi32(lane, _mm256_set1_epi32(walk.u)));
        __m256i qs = _mm256_add_epi32(_mm256_set1_epi32(q),
                                      _mm256_mullo_epi32(lane, _mm256_set1_epi32(walk.v)));
        for (int x = 0; x < frame_width; x += 8, dst += 8) {
            const __m256i index = _mm256_add_epi32(
                _mm256_srai_epi32(ps, 10), _mm256_mullo_epi32(width, _mm256_srai_epi32(qs, 10)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                                _mm256_i32gather_epi32(texels, index, 4));
            ps = _mm256_add_epi32(ps, step_p);
            qs = _mm256_add_epi32(qs, step_q);
        }
    }
}
#endif

}  // namespace

void draw_rotozoom(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h, int32_t zoom,
                   int32_t angle) {
    draw_rotozoom_strided(dst, texture, w, h, w, zoom, angle);
}

void draw_rotozoom_strided(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h,
                           int32_t stride, int32_t zoom, int32_t angle) {
    const int32_t u = (rotation_cos[angle] * zoom) >> 10;
    const int32_t v = (rotation_sin[angle] * zoom) >> 10;
    const texture_walk walk{texture + (w >> 1) + stride * (h >> 1),
                            stride,
                            u,
                            v,
                            100 * v - 160 * u,
                            -100 * u - 160 * v};
#if ZAX_AVX2_CODE
    if (use_avx2()) return walk_avx2(dst, walk);
#endif
    walk_plain(dst, walk);
}
