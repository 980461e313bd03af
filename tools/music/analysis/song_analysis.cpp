/*
 * Measures a tracker module's level, loudness, low-frequency share, stereo width and structure
 * through libxmp. render_song plays the module once into float stereo sample vectors, recording
 * when each order position starts, where bars fall and when the last note is struck. The other
 * measures take that render and a span in seconds, turn the span into sample indices with
 * frame_at, and pass samples through chains of stateful biquads to yield dB, LUFS or LU figures.
 * Every measure copies its filter chain per channel, so no filter history leaks between channels
 * or calls. max_pattern_similarity loads the module again and compares pattern contents rather
 * than audio.
 */
#include "music/analysis/song_analysis.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>

namespace song_analysis {
namespace {

constexpr double pi = 3.14159265358979323846;

// A biquad in direct form I, coefficients from the Audio EQ Cookbook.
struct biquad {
    // Coefficients are stored already divided by a0, so operator() needs no division; the defaults
    // pass input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. Each channel needs its own copy, or one channel's history
    // would feed the other's output.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

biquad low_pass(double hz, double q) {
    // w is the corner in radians per sample, and alpha sets the bandwidth from q.
    const double w = 2 * pi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

biquad high_pass(double hz, double q) {
    const double w = 2 * pi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

biquad high_shelf(double hz, double q, double gain_db) {
    // a is the square root of the linear shelf gain: for the gain of about 4 dB used below, a =
    // 10^(4/40), roughly 1.259.
    const double a = std::pow(10.0, gain_db / 40), w = 2 * pi * hz / rate;
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), s = 2 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1) + (a - 1) * c + s), -2 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - s), (a + 1) - (a - 1) * c + s,
                      2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - s);
}

// A first-order section from the bilinear transform of w/(s+w) (or s/(s+w)), pre-warped.
biquad first_order(double hz, bool high) {
    // k pre-warps the corner so the digital section's corner lands at hz. The high form has b0 = 1
    // and b1 = -1, a zero at 0 Hz.
    const double k = std::tan(pi * hz / rate);
    return high ? normalised(1, -1, 0, 1 + k, k - 1, 0) : normalised(k, k, 0, 1 + k, k - 1, 0);
}

// Butterworth, fourth order: two biquads.
std::vector<biquad> butterworth4(double hz, bool high) {
    std::vector<biquad> v;
    // These two q values, 1/(2 cos(π/8)) and 1/(2 cos(3π/8)), cascade into a maximally flat
    // fourth-order response.
    for (double q : {0.5411961001461971, 1.3065629648763766})
        v.push_back(high ? high_pass(hz, q) : low_pass(hz, q));
    return v;
}

// K-weighting of ITU-R BS.1770: a high shelf near 1.7 kHz and a high-pass near 38 Hz.
std::vector<biquad> k_weighting() {
    return {high_shelf(1681.974450955533, 0.7071752369554196, 3.999843853973347),
            high_pass(38.13547087602444, 0.5003270373238773)};
}

// A-weighting (IEC 61672): zeros at 0 Hz, poles at 20.6 Hz (twice), 107.7 Hz, 737.9 Hz and
// 12194 Hz (twice); gain set to 0 dB at 1 kHz.
std::vector<biquad> a_weighting() {
    std::vector<biquad> v = {first_order(20.598997, true),  first_order(20.598997, true),
                             first_order(107.65265, true),  first_order(737.86223, true),
                             first_order(12194.217, false), first_order(12194.217, false)};
    // Measure the gain at 1 kHz and fold its inverse into the first section.
    std::vector<biquad> probe = v;
    double sum = 0;
    // n is one second of samples. The first second lets the chain settle, and only the second
    // second is summed.
    const int n = rate;
    for (int i = 0; i < 2 * n; ++i) {
        double y = std::sin(2 * pi * 1000.0 * i / rate);
        for (biquad& f : probe) y = f(y);
        if (i >= n) sum += y * y;
    }
    // A unit sine has mean square 1/2, so 2·sum/n is the chain's squared gain at 1 kHz. If the
    // chain passed it at 0.8, sum/n ≈ 0.32 and g = 1.25.
    const double g = 1.0 / std::sqrt(2.0 * sum / n);
    // The sections are linear, so scaling the first one's numerator scales the whole chain.
    v[0].b0 *= g;
    v[0].b1 *= g;
    v[0].b2 *= g;
    return v;
}

double run(std::vector<biquad>& chain, double x) {
    for (biquad& f : chain) x = f(x);
    return x;
}

size_t frame_at(const render& r, double seconds) {
    // Times at or before zero give index 0, and times past the end clamp to the render's length,
    // so indices never run past r.left. render_song always appends both channels together.
    const double f = std::floor(seconds * rate);
    if (f <= 0) return 0;
    return std::min(r.left.size(), size_t(f));
}

