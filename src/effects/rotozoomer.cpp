// The rotozoomer's texture mapping: a texture turned and magnified into a
// whole frame.  It touches no device and no file, so the picture tools
// draw with it too; the part that shows it is rotozoom_part.cpp.
#include "effects/rotozoomer.h"

#include <cmath>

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

void draw_rotozoom(uint32_t* dst, const uint32_t* texture, int32_t w, int32_t h, int32_t zoom,
                   int32_t angle) {
    // One screen pixel to the right moves (u, v) through the texture, one row
    // down moves (-v, u); coordinates carry 10 fraction bits.
    const int32_t u = (rotation_cos[angle] * zoom) >> 10;
    const int32_t v = (rotation_sin[angle] * zoom) >> 10;
    const uint32_t* centre = texture + (w >> 1) + w * (h >> 1);

    int32_t p = 100 * v - 160 * u;  // screen (0, 0) relative to (160, 100)
    int32_t q = -100 * u - 160 * v;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            *dst++ = centre[(p >> 10) + w * (q >> 10)];
            p += u;
            q += v;
        }
        p += -320 * u - v;
        q += u - 320 * v;
    }
}
