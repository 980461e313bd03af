// The light of a picture: see picture_light.h.
#include "viewer/picture_light.h"

#include <algorithm>
#include <cmath>

namespace {

// The weights of red, green and blue in the luminance (ITU-R BT.709 primaries).
constexpr float red_weight = 0.2126f, green_weight = 0.7152f, blue_weight = 0.0722f;

// Holds each 8-bit level decoded to linear light, and also copies already multiplied by the red,
// green and blue weights, so a pixel's luminance costs three lookups and two additions.
struct light_tables {
    std::array<float, 256> linear{};
    std::array<float, 256> red{}, green{}, blue{};  // linear times the weight
    light_tables() {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            // The sRGB decoding: levels up to about 10 lie on the straight segment (10 gives
            // 0.0392 / 12.92 ≈ 0.003), and above that on the 2.4 power curve, so 0 gives 0 and 255
            // gives 1.
            linear[size_t(v)] =
                float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            red[size_t(v)] = red_weight * linear[size_t(v)];
            green[size_t(v)] = green_weight * linear[size_t(v)];
            blue[size_t(v)] = blue_weight * linear[size_t(v)];
        }
    }
};

// The tables are built once, on the first call, and are shared by every function below.
const light_tables& tables() {
    static const light_tables made;
    return made;
}

// `p` is 0x00RRGGBB, and its top byte is ignored.
float pixel_light(const light_tables& t, uint32_t p) {
    return t.red[(p >> 16) & 0xFF] + t.green[(p >> 8) & 0xFF] + t.blue[p & 0xFF];
}

// Sums per cell of any picture, given each pixel's light by `light_at(i)`.
template <typename light_of>
picture_light measure(int width, int height, light_of light_at) {
    picture_light result;
    if (width <= 0 || height <= 0) return result;
    std::array<double, picture_light::cell_count> sums{};
    std::array<int64_t, picture_light::cell_count> counts{};
    double total = 0;
    for (int y = 0; y < height; ++y) {
        // Each pixel row maps to one of the 5 cell rows: with height 200, rows 0..39 go to cell
        // row 0.
        const int row = y * picture_light::rows / height;
        const size_t line = size_t(y) * size_t(width);
        for (int column = 0; column < picture_light::columns; ++column) {
            // Column bounds are the ceiling of column * width / 8. The last bound equals the
            // width, so each x falls in exactly one column: 320 gives 40 pixels each. With width
            // 10, column 0 covers 0..2 and column 1 covers 2..3.
            const int from = (column * width + picture_light::columns - 1) / picture_light::columns;
            const int to = ((column + 1) * width + picture_light::columns - 1) / picture_light::columns;
            float sum = 0;
            for (int x = from; x < to; ++x) sum += light_at(line + size_t(x));
            const size_t cell = size_t(row * picture_light::columns + column);
            sums[cell] += sum;
            counts[cell] += to - from;
            total += sum;
        }
    }
    // The whole mean divides by every pixel, so it does not depend on cells of unequal size.
    result.mean = total / (double(width) * double(height));
    for (size_t i = 0; i < sums.size(); ++i)
        result.cells[i] = counts[i] ? float(sums[i] / double(counts[i])) : 0.0f;
    return result;
}

}  // namespace

float srgb_to_linear(uint8_t level) { return tables().linear[level]; }

uint8_t linear_to_srgb(float light) {
    const std::array<float, 256>& linear = tables().linear;
    // The linear table rises with the level, so this finds the first level at least as light.
    // Values above 1 give 255, and values at or below 0 give 0.
    auto above = std::lower_bound(linear.begin(), linear.end(), light);
    if (above == linear.end()) return 255;
    if (above == linear.begin()) return 0;
    auto below = above - 1;
    // The nearer of the two neighbours wins, and a tie goes to the darker one.
    return uint8_t((light - *below <= *above - light ? below : above) - linear.begin());
}

picture_light measure_light(const uint32_t* pixels, int width, int height) {
    const light_tables& t = tables();
    return measure(width, height, [&](size_t i) { return pixel_light(t, pixels[i]); });
}

picture_light measure_light_rgb(const uint8_t* rgb, int width, int height) {
    const light_tables& t = tables();
    return measure(width, height, [&](size_t i) {
        const uint8_t* p = rgb + 3 * i;
        return t.red[p[0]] + t.green[p[1]] + t.blue[p[2]];
    });
}

double mean_light(const uint32_t* pixels, size_t count) {
    // An empty picture gives 0 rather than dividing by zero.
    if (count == 0) return 0;
    const light_tables& t = tables();
    double total = 0;
    for (size_t i = 0; i < count; ++i) total += pixel_light(t, pixels[i]);
    return total / double(count);
}

void scale_light(uint32_t* pixels, size_t count, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    if (factor == 1.0f) return;
    // One table for the frame: each level's light scaled, back to a level.
    std::array<uint32_t, 256> scaled{};
    // 256 conversions for each call, instead of one for each pixel.
    for (int v = 0; v < 256; ++v) scaled[size_t(v)] = linear_to_srgb(srgb_to_linear(uint8_t(v)) * factor);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // The top byte of every pixel is written as zero.
        pixels[i] = scaled[(p >> 16) & 0xFF] << 16 | scaled[(p >> 8) & 0xFF] << 8 | scaled[p & 0xFF];
    }
}