// Zero or negative power gives -200 dB rather than calling log10 on it.
double db(double power) { return power > 0 ? 10.0 * std::log10(power) : -200.0; }

// Mean square of both channels through `chain` (one copy per channel), over the span.
double filtered_power(const render& r, span s, const std::vector<biquad>& chain) {
    std::vector<biquad> cl = chain, cr = chain;
    const size_t a = frame_at(r, s.from), b = frame_at(r, s.to);
    // Run the filters from a little earlier so that they have settled at the span's start.
    const size_t warm = a > size_t(rate / 5) ? a - size_t(rate / 5) : 0;
    double sum = 0;
    for (size_t i = warm; i < b; ++i) {
        const double l = run(cl, r.left[i]), rr = run(cr, r.right[i]);
        if (i >= a) sum += l * l + rr * rr;
    }
    // Divides by the sample count of both channels. An empty or reversed span gives 0, which db
    // turns into -200.
    return b > a ? sum / double(2 * (b - a)) : 0.0;
}

// Mean square of the K-weighted signal in 400 ms blocks every 100 ms (sum of channels).
std::vector<double> k_blocks(const render& r, span s, double block_seconds, bool mono) {
    std::vector<biquad> cl = k_weighting(), cr = k_weighting();
    const size_t a = frame_at(r, s.from), b = frame_at(r, s.to);
    std::vector<double> sq;  // per 100 ms step: sum of squares
    // One step is rate/10 samples, or 100 ms. A final partial step is dropped.
    const size_t step = rate / 10;
    double acc = 0;
    size_t in_step = 0;
    for (size_t i = a; i < b; ++i) {
        double l = r.left[i], rr = r.right[i];
        // With mono, both channels carry their mean before filtering, so content that is out of
        // phase between them cancels.
        if (mono) l = rr = (l + rr) / 2;
        l = run(cl, l);
        rr = run(cr, rr);
        acc += l * l + rr * rr;
        if (++in_step == step) {
            sq.push_back(acc);
            acc = 0;
            in_step = 0;
        }
    }
    // Rounded steps per block: 0.4 s gives 4 and 3.0 s gives 30. Blocks slide one step at a time,
    // so 400 ms blocks overlap by three quarters.
    const size_t per_block = size_t(block_seconds * 10 + 0.5);
    std::vector<double> blocks;
    for (size_t i = 0; i + per_block <= sq.size(); ++i) {
        double sum = 0;
        for (size_t k = 0; k < per_block; ++k) sum += sq[i + k];
        // Divides by one channel's sample count, so the two channels' powers add rather than
        // average.
        blocks.push_back(sum / double(per_block * step));
    }
    return blocks;
}

// The -0.691 offset turns K-weighted mean square into LUFS.
double lufs(double mean_square) { return -0.691 + db(mean_square); }

double gated_loudness(const std::vector<double>& blocks) {
    std::vector<double> kept;
    for (double z : blocks)
        if (lufs(z) > -70) kept.push_back(z);
    if (kept.empty()) return -200;
    double mean = 0;
    for (double z : kept) mean += z;
    mean /= double(kept.size());
    // Relative gate: 10 LU below the loudness of the mean of the blocks that survived the absolute
    // gate.
    const double gate = lufs(mean) - 10;
    double sum = 0;
    int n = 0;
    for (double z : kept)
        if (lufs(z) > gate) {
            sum += z;
            ++n;
        }
    return n ? lufs(sum / n) : -200;
}

}  // namespace

