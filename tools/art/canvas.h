// Painting helpers for the picture generator: a floating-point RGB canvas,
// deterministic maths and noise.
//
// Everything here must give the same bytes on every machine and at every
// optimisation level, so only IEEE basic operations (+ − × ÷ and sqrt, all
// correctly rounded) are used; no libm transcendental functions, whose last
// bits differ between library versions.  The generator is compiled with
// -ffp-contract=off so no compiler fuses a multiply and an add.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- maths
inline constexpr double pi = 3.14159265358979323846;

double dsin(double x);
double dcos(double x);
double datan2(double y, double x);  // like std::atan2, result in (−π, π]
double dexp(double x);              // e^x
double dsqrt(double x);             // std::sqrt (correctly rounded), 0 for x ≤ 0

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double smooth(double t) {
    t = clamp01(t);
    return t * t * (3 - 2 * t);
}
inline double smoothstep(double e0, double e1, double x) { return smooth((x - e0) / (e1 - e0)); }
inline double fract(double x) { return x - double(int64_t(x >= 0 ? x : x - 1)); }
inline int imod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

// ---------------------------------------------------------------- colour
struct rgb {
    double r = 0, g = 0, b = 0;
};
inline rgb operator+(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline rgb operator-(rgb a, rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline rgb operator*(rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline rgb operator*(rgb a, rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline rgb mix(rgb a, rgb b, double t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}
// A colour from 0xRRGGBB, channels 0..255.
inline rgb hex(uint32_t c) {
    return {double(c >> 16 & 255), double(c >> 8 & 255), double(c & 255)};
}
// Piecewise-linear palette through n stops at t = 0, 1/(n−1), …, 1.
rgb ramp(const std::vector<rgb>& stops, double t);

// ---------------------------------------------------------------- canvas
struct canvas {
    int w = 0, h = 0;
    std::vector<rgb> px;  // channels 0..255 (may leave the range while painting)

    canvas() = default;
    canvas(int width, int height, rgb fill = {})
        : w(width), h(height), px(size_t(width) * height, fill) {}
    rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
    const rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Blends colour c over pixel (x, y) with opacity a (0..1); outside pixels are ignored.
    void blend(int x, int y, rgb c, double a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        rgb& p = at(x, y);
        p = a >= 1 ? c : mix(p, c, a);
    }
    void add(int x, int y, rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        px[size_t(y) * w + x] = px[size_t(y) * w + x] + c;
    }
    // Bytes of a RAW file: RGB triplets, each channel rounded and clamped to 0..255.
    std::vector<uint8_t> raw() const;
};

// A one-channel coverage or height map.
struct layer {
    int w = 0, h = 0;
    std::vector<double> v;
    layer() = default;
    layer(int width, int height, double fill = 0)
        : w(width), h(height), v(size_t(width) * height, fill) {}
    double& at(int x, int y) { return v[size_t(y) * w + x]; }
    double at(int x, int y) const { return v[size_t(y) * w + x]; }
    // Clamped read (edge pixels repeat).
    double get(int x, int y) const {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return v[size_t(y) * w + x];
    }
};

uint8_t to_byte(double v);  // round half up, clamp to 0..255

// Box blur of a layer, separable, radius r, edge pixels repeat (wrap = true: periodic).
layer blur(const layer& in, int r, bool wrap = false);
canvas blur(const canvas& in, int r, bool wrap = false);

// ---------------------------------------------------------------- noise
uint32_t hash32(uint32_t x);
uint32_t hash2(int x, int y, uint32_t seed);
inline double hash01(int x, int y, uint32_t seed) {
    return double(hash2(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

// Value noise on a lattice of period px × py cells (so it tiles), at (x, y) in cell units.
double vnoise(double x, double y, int px, int py, uint32_t seed);
// Fractal sum of octaves; cell count doubles every octave; result roughly 0..1.
double fbm(double x, double y, int px, int py, int octaves, uint32_t seed);

// Cellular (Worley) noise on a periodic grid of px × py cells: distance to the nearest
// and second-nearest feature points (in cell units), and the nearest point's id.
struct cell_hit {
    double d1, d2;
    uint32_t id;
};
cell_hit worley(double x, double y, int px, int py, uint32_t seed);

// Tiny deterministic generator (xorshift-multiply), for scattered details.
struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    double unit() { return double(next() >> 8) * (1.0 / 16777216.0); }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

// ---------------------------------------------------------------- drawing
// Soft round dot (additive glow) of colour c: intensity c × falloff(d / radius).
void glow_dot(canvas& c, double x, double y, double radius, rgb colour, bool wrap_x = false);
// Anti-aliased filled axis-aligned rectangle with rounded-off edges.
void fill_rect(canvas& c, double x0, double y0, double x1, double y1, rgb colour, double alpha = 1);
