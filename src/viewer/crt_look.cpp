// The look of a VGA monitor: see crt_look.h.
//
// Numbers are fixed point in 16-bit lanes, four a pixel (blue, green, red,
// and an unused fourth that stays 0, the byte order of 0x00RRGGBB words):
//   brightness  Q16: 0..65535 for black..white
//   profile t   Q13: 0..8192 for 0..1
//   light sums  Q13, halation Q13
// The plain C++ and the SSE2/AVX2 paths do the same integer steps lane by
// lane: products keep their high 16 bits (x * y >> 16), sums saturate where
// the SIMD adds saturate, so all give the same bytes.
//
// One file, over 400 lines: the look's tables (prepare), the plain row
// shading and the drawing share the fixed-point conventions above.  The
// SSE2 and AVX2 twins of the row steps are in crt_look_vector.cpp, as the
// effects keep theirs in *_vector.cpp.
#include "viewer/crt_look.h"

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <cstring>

#include "viewer/crt_look_vector.h"
#include "pc/vector_code.h"
#include "pc/video.h"

namespace {

using namespace crt_paths;

constexpr int source_w = screen_width;   // 320
constexpr int source_h = screen_height;  // 200

// The tube: light = signal^2.5, where today's panels show signal^2.2.
constexpr double tube_gamma = 2.5 / 2.2;
// The analogue signal: a tenth of each pixel leaks into each neighbour, and
// a step between two pixels takes half a pixel.
constexpr double leak = 0.10;
constexpr double step_width = 0.5;
// The beam's profile across a scanline, in scanlines: 1.5 * (1 - d^2 / r^2)
// clipped to 0..1 (a flat top, then a falling edge), with r from 0.5 for
// black to 0.62 for white.  At r = 0.62 two white lines meet at half height
// and the picture is nearly even; dark lines leave black gaps.
constexpr double profile_top = 1.5;
constexpr double radius_dark = 0.5;
constexpr double radius_bright = 0.62;
// Halation: the light of each 4x4 block of pixels, blurred over a few
// blocks (a dozen pixels and more), this strong.  Worked out on the blocks
// and drawn with linear steps between them: it has no fine detail.
constexpr double halation = 0.12;
constexpr int halo_block = 4;
constexpr int halo_w = source_w / halo_block, halo_h = source_h / halo_block;  // 80 x 50
constexpr int halo_radius = 2;                                                 // blocks

// The grey whose brightness the gain keeps.  Through the tube's gamma and
// the beam's profile a pixel's light grows faster than its level, so the
// grey is set where the show's frames come out as bright on the whole as
// the sharp picture (their mean level is 0.37): darker pixels a little
// darker, as on the tube, brighter ones a little brighter.
constexpr double calibration_grey = 0.4;

inline uint16_t high16(uint32_t a, uint32_t b) { return uint16_t((a * b) >> 16); }

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

struct tone_table {
    uint16_t value[256];
    tone_table() {
        for (int i = 0; i < 256; ++i)
            value[i] = uint16_t(std::lround(65535.0 * std::pow(i / 255.0, tube_gamma)));
    }
};
const tone_table tone;

// One lane of one output pixel: the two scanlines' light, the halation, the
// grille and the gain.  The SIMD twins (crt_look_vector.cpp) do exactly this.
inline uint8_t shade(uint16_t c1, uint16_t c2, uint16_t halo, uint16_t mask, int16_t a1, int16_t a2,
                     uint16_t b1, uint16_t b2) {
    int t1 = std::clamp(int(a1) + int(high16(b1, c1)), 0, q13);
    int t2 = std::clamp(int(a2) + int(high16(b2, c2)), 0, q13);
    int sum = high16(c1, uint32_t(t1)) + high16(c2, uint32_t(t2)) + halo;
    int doubled = std::min(2 * sum, 32767);          // Q14, at most 2
    int level = (doubled * mask + (1 << 14)) >> 15;  // rounded, as pmulhrsw does
    return uint8_t(std::min(level, 255));
}

// Where output pixel i of n falls on a row of m samples: the sample at or
// before its centre and the fraction of the way to the next (0 at the ends).
int sample(int i, int n, int m, double& f) {
    double u = (i + 0.5) * m / n - 0.5;
    int k = int(std::floor(u));
    f = u - k;
    if (k < 0) k = 0, f = 0;
    if (k >= m - 1) k = m - 1, f = 0;
    return k;
}

// Box blur of radius r along rows (step 1 pixel) or columns (step one row),
// black beyond the edges, in place over `count` lines of `length` pixels.
void box_blur(uint16_t* pixels, int lines, int length, int line_step, int pixel_step, int r,
              std::vector<uint32_t>& line) {
    line.resize(size_t(length) * lanes);
    const uint32_t reciprocal = (1u << 16) / uint32_t(2 * r + 1);
    for (int n = 0; n < lines; ++n) {
        uint16_t* p = pixels + size_t(n) * line_step;
        for (int i = 0; i < length; ++i)
            for (int l = 0; l < lanes; ++l)
                line[size_t(i) * lanes + l] = p[size_t(i) * pixel_step + l];
        uint32_t sum[lanes] = {};
        for (int i = 0; i < r && i < length; ++i)
            for (int l = 0; l < lanes; ++l) sum[l] += line[size_t(i) * lanes + l];
        for (int i = 0; i < length; ++i) {
            if (i + r < length)
                for (int l = 0; l < lanes; ++l) sum[l] += line[size_t(i + r) * lanes + l];
            for (int l = 0; l < lanes; ++l)
                p[size_t(i) * pixel_step + l] = uint16_t((uint64_t(sum[l]) * reciprocal) >> 16);
            if (i - r >= 0)
                for (int l = 0; l < lanes; ++l) sum[l] -= line[size_t(i - r) * lanes + l];
        }
    }
}

}  // namespace

