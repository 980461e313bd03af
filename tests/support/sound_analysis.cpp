// The tests' ears (support/sound_analysis.h).
#include "support/sound_analysis.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sound_analysis {

// Loads the whole module into memory and renders it with libxmp at rate as 16-bit stereo. It
// returns an empty vector if loading or starting the player fails. Otherwise it returns
// seconds*rate*2 samples, so 2 s gives 176400.
std::vector<int16_t> music(int from, int seconds) {
    const std::filesystem::path path = std::filesystem::path(ZAX_DATA_DIR) / "ZEDAV.XM";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> module{std::istreambuf_iterator<char>(in), {}};
    xmp_context ctx = xmp_create_context();
    std::vector<int16_t> samples(size_t(seconds) * rate * 2);
    if (xmp_load_module_from_memory(ctx, module.data(), long(module.size())) != 0 ||
        xmp_start_player(ctx, rate, 0) != 0) {
        xmp_free_context(ctx);
        return {};
    }
    // The seek time is in milliseconds.
    xmp_seek_time(ctx, from * 1000);
    // The length passed here is in bytes, two per sample.
    xmp_play_buffer(ctx, samples.data(), int(samples.size() * 2), 0);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return samples;
}


namespace {

// In-place radix-2 FFT: a bit-reversal permutation, then butterflies of doubling length with
// twiddle e^(-2πi/len). a.size() must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // j holds i with its bits reversed, advanced by adding one from the top bit down. Swapping
    // only when i < j moves each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> x = 1;
            for (size_t j = 0; j < len / 2; ++j, x *= w) {
                const auto u = a[i + j], v = a[i + j + len / 2] * x;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
}

// Welch's average of Hann windows of the mid signal: the power of each bin.
std::vector<double> long_term_power(const std::vector<int16_t>& s, size_t n) {
    // There are n/2 bins, from 0 Hz up to just under half the rate. Windows of n frames start
    // every n/2 frames, and a sound shorter than n frames leaves every bin at 0.
    std::vector<double> power(n / 2);
    std::vector<std::complex<double>> a(n);
    for (size_t start = 0; (start + n) * 2 <= s.size(); start += n / 2) {
        for (size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            // The mid signal is left plus right of each frame, not halved, which scales every bin
            // alike.
            a[i] = hann * (s[(start + i) * 2] + s[(start + i) * 2 + 1]);
        }
        fft(a);
        for (size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
    }
    return power;
}

// The power in quarter-semitone bands from 55 Hz up, in dB.
std::vector<double> log_bands(const std::vector<int16_t>& s) {
    constexpr size_t n = 8192;
    constexpr int bands = 4 * 12 * 7;  // seven octaves
    const std::vector<double> power = long_term_power(s, n);
    // Starting each band at 1e-9 keeps log10 finite for bands that no bin falls into. The low
    // bands are narrower than the spacing between bins.
    std::vector<double> band(bands, 1e-9);
    for (size_t k = 1; k < power.size(); ++k) {
        // Bins are about 5.38 Hz apart. For example, k=82 is about 441.4 Hz, and 48*log2(441.4/55)
        // ≈ 144.2 gives band 144. Bins below 55 Hz or above about 7040 Hz fall outside 0..335 and
        // are dropped.
        const double hz = double(k) * rate / double(n);
        const int b = int(std::floor(4 * 12 * std::log2(hz / 55.0)));
        if (b >= 0 && b < bands) band[size_t(b)] += power[k];
    }
    for (double& v : band) v = 10 * std::log10(v);
    return band;
}

}  // namespace

double spectrum_shift_semitones(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const std::vector<double> x = log_bands(a), y = log_bands(b);
    // Each shift keeps i+shift inside y, because the margin of 12 exceeds the reach of 8.
    constexpr int reach = 8, margin = 12;  // quarter semitones
    double best = -2;
    int best_shift = 0;
    for (int shift = -reach; shift <= reach; ++shift) {
        // Pearson's correlation of x[i] with y[i + shift] over the bands both have.
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        int count = 0;
        for (int i = margin; i + margin < int(x.size()); ++i) {
            const double u = x[size_t(i)], v = y[size_t(i + shift)];
            sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v;
            ++count;
        }
        // These are the covariance and variances, each times count; the count cancels in r.
        const double cov = sxy - sx * sy / count, vx = sxx - sx * sx / count, vy = syy - sy * sy / count;
        const double r = cov / std::sqrt(vx * vy);
        // best starts below -1, the lowest possible r. The strict > means that among equal
        // correlations the lowest shift wins.
        if (r > best) best = r, best_shift = shift;
    }
    // Converts quarter semitones to semitones, so a best_shift of 3 returns 0.75.
    return best_shift / 4.0;
}

// Uses the same Welch average as long_term_power with 16384 points, about 2.69 Hz per bin.
double spectrum_peak_hz(const std::vector<int16_t>& s) {
    constexpr size_t n = 16384;
    std::vector<double> power(n / 2);
    std::vector<std::complex<double>> a(n);
    for (size_t start = 0; (start + n) * 2 <= s.size(); start += n / 2) {
        for (size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n);
            a[i] = hann * (s[(start + i) * 2] + s[(start + i) * 2 + 1]);
        }
        fft(a);
        for (size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
    }
    // Skips bins 0 and 1 at the DC end and leaves out the last bin, so both k-1 and k+1 exist.
    const size_t k = size_t(std::max_element(power.begin() + 2, power.end() - 1) - power.begin());
    const double l = std::log(power[k - 1]), c = std::log(power[k]), r = std::log(power[k + 1]);
    // This is the vertex of the parabola through the log powers at k-1, k and k+1. Because c is
    // the largest, the shift stays within half a bin, and l equal to r gives 0.
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (double(k) + shift) * rate / double(n);
}

double rms_db(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    // Computes the mean square over both channels against 1 rather than full scale, so a constant
    // 32767 reads about 90.3 dB.
    return 10 * std::log10(sum / double(s.size()));
}

int largest_step(const std::vector<int16_t>& s, size_t from, size_t to) {
    int most = 0;
    // s[i-2] is the previous sample of the same channel in interleaved stereo. from is raised to 2
    // and to is capped at s.size().
    for (size_t i = std::max<size_t>(from, 2); i < std::min(to, s.size()); ++i)
        most = std::max(most, std::abs(s[i] - s[i - 2]));
    return most;
}

}  // namespace sound_analysis
