// The tests' ears: the show's music as the sound kit mixes it, and what is
// measured of a sound (its long-term spectrum's peak, its level, its
// largest step between neighbouring samples).  16-bit stereo at 44100 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sound_analysis {

inline constexpr int rate = 44100;

// `seconds` of the show's music from `from` seconds on.
std::vector<int16_t> music(int from, int seconds);
// The frequency of the long-term spectrum's peak (Welch's average of Hann
// windows of the mid signal), between bins by a parabola through the peak.
double spectrum_peak_hz(const std::vector<int16_t>& s);
// How far the long-term spectrum of `b` lies above that of `a`, in
// semitones (to a quarter): the shift of b's spectrum on a log-frequency
// axis (quarter semitones, 55 Hz to 7 kHz) that matches a's best, within
// two semitones either way.  0 for a sound at a's pitch.
double spectrum_shift_semitones(const std::vector<int16_t>& a, const std::vector<int16_t>& b);
// The level in dB of full scale squared (RMS, both channels).
double rms_db(const std::vector<int16_t>& s);
// The largest difference between neighbouring samples of one channel, in
// the samples [from, to) (whole frames).
int largest_step(const std::vector<int16_t>& s, size_t from, size_t to);
// Samples in `seconds` of stereo sound.
constexpr size_t samples(double seconds) { return size_t(seconds * rate) * 2; }

}  // namespace sound_analysis
