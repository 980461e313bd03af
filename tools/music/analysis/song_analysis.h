// song_analysis.h — measures ZEDAV.XM as the show plays it: a libxmp render at 44100 Hz
// (the sound kit's rate and mixer), cut along the show's own timeline.
//
// The figures are what a mixing engineer reads off a meter: where each section starts against
// the show's ticks, the level of the last 50 ms before the show stops the music, how much of
// each pass's energy lies below 100 Hz, stereo correlation and side/mid balance, loudness per
// section (ITU-R BS.1770 K-weighting, gated), the level of the pads at each bar start, and
// how alike the pass patterns are cell for cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song_analysis {

constexpr int rate = 44100;

struct render {
    bool loaded = false;
    std::vector<float> left, right;  // -1..1
    std::vector<double> pos_start;   // seconds at which each order position began
    std::vector<int> pos_pattern;
    std::vector<double> bar_start;  // seconds of every row 0, 16, 32, 48 of the passes
    double first_change = -1;       // seconds of the first pattern change
    double last_note = -1;          // seconds of the last row that starts a note
    double duration() const { return double(left.size()) / rate; }
};

// Render the whole song once; with `solo` non-empty, only those channels sound.
render render_song(const std::vector<uint8_t>& module, const std::vector<int>& solo = {});

// A stretch of the song in seconds.
struct span {
    double from, to;
};

double rms_dbfs(const render& r, span s);                             // both channels together
double peak_dbfs(const render& r, span s);                            // largest sample
double low_energy_share(const render& r, span s, double hz = 100.0);  // of the mid signal
double high_passed_rms_change_db(const render& r, span s, double hz = 100.0);
double correlation(const render& r, span s);
double side_to_mid_db(const render& r, span s);
double loudness_lufs(const render& r, span s);          // integrated, gated
double mono_loudness_loss_lu(const render& r, span s);  // stereo minus (L+R)/2 on both sides
double loudness_range_lu(const render& r, span s);
// A-weighted level while the part sounds: the mean of the 50 ms blocks within 20 dB of its
// loudest one (a kick is judged by its hits, not by the silence between them).
double a_weighted_db(const render& r, span s);

// Worst bar: the lowest 50 ms level in the first 300 ms of a bar, minus the bar's median
// 50 ms level (dB); bars given by their start times, each lasting to the next.
double worst_bar_start_dip_db(const render& r, const std::vector<double>& bar_starts);

// The largest share of identical cells between two different patterns from `patterns`
// (counted over the cells that are not empty in both).
double max_pattern_similarity(const std::vector<uint8_t>& module, const std::vector<int>& patterns,
                              int* first = nullptr, int* second = nullptr);

}  // namespace song_analysis