namespace crt_paths {

void widen_row_plain(uint16_t* out, const uint16_t* row, const int32_t* source,
                     const uint16_t* weights, int width) {
    for (int x = 0; x < width; ++x) {
        const uint16_t* p0 = row + lanes * source[2 * x];
        const uint16_t* p1 = row + lanes * source[2 * x + 1];
        const uint16_t* w = weights + 2 * lanes * x;
        for (int l = 0; l < lanes; ++l)
            out[lanes * x + l] = uint16_t(high16(p0[l], w[l]) + high16(p1[l], w[lanes + l]));
    }
}

void shade_plain(uint32_t* out, const row_constants& k, int from, int to) {
    for (int x = from; x < to; ++x) {
        uint32_t word = 0;
        for (int l = 0; l < 3; ++l) {
            int i = lanes * x + l;
            word |= uint32_t(shade(k.c1[i], k.c2[i], k.halo[i], k.mask[i], k.a1, k.a2, k.b1, k.b2))
                    << (8 * l);
        }
        out[x] = word;
    }
}

}  // namespace crt_paths

int32_t crt_vector_level() {
    static_assert(crt_plain == 0 && crt_sse2 == 1 && crt_avx2 == 2);
    return vector_level_once();
}

bool parse_picture_look(const std::string& text, picture_look& look) {
    if (text == "sharp")
        look = picture_look::sharp;
    else if (text == "crt")
        look = picture_look::crt;
    else
        return false;
    return true;
}

const char* picture_look_name(picture_look look) {
    return look == picture_look::crt ? "crt" : "sharp";
}

