// instruments.cpp — the twelve instruments of ZEDAV.XM, synthesised in code.
//
// Drums are one-shot samples rendered at kDrumRate (= 8363 * 4 Hz, so relative note +24 makes
// C-4 play them back at the rate they were made at). Pitched instruments are loops holding a
// whole number of cycles of every partial, so the loops are seamless; tune() gives each the
// relative note and finetune that put C-4 on middle C.
#include "music/music.h"

#include <cmath>

namespace music {

namespace dm {

double sin(double x) {
    const double two_pi = 2.0 * pi;
    double k = std::floor(x / two_pi + 0.5);
    double r = x - k * two_pi;  // [-pi, pi]
    if (r > pi / 2) r = pi - r;
    if (r < -pi / 2) r = -pi - r;
    double r2 = r * r, term = r, sum = r;
    for (int n = 1; n < 9; ++n) {
        term *= -r2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double exp(double x) {
    if (x < -700) return 0.0;
    const double ln2 = 0.6931471805599453;
    double n = std::floor(x / ln2 + 0.5);
    double r = x - n * ln2;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 22; ++k) {
        term *= r / k;
        sum += term;
    }
    return std::ldexp(sum, int(n));
}

double pow2(double x) { return exp(x * 0.6931471805599453); }

}  // namespace dm

namespace {

constexpr double drum_rate = 8363.0 * 4.0;  // 33452 Hz
using dm::pi;

// Scale to `peak` of full scale and round to integers.
std::vector<int32_t> quantise(const std::vector<double>& x, double peak, bool sixteen) {
    double m = 0;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    const double full = sixteen ? 32767.0 : 127.0;
    const double g = m > 0 ? peak * full / m : 0.0;
    std::vector<int32_t> out;
    out.reserve(x.size());
    for (double v : x) {
        double s = v * g;
        out.push_back(int32_t(std::floor(s + 0.5)));
    }
    return out;
}

// Soft saturation (Pade approximant of tanh, clamped).
double soft(double x) {
    if (x > 3) x = 3;
    if (x < -3) x = -3;
    return x * (27 + x * x) / (27 + 9 * x * x);
}

// A few inharmonic square waves: the metal of cymbals and hats.
double metal(double t, double scale) {
    static const double f[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double s = 0;
    for (double fr : f) {
        double ph = t * fr * scale;
        s += (ph - std::floor(ph)) < 0.5 ? 1.0 : -1.0;
    }
    return s / 6.0;
}

struct one_pole {  // y += a (x - y)
    double a, y = 0;
    explicit one_pole(double a_) : a(a_) {}
    double operator()(double x) { return y += a * (x - y); }
};

xm::sample drum(const char* name, const std::vector<double>& x, bool sixteen, double peak = 0.95) {
    xm::sample s;
    s.name = name;
    s.sixteen_bit = sixteen;
    s.data = quantise(x, peak, sixteen);
    xm::tune(s, drum_rate, xm::c4_hz);
    return s;
}

// Fade the last `ms` milliseconds to zero so one-shots end without a click.
void tail_fade(std::vector<double>& x, double ms) {
    size_t n = size_t(drum_rate * ms / 1000.0);
    if (n > x.size()) n = x.size();
    for (size_t i = 0; i < n; ++i) x[x.size() - 1 - i] *= double(i) / double(n);
}

xm::instrument one_shot(const char* name, xm::sample s) {
    xm::instrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(s));
    return ins;
}

// A kick that punches on small speakers: the pitch sweeps from 150 Hz down to 55 Hz, the body
// dies in about 80 ms, and a short 1-4 kHz click marks the beat where a speaker has no bass.
std::vector<double> kick() {
    const int n = int(drum_rate * 0.3);
    std::vector<double> x(n);
    double phase = 0;
    dm::xorshift rng(11);
    one_pole low(0.171), high(0.53);  // about 1 kHz and 4 kHz at the drum rate
    for (int i = 0; i < n; ++i) {
        double t = i / drum_rate;
        double f = 55.0 + 95.0 * dm::exp(-t / 0.03) + 150.0 * dm::exp(-t / 0.003);
        phase += 2 * pi * f / drum_rate;
        double a = dm::exp(-t / 0.055) * (t < 0.001 ? t / 0.001 : 1.0);
        double w = rng.uniform();
        double band = high(w - low(w));
        double click = (6.0 * band + 1.2 * dm::sin(2 * pi * 2500.0 * t)) * dm::exp(-t / 0.008);
        x[i] = soft(1.5 * a * dm::sin(phase)) + click;
    }
    tail_fade(x, 30);
    return x;
}

std::vector<double> snare() {
    const int n = int(drum_rate * 0.32);
    std::vector<double> x(n);
    dm::xorshift rng(22);
    one_pole lp(0.55), lp2(0.05);
    double p1 = 0, p2 = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / drum_rate;
        double f = 1.0 + 0.5 * dm::exp(-t / 0.01);
        p1 += 2 * pi * 185.0 * f / drum_rate;
        p2 += 2 * pi * 330.0 * f / drum_rate;
        double body = (dm::sin(p1) + 0.5 * dm::sin(p2)) * dm::exp(-t / 0.05);
        double w = lp(rng.uniform());
        double noise = (w - lp2(w)) * dm::exp(-t / 0.1);
        x[i] = 0.55 * body + 1.1 * noise;
    }
    tail_fade(x, 40);
    return x;
}

std::vector<double> hat(double seconds, double decay, uint64_t seed) {
    const int n = int(drum_rate * seconds);
    std::vector<double> x(n);
    dm::xorshift rng(seed);
    double prev = 0, prevm = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / drum_rate;
        double w = rng.uniform();
        double m = metal(t, 7.5);
        double hp = (w - prev) + 0.6 * (m - prevm);
        prev = w;
        prevm = m;
        x[i] = hp * dm::exp(-t / decay) * (t < 0.0005 ? t / 0.0005 : 1.0);
    }
    tail_fade(x, 10);
    return x;
}

std::vector<double> crash() {
    const int n = int(drum_rate * 2.2);
    std::vector<double> x(n);
    dm::xorshift rng(33);
    double prev = 0, prevm = 0;
    one_pole lp(0.7);
    for (int i = 0; i < n; ++i) {
        double t = i / drum_rate;
        double w = lp(rng.uniform());
        double m = metal(t, 4.3) + 0.5 * metal(t, 6.1);
        double hp = (w - prev) * 1.4 + 0.35 * (m - prevm);
        prev = w;
        prevm = m;
        double env = dm::exp(-t / 0.55) * 0.85 + 0.15 * dm::exp(-t / 0.05);
        x[i] = hp * env;
    }
    tail_fade(x, 200);
    return x;
}

std::vector<double> tom() {
    const int n = int(drum_rate * 0.45);
    std::vector<double> x(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / drum_rate;
        double f = 110.0 + 70.0 * dm::exp(-t / 0.06);
        phase += 2 * pi * f / drum_rate;
        x[i] = soft(1.3 * dm::sin(phase) * dm::exp(-t / 0.16));
    }
    tail_fade(x, 30);
    return x;
}

std::vector<double> riser_noise() {
    const int n = 16384;
    std::vector<double> x(n);
    dm::xorshift rng(44);
    one_pole lp(0.35), lp2(0.03);
    for (int i = 0; i < n; ++i) {
        double w = lp(rng.uniform());
        x[i] = w - lp2(w);
    }
    return x;
}

// A loop of `len` frames holding voices of cycles[v] whole cycles each, with harmonic h of
// amplitude amp(h) and a seeded random phase per partial; partials above `limit` times the
// Nyquist frequency of the loop are left out.
template <class amp_fn>
std::vector<double> additive(int len, const std::vector<int>& cycles, amp_fn amp, double limit,
                             uint64_t seed, bool random_phase) {
    std::vector<double> x(size_t(len), 0.0);
    dm::xorshift rng(seed);
    for (int c : cycles) {
        for (int h = 1; double(h) * c < limit * len / 2.0; ++h) {
            double a = amp(h);
            double ph = random_phase ? (rng.uniform() + 1.0) * pi : 0.0;
            if (a == 0) continue;
            const int64_t step = int64_t(h) * c;
            for (int i = 0; i < len; ++i) {
                int64_t m = (step * i) % len;  // exact phase reduction
                x[size_t(i)] += a * dm::sin(2 * pi * double(m) / len + ph);
            }
        }
    }
    return x;
}

xm::sample looped(const char* name, const std::vector<double>& x, double cycles_of_fundamental,
                  double peak, uint8_t pan) {
    xm::sample s;
    s.name = name;
    s.sixteen_bit = true;
    s.data = quantise(x, peak, true);
    s.loop = xm::loop_mode::forward;
    s.loop_start = 0;
    s.loop_length = uint32_t(x.size());
    s.panning = pan;
    // At any playback rate R the loop of N frames sounds at R * cycles / N.
    xm::tune(s, xm::c4_rate,
             xm::c4_rate * cycles_of_fundamental / double(x.size()));  // mean of the voices
    return s;
}

xm::envelope envelope(std::vector<xm::envelope_point> pts, int sustain = -1, int loop_start = -1,
                      int loop_end = -1) {
    xm::envelope e;
    e.on = true;
    e.points = std::move(pts);
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

}  // namespace

std::vector<xm::instrument> make_instruments() {
    std::vector<xm::instrument> v;
    xm::instrument lead_double;  // made with the lead, numbered after the glass

    v.push_back(one_shot("kick", drum("kick", kick(), true)));
    v.push_back(one_shot("snare", drum("snare", snare(), true)));
    {
        xm::sample s = drum("closed hat", hat(0.09, 0.018, 55), false, 0.9);
        s.panning = 204;
        v.push_back(one_shot("closed hat", s));
    }
    {
        xm::sample s = drum("open hat", hat(0.5, 0.14, 66), false, 0.9);
        s.panning = 52;
        v.push_back(one_shot("open hat", s));
    }
    {
        xm::sample s = drum("crash", crash(), true);
        s.panning = 104;
        v.push_back(one_shot("crash", s));
    }
    {
        xm::sample s = drum("tom", tom(), true);
        v.push_back(one_shot("tom", s));
    }
    {
        // Noise swell, 8-bit, ping-pong loop: played with rising portamento before drops.
        xm::sample s = drum("riser", riser_noise(), false, 0.9);
        s.loop = xm::loop_mode::pingpong;
        s.loop_start = 2048;
        s.loop_length = uint32_t(s.data.size()) - 2048;
        s.panning = 128;
        xm::instrument ins = one_shot("riser", s);
        ins.panning_envelope = envelope({{0, 32}, {40, 16}, {80, 48}, {120, 32}}, -1, 0, 3);
        v.push_back(ins);
    }
    {
        // Bass: a bright saw, one cycle of 256 frames, its harmonics reaching well into the
        // range small speakers play (the song plays it an octave above the chord's root).
        auto x = additive(
            256, {1},
            [](int h) { return (h == 1 ? 1.3 : 1.0 / h) / (1.0 + (h / 18.0) * (h / 18.0)); }, 0.9,
            0, false);
        xm::instrument ins;
        ins.name = "bass";
        ins.samples.push_back(looped("bass saw", x, 1, 0.9, 128));
        ins.volume_envelope = envelope({{0, 64}, {4, 50}, {14, 40}, {40, 34}}, 3);
        ins.fadeout = 2400;
        v.push_back(ins);
    }
    {
        // Pad: three detuned saws (127, 128 and 129 cycles in 8192 frames), dark.
        auto x = additive(
            8192, {127, 128, 129}, [](int h) { return 1.0 / h / (1.0 + (h / 5.0) * (h / 5.0)); },
            0.85, 77, true);
        xm::instrument ins;
        ins.name = "pad";
        ins.samples.push_back(looped("pad 3 saws", x, 128, 0.9, 128));
        // Two channel sets take turns bar by bar: one chord swells while the last one fades.
        ins.volume_envelope = envelope({{0, 0}, {18, 44}, {40, 36}, {80, 32}}, 3);
        ins.panning_envelope = envelope({{0, 32}, {90, 22}, {180, 42}, {270, 32}}, -1, 0, 3);
        ins.fadeout = 600;
        v.push_back(ins);
    }
    {
        // Lead: two pulse waves (duty 30 %), 128 and 129 cycles in 8192 frames, with vibrato.
        auto x = additive(
            8192, {128, 129},
            [](int h) {
                return (2.0 / (h * pi)) * dm::sin(pi * h * 0.3) / (1.0 + (h / 11.0) * (h / 11.0));
            },
            0.75, 88, false);
        xm::instrument ins;
        ins.name = "lead";
        ins.samples.push_back(
            looped("lead pulse", x, 128.5, 0.9, 72));  // sounds between its voices
        ins.volume_envelope = envelope({{0, 0}, {2, 64}, {10, 52}, {30, 46}}, 3);
        ins.fadeout = 1400;
        ins.vibrato_type = 0;
        ins.vibrato_sweep = 48;
        ins.vibrato_depth = 3;
        ins.vibrato_rate = 10;
        v.push_back(ins);
        // Its double on a channel of its own, panned to the other side and tuned 9 cents
        // sharp: the two channels beat against each other, a tracker's chorus.
        ins.name = "lead double";
        xm::sample& d = ins.samples[0];
        d.name = "lead pulse +9 cents";
        d.panning = 184;
        if (d.finetune <= 127 - 12) {
            d.finetune = int8_t(d.finetune + 12);
        } else {
            d.relative_note = int8_t(d.relative_note + 1);
            d.finetune = int8_t(d.finetune + 12 - 128);
        }
        ins.vibrato_rate = 9;
        lead_double = ins;
    }
    {
        // Arpeggio pluck: bright saw-square, one cycle of 64 frames, decaying.
        auto x = additive(
            64, {1},
            [](int h) { return (h % 2 ? 1.0 : 0.5) / h / (1.0 + (h / 14.0) * (h / 14.0)); }, 0.8, 0,
            false);
        xm::instrument ins;
        ins.name = "arp";
        ins.samples.push_back(looped("arp saw", x, 1, 0.9, 80));
        ins.volume_envelope = envelope({{0, 64}, {5, 34}, {14, 14}, {30, 4}, {45, 0}});
        v.push_back(ins);
    }
    {
        // Glass: a bell-like tine of a few partials, long decay.
        auto x = additive(
            64, {1},
            [](int h) {
                switch (h) {
                case 1:
                    return 1.0;
                case 2:
                    return 0.35;
                case 3:
                    return 0.1;
                case 4:
                    return 0.22;
                case 6:
                    return 0.07;
                default:
                    return 0.0;
                }
            },
            0.8, 0, false);
        xm::instrument ins;
        ins.name = "glass";
        ins.samples.push_back(looped("glass tine", x, 1, 0.9, 150));
        ins.volume_envelope = envelope({{0, 64}, {8, 44}, {40, 24}, {120, 10}, {240, 0}});
        ins.fadeout = 800;
        ins.vibrato_sweep = 0;
        ins.vibrato_depth = 1;
        ins.vibrato_rate = 6;
        v.push_back(ins);
    }
    v.push_back(lead_double);
    return v;
}

}  // namespace music
