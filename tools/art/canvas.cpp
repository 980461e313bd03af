/*
 * Builds canvas.h's deterministic maths from basic arithmetic alone: sine from range reduction and
 * a Taylor series, arctangent from argument folding and a series, e^x from a power-of-two split.
 * On top of that sit the colour ramp, byte conversion, a separable box blur, hash-based noise and
 * two painting routines that write through canvas::add and canvas::blend. The noise functions wrap
 * lattice cells with imod, so their output tiles over px × py cells. fbm stacks vnoise octaves,
 * and worley scatters one hashed feature point per cell.
 */
#include "art/canvas.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- maths

double dsqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }  // IEEE: correctly rounded

double dsin(double x) {
    // Reduce to [−π, π], then to [−π/2, π/2], then a Taylor series (error < 1e−12).
    const double two_pi = 2 * pi;
    double k = x / two_pi;
    // Rounds to the nearest whole turn, half away from zero. For x = 7, k = 1.114 rounds to 1 and
    // x becomes 0.717.
    k = double(int64_t(k >= 0 ? k + 0.5 : k - 0.5));
    x = x - k * two_pi;
    // Uses sin(π − x) = sin x to bring x into [−π/2, π/2]. For example, x = 2 becomes 1.1416.
    if (x > pi / 2)
        x = pi - x;
    else if (x < -pi / 2)
        x = -pi - x;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 10; ++n) {
        // Each term is the previous one times −x²/((2n)(2n+1)), giving x^(2n+1)/(2n+1)! with
        // alternating sign.
        term = -term * x2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double dcos(double x) { return dsin(x + pi / 2); }

static double atan_small(double z) {  // |z| ≤ tan(π/12)
    const double z2 = z * z;
    double term = z, sum = z;
    for (int n = 1; n <= 14; ++n) {
        // term holds (−1)^n z^(2n+1); the odd divisor is applied only when the term is summed.
        term = -term * z2;
        sum += term / double(2 * n + 1);
    }
    return sum;
}

static double datan(double z) {
    bool neg = z < 0;
    if (neg) z = -z;
    bool inv = z > 1;
    // atan z = π/2 − atan(1/z) for z > 1, so the series only ever sees z in [0, 1].
    if (inv) z = 1 / z;
    const double t15 = 0.26794919243112270;  // tan(π/12)
    const double r3 = 1.7320508075688772;    // √3
    double a;
    // The subtraction formula atan z = π/6 + atan((z√3 − 1)/(√3 + z)) pulls z down into the small
    // range. For z = 1 the argument becomes 0.268, which is tan(π/12) itself.
    if (z > t15)
        a = pi / 6 + atan_small((z * r3 - 1) / (r3 + z));
    else
        a = atan_small(z);
    if (inv) a = pi / 2 - a;
    return neg ? -a : a;
}

double datan2(double y, double x) {
    if (x == 0) return y > 0 ? pi / 2 : (y < 0 ? -pi / 2 : 0);
    double a = datan(y / x);
    // For x < 0 the quotient's angle is moved by ±π into the left half-plane. y = 0 then gives +π,
    // keeping the result in (−π, π].
    if (x < 0) a += y >= 0 ? pi : -pi;
    return a;
}

double dexp(double x) {
    // Below −700 the result is taken as 0; above 700, x is held at 700 so the ldexp scaling stays
    // finite.
    if (x < -700) return 0;
    if (x > 700) x = 700;
    const double ln2 = 0.69314718055994531;
    double k = x / ln2;
    int ki = int(k >= 0 ? k + 0.5 : k - 0.5);
    // Splits x = ki·ln2 + r with |r| about ln2/2 at most. For x = 1: ki = 1, r = 0.3069, the
    // series gives 1.3591, and ldexp doubles it to 2.718.
    double r = x - double(ki) * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n <= 18; ++n) {
        term = term * r / double(n);
        sum += term;
    }
    return std::ldexp(sum, ki);  // exact scaling by a power of two
}

rgb ramp(const std::vector<rgb>& stops, double t) {
    t = clamp01(t);
    // With three stops and t = 0.75, f = 1.5 and i = 1, so stops 1 and 2 are mixed half and half.
    // With t = 1, i = 2 and the last stop is returned.
    double f = t * double(stops.size() - 1);
    size_t i = size_t(f);
    if (i >= stops.size() - 1) return stops.back();
    return mix(stops[i], stops[i + 1], f - double(i));
}

uint8_t to_byte(double v) {
    // The negated test sends NaN as well as negative values to 0.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(int(v + 0.5));
}

std::vector<uint8_t> canvas::raw() const {
    std::vector<uint8_t> out(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        out[3 * i] = to_byte(px[i].r);
        out[3 * i + 1] = to_byte(px[i].g);
        out[3 * i + 2] = to_byte(px[i].b);
    }
    return out;
}

// ---------------------------------------------------------------- blur

template <class T, class Get, class Put>
static void blur_1d(int n, int r, bool wrap, Get get, Put put, T zero) {
    // The line is copied first because put writes back into the same image while later sums still
    // need the unblurred values.
    std::vector<T> line(static_cast<size_t>(n), zero);
    for (int i = 0; i < n; ++i) line[size_t(i)] = get(i);
    const double k = 1.0 / double(2 * r + 1);
    for (int i = 0; i < n; ++i) {
        T s = zero;
        for (int d = -r; d <= r; ++d) {
            int j = i + d;
            if (wrap)
                j = imod(j, n);
            else
                j = j < 0 ? 0 : (j >= n ? n - 1 : j);
            // Without wrap, out-of-range indices clamp to the end pixel. With r = 1 at i = 0 the
            // sum is line[0] + line[0] + line[1].
            s = s + line[size_t(j)];
        }
        put(i, s * k);
    }
}