namespace {

int scanlines_for_height(int height) {
    double rows = double(height) / source_h;  // output rows per source row
    return rows >= 5 ? 2 * source_h : rows >= 3 ? source_h : 0;
}

int mask_period_for_width(int width) {
    double columns = double(width) / source_w;  // output columns per source pixel
    return columns >= 4 ? 3 : columns >= 2 ? 2 : 0;
}

// How much of each stripe's light the grille lets through the other colours.
double mask_dim(int width) {
    double columns = double(width) / source_w;
    return std::min(0.25, 0.05 * columns);
}

double mask_factor(int period, double dim, int x, int lane) {  // lane 0 blue, 1 green, 2 red
    if (period == 3) {
        static constexpr int stripe_lane[3] = {2, 1, 0};  // red, green, blue stripes
        return stripe_lane[x % 3] == lane ? 1.0 : 1.0 - dim;
    }
    if (period == 2) {  // magenta, then green
        bool lit = (x % 2 == 0) ? lane != 1 : lane == 1;
        return lit ? 1.0 : 1.0 - dim;
    }
    return 1.0;
}

// The profile of scanline light at distance d (scanlines) from its centre,
// averaged over an output row of height h: t = clamp(a + b * brightness).
void profile(double d, double h, int16_t& a, uint16_t& b) {
    double d2 = d * d + h * h / 12;  // the mean of d^2 over the row's height
    double dark = 1 / (radius_dark * radius_dark), bright = 1 / (radius_bright * radius_bright);
    double av = profile_top * (1 - d2 * dark), bv = profile_top * d2 * (dark - bright);
    // b stays under 4, so any a below -4 gives t = 0 as -4 does.
    a = int16_t(std::clamp(std::lround(av * q13), -32768L, 32767L));
    b = uint16_t(std::clamp(std::lround(bv * q13), 0L, 32767L));
}

}  // namespace

crt_plan crt_plan_for(int width, int height) {
    crt_plan plan;
    plan.scanlines = scanlines_for_height(height);
    plan.mask_period = mask_period_for_width(width);
    return plan;
}

void crt_look::prepare(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    plan_ = crt_plan_for(width, height);

    column_source_.assign(size_t(width) * 2, 0);
    halo_source_.assign(size_t(width) * 2, 0);
    beam_weights_.assign(size_t(width) * 2 * lanes, 0);
    halo_weights_.assign(size_t(width) * 2 * lanes, 0);
    for (int x = 0; x < width; ++x) {
        double f = 0;
        int i = sample(x, width, source_w, f);
        column_source_[2 * x] = i;
        column_source_[2 * x + 1] = std::min(i + 1, source_w - 1);
        uint16_t beam = uint16_t(std::lround(65535 * smoothstep((f - 0.5) / step_width + 0.5)));
        i = sample(x, width, halo_w, f);
        halo_source_[2 * x] = i;
        halo_source_[2 * x + 1] = std::min(i + 1, halo_w - 1);
        uint16_t halo = uint16_t(std::lround(65535 * f));
        for (int l = 0; l < lanes; ++l) {
            beam_weights_[2 * lanes * x + l] = uint16_t(65535 - beam);
            beam_weights_[2 * lanes * x + lanes + l] = beam;
            halo_weights_[2 * lanes * x + l] = uint16_t(65535 - halo);
            halo_weights_[2 * lanes * x + lanes + l] = halo;
        }
    }

    rows_.assign(size_t(height), {});
    const int n = plan_.scanlines;
    for (int y = 0; y < height; ++y) {
        output_row& r = rows_[size_t(y)];
        if (n == 0) {  // no scanlines: the nearest row, whole
            r.beam1 = r.beam2 = std::min(source_h - 1, int((y + 0.5) * source_h / height));
            r.a1 = q13, r.b1 = 0;
            r.a2 = -32768, r.b2 = 0;
        } else {
            double p = (y + 0.5) * n / height - 0.5;  // in scanlines, from the first one's centre
            int j = int(std::floor(p));
            double d = p - j;
            double h = double(n) / height;
            profile(d, h, r.a1, r.b1);
            profile(1 - d, h, r.a2, r.b2);
            // Beyond the first and the last scanline there is no light.
            if (j < 0) r.a1 = -32768, r.b1 = 0;
            if (j + 1 >= n) r.a2 = -32768, r.b2 = 0;
            r.beam1 = std::clamp(j, 0, n - 1) * source_h / n;
            r.beam2 = std::clamp(j + 1, 0, n - 1) * source_h / n;
        }
        r.halo = std::min(source_h - 1, int((y + 0.5) * source_h / height));
    }

    // The gain: the calibration grey on the sharp picture comes out as
    // bright through the tube's gamma, the profile, the halation and the
    // grille, worked out over this size's own rows and columns.
    double signal = std::pow(calibration_grey, tube_gamma);
    double light = 0;
    for (const output_row& r : rows_) {
        auto t = [signal](int16_t a, uint16_t b) {
            return std::clamp((a + b * signal) / q13, 0.0, 1.0);
        };
        light += signal * (t(r.a1, r.b1) + t(r.a2, r.b2));
    }
    light = light / height + halation * signal * signal;
    const double dim = mask_dim(width);
    double grille = 0;
    for (int x = 0; x < width; ++x)
        for (int l = 0; l < 3; ++l) grille += mask_factor(plan_.mask_period, dim, x, l);
    grille /= 3.0 * width;
    plan_.gain = std::clamp(calibration_grey / (light * grille), 1.0, 2.0);

    mask_.assign(size_t(width) * lanes, 0);
    for (int x = 0; x < width; ++x)
        for (int l = 0; l < 3; ++l) {
            double m = std::min(2.0, plan_.gain * mask_factor(plan_.mask_period, dim, x, l));
            mask_[size_t(x) * lanes + l] = uint16_t(std::lround(m * 255 * 2));
        }

    wide_beam_.assign(size_t(source_h) * width * lanes, 0);
    wide_halo_.assign(size_t(halo_h) * width * lanes, 0);
    row_halo_.assign(size_t(source_h) * width * lanes, 0);
    halo_rows_.assign(source_h, {});
    for (int y = 0; y < source_h; ++y) {
        double f = 0;
        halo_row& h = halo_rows_[size_t(y)];
        h.above = sample(y, source_h, halo_h, f);
        h.below = std::min(h.above + 1, halo_h - 1);
        h.w_below = uint16_t(std::lround(65535 * f));
        h.w_above = uint16_t(65535 - h.w_below);
    }
}