render render_song(const std::vector<uint8_t>& module, const std::vector<int>& solo) {
    render r;
    xmp_context ctx = xmp_create_context();
    // An empty or unloadable module returns a render with loaded left false and no samples.
    if (module.empty() ||
        xmp_load_module_from_memory(ctx, module.data(), long(module.size())) != 0) {
        xmp_free_context(ctx);
        return r;
    }
    r.loaded = true;
    xmp_module_info mi;
    xmp_get_module_info(ctx, &mi);
    const xmp_module* mod = mi.mod;
    xmp_start_player(ctx, rate, 0);
    if (!solo.empty())
        for (int c = 0; c < mod->chn; ++c)
            xmp_channel_mute(ctx, c, std::find(solo.begin(), solo.end(), c) == solo.end());
    xmp_frame_info fi;
    int first_pattern = -1, last_pos = -1, last_row = -1;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        // Playback stops at the first loop back, so each part of the song is rendered once.
        if (fi.loop_count > 0) break;
        // now is read before this frame's samples are appended, so it marks where the frame
        // begins.
        const double now = r.duration();
        if (first_pattern < 0) first_pattern = fi.pattern;
        // first_change is the first moment a pattern other than the opening one plays.
        if (r.first_change < 0 && fi.pattern != first_pattern) r.first_change = now;
        if (fi.pos != last_pos) {
            r.pos_start.push_back(now);
            r.pos_pattern.push_back(fi.pattern);
        }
        if (fi.pos != last_pos || fi.row != last_row) {
            // Bar starts are taken only at positions 1 to 16, on rows that are multiples of 16.
            if (fi.pos >= 1 && fi.pos <= 16 && fi.row % 16 == 0) r.bar_start.push_back(now);
            const xmp_pattern* p = mod->xxp[fi.pattern];
            for (int c = 0; c < mod->chn; ++c) {
                const xmp_event& e = mod->xxt[p->index[c]]->event[fi.row];
                // Note values from 1 to XMP_MAX_KEYS are struck notes. last_note ends up at the
                // start of the last row that strikes one.
                if (e.note > 0 && e.note <= XMP_MAX_KEYS) r.last_note = now;
            }
        }
        last_pos = fi.pos;
        last_row = fi.row;
        const int16_t* s = static_cast<const int16_t*>(fi.buffer);
        // buffer_size counts bytes, so halving it gives the number of interleaved 16-bit samples,
        // read left then right.
        for (int i = 0; i + 1 < fi.buffer_size / 2; i += 2) {
            r.left.push_back(float(s[i] / 32768.0));
            r.right.push_back(float(s[i + 1] / 32768.0));
        }
        // Rendering is capped at 600 seconds of samples.
        if (r.left.size() > size_t(rate) * 600) break;  // never loops forever
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

// An empty chain leaves the samples unfiltered.
double rms_dbfs(const render& r, span s) { return db(filtered_power(r, s, {})); }

double peak_dbfs(const render& r, span s) {
    double peak = 0;
    for (size_t i = frame_at(r, s.from); i < frame_at(r, s.to); ++i)
        peak = std::max({peak, double(std::fabs(r.left[i])), double(std::fabs(r.right[i]))});
    // Squaring the peak makes db's 10·log10 equal 20·log10 of the amplitude.
    return db(peak * peak);
}

double low_energy_share(const render& r, span s, double hz) {
    std::vector<biquad> lp = butterworth4(hz, false);
    const size_t a = frame_at(r, s.from), b = frame_at(r, s.to);
    double low = 0, all = 0;
    for (size_t i = a; i < b; ++i) {
        // Only the mid signal is measured, so the share ignores anything present only in the side
        // signal.
        const double m = (double(r.left[i]) + r.right[i]) / 2, l = run(lp, m);
        low += l * l;
        all += m * m;
    }
    return all > 0 ? low / all : 0.0;
}

double high_passed_rms_change_db(const render& r, span s, double hz) {
    // This is negative by the number of dB that the high-pass removes.
    return db(filtered_power(r, s, butterworth4(hz, true))) - db(filtered_power(r, s, {}));
}

double correlation(const render& r, span s) {
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = frame_at(r, s.from); i < frame_at(r, s.to); ++i) {
        lr += double(r.left[i]) * r.right[i];
        ll += double(r.left[i]) * r.left[i];
        rr += double(r.right[i]) * r.right[i];
    }
    // No mean is subtracted. The result is 0 when either channel is silent.
    return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0.0;
}

double side_to_mid_db(const render& r, span s) {
    double side = 0, mid = 0;
    for (size_t i = frame_at(r, s.from); i < frame_at(r, s.to); ++i) {
        const double m = (double(r.left[i]) + r.right[i]) / 2;
        const double d = (double(r.left[i]) - r.right[i]) / 2;
        mid += m * m;
        side += d * d;
    }
    // A mono render has no side signal, so this gives -200 minus the mid level.
    return db(side) - db(mid);
}

double loudness_lufs(const render& r, span s) { return gated_loudness(k_blocks(r, s, 0.4, false)); }

double mono_loudness_loss_lu(const render& r, span s) {
    // Positive when folding to mono lowers the loudness.
    return loudness_lufs(r, s) - gated_loudness(k_blocks(r, s, 0.4, true));
}

double loudness_range_lu(const render& r, span s) {
    std::vector<double> st;
    // Uses 3 s blocks, gated at -70 LUFS.
    for (double z : k_blocks(r, s, 3.0, false))
        if (lufs(z) > -70) st.push_back(z);
    if (st.empty()) return 0;
    double mean = 0;
    for (double z : st) mean += z;
    mean /= double(st.size());
    std::vector<double> kept;
    for (double z : st)
        if (lufs(z) > lufs(mean) - 20) kept.push_back(lufs(z));
    std::sort(kept.begin(), kept.end());
    // Nearest-rank percentiles: with 21 kept blocks, 0.95·20+0.5 picks index 19 and 0.10·20+0.5
    // picks index 2.
    const auto at = [&](double q) { return kept[size_t(q * double(kept.size() - 1) + 0.5)]; };
    return at(0.95) - at(0.10);
}

