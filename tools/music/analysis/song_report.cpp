// zaxamator-song-report — measure the show's music as libxmp plays it and print the mix
// figures: section boundaries against the show's ticks, the ending's level, the low end,
// the stereo image, the pads at bar starts, loudness per section, pattern variety.
//
//   zaxamator-song-report ZEDAV.XM
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/show_timeline.h"
#include "music/analysis/song_analysis.h"
#include "music/channels.h"

namespace {

using namespace song_analysis;

// Converts a tick of the show's clock to seconds from the start of the music, the unit every
// render field uses.
double at_tick(int32_t tick) { return double(tick) / ticks_per_second; }

// The label is left-aligned in 28 columns so the per-pass values line up in columns under each
// other.
void print_row(const char* name, const std::vector<double>& v, const char* format) {
    std::printf("%-28s", name);
    for (double x : v) std::printf(format, x);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zaxamator-song-report ZEDAV.XM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const render song = render_song(bytes);
    // The report reads order positions up to 26 (the scroller's end), so fewer than 27 means the
    // file is not laid out as the show's song.
    if (!song.loaded || song.pos_start.size() < 27) {
        std::fprintf(stderr, "zaxamator-song-report: cannot play %s as the show's song\n", argv[1]);
        return 1;
    }

    // The title's boundary is taken from the first pattern change, not from an order position; a
    // positive figure means the music arrives after the show's tick.
    std::printf("boundaries against the show's ticks (ms, + = music late):\n  title %+.1f",
                (song.first_change - at_tick(title_ticks)) * 1000);
    // Position 0 is the title, so pass k plays at position k+1 and ends where position k+2 begins:
    // pass 1 (k = 0) is checked at pos_start[2] against pass_end_tick(0).
    for (int k = 0; k < 16; ++k)
        std::printf(" | pass %d %+.1f", k + 1,
                    (song.pos_start[size_t(k + 2)] - at_tick(pass_end_tick(k))) * 1000);
    // Positions 17 to 20 are the spiral, so its end is where position 21 begins.
    std::printf(" | spiral end %+.1f\n",
                (song.pos_start[21] - at_tick(dot_spiral_end_tick)) * 1000);

    // The ending's level is the RMS of the 50 ms just before the show stops the music, not the end
    // of the render.
    const double end = at_tick(show_end_tick);
    std::printf(
        "ending: last note %.3f s (%.2f s before the show stops the music at %.3f s), "
        "last 50 ms %.1f dBFS, song lasts %.3f s\n",
        song.last_note, end - song.last_note, end, rms_dbfs(song, {end - 0.05, end}),
        song.duration());

    std::vector<double> low, hp, corr, side, mono, rms, peak, lufs;
    for (int k = 0; k < 16; ++k) {
        // Each pass is measured from its own start to the next position's start, the same cut as
        // the boundary check above.
        const span s{song.pos_start[size_t(k + 1)], song.pos_start[size_t(k + 2)]};
        low.push_back(100 * low_energy_share(song, s));
        hp.push_back(high_passed_rms_change_db(song, s));
        corr.push_back(correlation(song, s));
        side.push_back(side_to_mid_db(song, s));
        mono.push_back(mono_loudness_loss_lu(song, s));
        rms.push_back(rms_dbfs(song, s));
        peak.push_back(peak_dbfs(song, s));
        lufs.push_back(loudness_lufs(song, s));
    }
    std::printf("per pass (1..16):\n");
    print_row("  energy below 100 Hz %", low, " %5.1f");
    print_row("  RMS change after 100 Hz HP", hp, " %5.1f");
    print_row("  L/R correlation", corr, " %5.2f");
    print_row("  side/mid dB", side, " %5.1f");
    print_row("  mono sum loss LU", mono, " %5.2f");
    print_row("  RMS dBFS", rms, " %5.1f");
    print_row("  peak dBFS", peak, " %5.1f");
    print_row("  loudness LUFS", lufs, " %5.1f");

    const span passes{song.pos_start[1], song.pos_start[17]};
    const span whole{0, end};
    std::printf(
        "loudness: title %.1f, verse (pass 3) %.1f, break (pass 9) %.1f, build (pass "
        "10) %.1f, drop (pass 11) %.1f, spiral %.1f, scroller %.1f LUFS; whole song %.1f "
        "LUFS, loudness range %.1f LU\n",
        loudness_lufs(song, {0, song.pos_start[1]}), lufs[2], lufs[8], lufs[9], lufs[10],
        loudness_lufs(song, {song.pos_start[17], song.pos_start[21]}),
        loudness_lufs(song, {song.pos_start[21], song.pos_start[26]}), loudness_lufs(song, whole),
        loudness_range_lu(song, whole));
    std::printf("peak %.2f dBFS over the song\n", peak_dbfs(song, whole));

    using namespace music;
    // Each solo is a separate full render with only the named channels sounding, measured over
    // passes 1 to 16; both doubled lead channels count as the lead.
    const double kick = a_weighted_db(render_song(bytes, {ch_kick}), passes);
    const double bass = a_weighted_db(render_song(bytes, {ch_bass}), passes);
    const double lead = a_weighted_db(render_song(bytes, {ch_lead, ch_lead2}), passes);
    std::printf(
        "A-weighted over the passes: kick %.1f, bass %.1f, lead %.1f dB (kick %+.1f, "
        "bass %+.1f against the lead)\n",
        kick, bass, lead, kick - lead, bass - lead);

    // The pads are measured on their own render and its own bar starts, so the other parts cannot
    // fill a dip at the downbeat.
    const render pads = render_song(bytes, {ch_pad0, ch_pad1, ch_pad2, ch_pad3, ch_pad4, ch_pad5});
    std::printf("pads: worst dip in a bar's first 300 ms against the bar's median %.1f dB\n",
                worst_bar_start_dip_db(pads, pads.bar_start));

    // Order positions 1 to 16 give the pass patterns, in play order.
    std::vector<int> pass_patterns(song.pos_pattern.begin() + 1, song.pos_pattern.begin() + 17);
    int p = -1, q = -1;
    const double similar = max_pattern_similarity(bytes, pass_patterns, &p, &q);
    std::printf("most alike pass patterns: %d and %d, %.0f %% of their cells identical\n", p, q,
                100 * similar);
    return 0;
}