layer blur(const layer& in, int r, bool wrap) {
    layer out = in;
    if (r <= 0) return out;
    // Rows are blurred first and the columns then blur that result, giving a (2r+1)² box. With r ≤
    // 0 the input is returned unchanged.
    for (int y = 0; y < out.h; ++y)
        blur_1d<double>(
            out.w, r, wrap, [&](int x) { return out.at(x, y); },
            [&](int x, double v) { out.at(x, y) = v; }, 0.0);
    for (int x = 0; x < out.w; ++x)
        blur_1d<double>(
            out.h, r, wrap, [&](int y) { return out.at(x, y); },
            [&](int y, double v) { out.at(x, y) = v; }, 0.0);
    return out;
}

canvas blur(const canvas& in, int r, bool wrap) {
    canvas out = in;
    if (r <= 0) return out;
    for (int y = 0; y < out.h; ++y)
        blur_1d<rgb>(
            out.w, r, wrap, [&](int x) { return out.at(x, y); },
            [&](int x, rgb v) { out.at(x, y) = v; }, rgb{});
    for (int x = 0; x < out.w; ++x)
        blur_1d<rgb>(
            out.h, r, wrap, [&](int y) { return out.at(x, y); },
            [&](int y, rgb v) { out.at(x, y) = v; }, rgb{});
    return out;
}

// ---------------------------------------------------------------- noise

uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t hash2(int x, int y, uint32_t seed) {
    return hash32(uint32_t(x) * 0x8DA6B343u ^
                  hash32(uint32_t(y) * 0xD8163841u + seed * 0xCB1AB31Fu));
}

static double quintic(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double vnoise(double x, double y, int px, int py, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    double tx = quintic(x - fx), ty = quintic(y - fy);
    // The four corners are wrapped, so x and x + px read the same hashes; px and py must be
    // positive.
    int x0 = imod(ix, px), x1 = imod(ix + 1, px), y0 = imod(iy, py), y1 = imod(iy + 1, py);
    double a = hash01(x0, y0, seed), b = hash01(x1, y0, seed);
    double c = hash01(x0, y1, seed), d = hash01(x1, y1, seed);
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

double fbm(double x, double y, int px, int py, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets its own seed, and its period doubles with its frequency, so every
        // octave tiles over the same area.
        sum += amp * vnoise(x, y, px, py, seed + uint32_t(o) * 101u);
        norm += amp;
        x *= 2;
        y *= 2;
        px *= 2;
        py *= 2;
        amp *= 0.5;
    }
    // Dividing by the summed amplitudes keeps the result in 0..1. For 3 octaves, norm is 0.875.
    return sum / norm;
}

cell_hit worley(double x, double y, int px, int py, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    // The 1e9 sentinels make the first two cells examined replace both distances.
    cell_hit h{1e9, 1e9, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int cx = ix + dx, cy = iy + dy;
            int wx = imod(cx, px), wy = imod(cy, py);
            uint32_t hh = hash2(wx, wy, seed);
            double ox = double(hh & 0xFFFF) / 65536.0, oy = double(hh >> 16) / 65536.0;
            // The low and high 16 hash bits place the feature point between 0.1 and 0.9 of its
            // cell on each axis.
            double ddx = double(cx) + 0.1 + ox * 0.8 - x, ddy = double(cy) + 0.1 + oy * 0.8 - y;
            double d = dsqrt(ddx * ddx + ddy * ddy);
            if (d < h.d1) {
                h.d2 = h.d1;
                h.d1 = d;
                // The id comes from the wrapped cell's hash, so a repeated tile repeats its ids.
                h.id = hash32(hh);
            } else if (d < h.d2)
                h.d2 = d;
        }
    return h;
}

// ---------------------------------------------------------------- drawing

void glow_dot(canvas& c, double x, double y, double radius, rgb colour, bool wrap_x) {
    // The reach of 3 radii plus one pixel covers every pixel where the falloff is still positive.
    int r = int(radius * 3) + 1;
    int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int yy = cy - r; yy <= cy + r; ++yy) {
        if (yy < 0 || yy >= c.h) continue;
        for (int xx = cx - r; xx <= cx + r; ++xx) {
            double dx = double(xx) + 0.5 - x, dy = double(yy) + 0.5 - y;
            double d2 = (dx * dx + dy * dy) / (radius * radius);
            // At 3 radii d2 = 9, so 1/(1 + 36) − 1/37 = 0; at the centre k is just under 1.
            double k = 1 / (1 + d2 * 4) - 1.0 / 37.0;  // zero at 3 radii
            if (k <= 0) continue;
            int px = xx;
            if (wrap_x)
                px = imod(xx, c.w);
            else if (px < 0 || px >= c.w)
                continue;
            c.add(px, yy, colour * k);
        }
    }
}

void fill_rect(canvas& c, double x0, double y0, double x1, double y1, rgb colour, double alpha) {
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y)
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
            // Coverage is the fraction of the pixel inside the rectangle. With x0 = 2.25, pixel 2
            // gets 0.75 horizontally.
            double cx = clamp01(std::min(double(x) + 1, x1) - std::max(double(x), x0));
            double cy = clamp01(std::min(double(y) + 1, y1) - std::max(double(y), y0));
            c.blend(x, y, colour, cx * cy * alpha);
        }
}