// The source through the tube's gamma and the signal's leak, and its halation.
void crt_look::prepare_source(const uint32_t* screen) {
    spread_.resize(size_t(source_w) * source_h * lanes);
    halo_.assign(size_t(halo_w) * halo_h * lanes, 0);
    const uint16_t side = uint16_t(std::lround(leak * 65536)), middle = uint16_t(65535 - 2 * side);
    // One row through the tone table, its end pixels repeated once each side.
    alignas(16) uint16_t level[(source_w + 2) * lanes];
    alignas(16) uint16_t light[source_w * lanes];
    for (int y = 0; y < source_h; ++y) {
        const uint32_t* in = screen + y * source_w;
        for (int x = 0; x < source_w; ++x) {
            uint32_t p = in[x];
            uint16_t* v = level + (x + 1) * lanes;
            v[0] = tone.value[p & 0xFF];
            v[1] = tone.value[(p >> 8) & 0xFF];
            v[2] = tone.value[(p >> 16) & 0xFF];
            v[3] = 0;
        }
        for (int l = 0; l < lanes; ++l) {
            level[l] = level[lanes + l];
            level[(source_w + 1) * lanes + l] = level[source_w * lanes + l];
        }
        uint16_t* out = spread_.data() + size_t(y) * source_w * lanes;
        for (int i = 0; i < source_w * lanes; ++i) {
            uint16_t v = uint16_t(high16(level[i], side) + high16(level[i + lanes], middle) +
                                  high16(level[i + 2 * lanes], side));
            out[i] = v;
            light[i] = uint16_t(high16(v, v) >> 4);  // a 16th: 16 pixels to a block
        }
        // The light of each 4x4 block, summed.
        uint16_t* glow = halo_.data() + size_t(y / halo_block) * halo_w * lanes;
        for (int b = 0; b < halo_w; ++b)
            for (int l = 0; l < lanes; ++l) {
                const uint16_t* t = light + b * halo_block * lanes + l;
                glow[b * lanes + l] =
                    uint16_t(glow[b * lanes + l] + t[0] + t[lanes] + t[2 * lanes] + t[3 * lanes]);
            }
    }
    // Two box blurs each way: a soft bell of light around bright areas.
    for (int pass = 0; pass < 2; ++pass) {
        box_blur(halo_.data(), halo_h, halo_w, halo_w * lanes, lanes, halo_radius, sums_);
        box_blur(halo_.data(), halo_w, halo_h, lanes, halo_w * lanes, halo_radius, sums_);
    }
    const uint32_t strength = uint32_t(std::lround(halation * 65536));
    for (uint16_t& h : halo_) h = uint16_t((uint32_t(h) * strength) >> 19);  // Q16 to Q13
}

