// See yuv_convert.h.
#include "host/yuv_convert.h"

#include <cstring>

namespace {

constexpr int width = 320;
constexpr int height = 200;

// BT.601 weights scaled to the limited range (219 steps of luma, 224 of
// chroma over 255 of RGB), in 16.16 fixed point.
constexpr int32_t fixed(double v) { return int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
// Worked: white (255,255,255) sums to 219 steps, and the offset 16 in luma() makes 235; each
// chroma triple sums to zero, so any grey gives 128.
constexpr int32_t y_r = fixed(0.299 * 219 / 255), y_g = fixed(0.587 * 219 / 255),
                  y_b = fixed(0.114 * 219 / 255);
constexpr int32_t u_r = fixed(-0.168736 * 224 / 255), u_g = fixed(-0.331264 * 224 / 255),
                  u_b = fixed(0.5 * 224 / 255);
constexpr int32_t v_r = fixed(0.5 * 224 / 255), v_g = fixed(-0.418688 * 224 / 255),
                  v_b = fixed(-0.081312 * 224 / 255);
constexpr int32_t half = 1 << 15;

inline uint8_t luma(int32_t r, int32_t g, int32_t b) {
    // Adding half before the shift rounds to nearest instead of truncating.
    return uint8_t((y_r * r + y_g * g + y_b * b + (16 << 16) + half) >> 16);
}
inline uint8_t blue_difference(int32_t r, int32_t g, int32_t b) {
    return uint8_t((u_r * r + u_g * g + u_b * b + (128 << 16) + half) >> 16);
}
inline uint8_t red_difference(int32_t r, int32_t g, int32_t b) {
    return uint8_t((v_r * r + v_g * g + v_b * b + (128 << 16) + half) >> 16);
}

}  // namespace

// Writes one I420 frame of the picture doubled in both directions: a luma plane of doubled_width
// by doubled_height, then blue- and red-difference planes of 320x200 each, so each source pixel
// gives a 2x2 luma block and one chroma sample of each kind.
void double_to_i420(const uint32_t* pixels, uint8_t* out) {
    uint8_t* y_plane = out;
    uint8_t* u_plane = out + doubled_width * doubled_height;
    uint8_t* v_plane = u_plane + width * height;
    for (int y = 0; y < height; ++y) {
        uint8_t* top = y_plane + 2 * y * doubled_width;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[y * width + x];
            // Pixels are read as 0x..RRGGBB; the top byte is ignored.
            const int32_t r = int32_t((p >> 16) & 0xFF), g = int32_t((p >> 8) & 0xFF),
                          b = int32_t(p & 0xFF);
            const uint8_t l = luma(r, g, b);
            top[2 * x] = l;
            top[2 * x + 1] = l;
            u_plane[y * width + x] = blue_difference(r, g, b);
            v_plane[y * width + x] = red_difference(r, g, b);
        }
        std::memcpy(top + doubled_width, top, doubled_width);  // the second line of each block
    }
}