double a_weighted_db(const render& r, span s) {
    std::vector<biquad> cl = a_weighting(), cr = a_weighting();
    // Blocks are 50 ms long. A trailing partial block is dropped.
    const size_t a = frame_at(r, s.from), b = frame_at(r, s.to), block = rate / 20;
    std::vector<double> blocks;
    double acc = 0;
    for (size_t i = a; i < b; ++i) {
        const double l = run(cl, r.left[i]), rr = run(cr, r.right[i]);
        acc += l * l + rr * rr;
        if ((i - a + 1) % block == 0) {
            blocks.push_back(acc / double(2 * block));
            acc = 0;
        }
    }
    double loudest = 0;
    for (double z : blocks) loudest = std::max(loudest, z);
    double sum = 0;
    int n = 0;
    for (double z : blocks)
        if (db(z) > db(loudest) - 20) {
            sum += z;
            ++n;
        }
    return n ? db(sum / n) : -200.0;
}

double worst_bar_start_dip_db(const render& r, const std::vector<double>& bar_starts) {
    double worst = 0;
    const size_t block = rate / 20;  // 50 ms
    for (size_t k = 0; k + 1 < bar_starts.size(); ++k) {
        const size_t a = frame_at(r, bar_starts[k]), b = frame_at(r, bar_starts[k + 1]);
        std::vector<double> levels;
        for (size_t i = a; i + block <= b; i += block) {
            double sum = 0;
            for (size_t j = i; j < i + block; ++j)
                sum += double(r.left[j]) * r.left[j] + double(r.right[j]) * r.right[j];
            levels.push_back(db(sum / double(2 * block)));
        }
        // Bars shorter than eight 50 ms blocks are skipped.
        if (levels.size() < 8) continue;
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // The first six blocks (300 ms) of each bar are compared with the bar's median. worst
        // stays 0 unless some block falls below the median.
        for (size_t i = 0; i < 6; ++i) worst = std::min(worst, levels[i] - median);
    }
    return worst;
}

double max_pattern_similarity(const std::vector<uint8_t>& module, const std::vector<int>& patterns,
                              int* first, int* second) {
    xmp_context ctx = xmp_create_context();
    // Returns 1.0 when the module does not load.
    if (xmp_load_module_from_memory(ctx, module.data(), long(module.size())) != 0) {
        xmp_free_context(ctx);
        return 1.0;
    }
    xmp_module_info mi;
    xmp_get_module_info(ctx, &mi);
    const xmp_module* mod = mi.mod;
    const auto event = [&](int pat, int c, int row) -> const xmp_event& {
        return mod->xxt[mod->xxp[pat]->index[c]]->event[row];
    };
    const auto same = [](const xmp_event& a, const xmp_event& b) {
        return a.note == b.note && a.ins == b.ins && a.vol == b.vol && a.fxt == b.fxt &&
               a.fxp == b.fxp && a.f2t == b.f2t && a.f2p == b.f2p;
    };
    const auto empty = [](const xmp_event& e) {
        return !e.note && !e.ins && !e.vol && !e.fxt && !e.fxp && !e.f2t && !e.f2p;
    };
    double most = 0;
    for (size_t i = 0; i < patterns.size(); ++i)
        for (size_t j = i + 1; j < patterns.size(); ++j) {
            const int p = patterns[i], q = patterns[j];
            // Patterns of different lengths are compared only up to the shorter one's rows.
            const int rows = std::min(mod->xxp[p]->rows, mod->xxp[q]->rows);
            int counted = 0, identical = 0;
            for (int row = 0; row < rows; ++row)
                for (int c = 0; c < mod->chn; ++c) {
                    const xmp_event &a = event(p, c, row), &b = event(q, c, row);
                    // Cells empty in both patterns are not counted, so sparse patterns do not look
                    // alike merely for their silence.
                    if (empty(a) && empty(b)) continue;
                    ++counted;
                    if (same(a, b)) ++identical;
                }
            const double share = counted ? double(identical) / counted : 0.0;
            // first and second are written only when a pair beats the best so far, so they stay
            // untouched if every share is 0.
            if (share > most) {
                most = share;
                if (first) *first = p;
                if (second) *second = q;
            }
        }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return most;
}

}  // namespace song_analysis