void crt_look::widen_rows(int32_t vector_level) {
    auto widen = [&](uint16_t* out, const uint16_t* row, const int32_t* source,
                     const uint16_t* weights) {
#if defined(__SSE2__)
        if (vector_level >= crt_sse2) return widen_row_sse2(out, row, source, weights, width_);
#endif
        (void)vector_level;
        widen_row_plain(out, row, source, weights, width_);
    };
    const size_t wide = size_t(width_) * lanes;
    for (int y = 0; y < source_h; ++y)
        widen(wide_beam_.data() + y * wide, spread_.data() + size_t(y) * source_w * lanes,
              column_source_.data(), beam_weights_.data());
    for (int y = 0; y < halo_h; ++y)
        widen(wide_halo_.data() + y * wide, halo_.data() + size_t(y) * halo_w * lanes,
              halo_source_.data(), halo_weights_.data());
    // The halation of each source row, between the blocks' rows above and below.
    for (int y = 0; y < source_h; ++y) {
        const halo_row& h = halo_rows_[size_t(y)];
        const uint16_t* above = wide_halo_.data() + h.above * wide;
        const uint16_t* below = wide_halo_.data() + h.below * wide;
        uint16_t* out = row_halo_.data() + y * wide;
        size_t i = 0;
#if defined(__SSE2__)
        if (vector_level >= crt_sse2)
            i = blend_rows_sse2(out, above, below, h.w_above, h.w_below, wide);
#endif
        for (; i < wide; ++i)
            out[i] = uint16_t(high16(above[i], h.w_above) + high16(below[i], h.w_below));
    }
}

void crt_look::draw_rows(uint32_t* out, size_t pitch, int32_t vector_level) {
    const size_t wide = size_t(width_) * lanes;
    for (int y = 0; y < height_; ++y) {
        const output_row& r = rows_[size_t(y)];
        row_constants k{wide_beam_.data() + r.beam1 * wide,
                        wide_beam_.data() + r.beam2 * wide,
                        row_halo_.data() + r.halo * wide,
                        mask_.data(),
                        r.a1,
                        r.a2,
                        r.b1,
                        r.b2};
        uint32_t* line = out + size_t(y) * pitch;
#if ZAX_AVX2_CODE
        if (vector_level >= crt_avx2) {
            shade_avx2(line, k, width_);
            continue;
        }
#endif
#if defined(__SSE2__)
        if (vector_level >= crt_sse2) {
            shade_sse2(line, k, width_);
            continue;
        }
#endif
        (void)vector_level;
        shade_plain(line, k, 0, width_);
    }
}

void crt_look::draw(const uint32_t* screen, int width, int height, uint32_t* out) {
    draw(screen, width, height, out, crt_vector_level());
}

void crt_look::draw(const uint32_t* screen, int width, int height, uint32_t* out,
                    int32_t vector_level) {
    draw(screen, width, height, out, size_t(width), vector_level);
}

void crt_look::draw(const uint32_t* screen, int width, int height, uint32_t* out, size_t pitch,
                    int32_t vector_level) {
    if (width <= 0 || height <= 0) return;
    prepare(width, height);
    prepare_source(screen);
    widen_rows(vector_level);
    draw_rows(out, pitch, vector_level);
}
