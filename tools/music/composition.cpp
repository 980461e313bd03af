// composition.cpp — the song of ZEDAV.XM, fitted to the show's timeline.
//
// Key A minor, 4/4, 16 rows a bar at speed 6, around 132 BPM. The song is written on one
// long grid of rows (score.h) and then cut into patterns, one per part of the show:
//
//   pattern 0        title, 3 bars at BPM 144 = 700 ticks (the title part waits for pattern 1)
//   patterns 1..16   the sixteen passes of 1016 ticks, tunnel and rotozoom alternating, 4 bars
//   patterns 17..20  the dot spiral, 3641 ticks: 4 + 4 + 4 + 2 bars, half-time
//   patterns 21..25  the end scroller: 4 + 4 + 4 + 4 + 2 bars, up to the final chord
//   pattern 26       the ending: the last chord rings out and fades to silence before the
//                    show stops the music
//
// The boundaries come from the show's own timeline (control/show_timeline.h). Every pattern
// after the title sets its own BPM (Fxx on row 0 of the effects channel, and halfway through
// one BPM higher where that lands closer), chosen so that each pattern ends as close as
// possible to its boundary: as the error carries from one pattern to the next, no boundary is
// off by more than about a quarter of a tempo step (15 ms).
//
// The mix: the kick and the bass are written for small speakers (a swept, short kick with a
// click; the bass an octave above the chord's root), the pads alternate between two channel
// sets so that chords overlap, the arpeggio, hats, echo, pads and the lead's detuned double
// are spread across the stereo field, the break falls back and the build starts low so that
// the drop lifts (the band's parts in band.cpp, the levels in mixing_desk.cpp). `./zax
// song-report` measures all of it from a libxmp render.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/show_timeline.h"
#include "music/channels.h"
#include "music/music.h"
#include "music/score.h"

namespace music {
namespace {

// ---- motifs ------------------------------------------------------------------------------
const char* motif_a =
    "E5:3 D5:1 C5:2 A4:2 C5:2 E5:2 A5:4 | F5:3 E5:1 C5:2 A4:2 F5:4 E5:2 C5:2 |"
    "G5:3 E5:1 C5:2 G4:2 E5:2 G5:2 C6:4 | B5:4 A5:2 G5:2 D5:4 r:4";
const char* motif_a1 =
    "E5:3 D5:1 C5:2 A4:2 C5:2 E5:2 A5:4 | F5:3 E5:1 C5:2 A4:2 F5:2 G5:2 A5:4 |"
    "G5:3 E5:1 C5:2 E5:2 G5:4 C6:2 B5:2 | B5:2 A5:2 G5:2 D5:2 E5:6 r:2";
const char* motif_a2 =
    "A5:2 r:1 A5:1 G5:2 E5:2 r:2 E5:2 D5:2 C5:2 | C5:2 r:1 C5:1 D5:2 E5:2 r:2 F5:2 E5:2 C5:2 |"
    "G5:2 r:1 G5:1 E5:2 C5:2 r:2 C6:2 B5:2 G5:2 | B5:4 D6:4 B5:4 G5:4";
const char* motif_b =
    "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:6 D6:2 B5:4 G5:4 | C6:4 B5:4 A5:8";
const char* motif_b1 =
    "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:4 G6:4 E6:4 D6:2 B5:2 | C6:2 D6:2 B5:4 A5:6 "
    "r:2";
const char* motif_b2 =
    "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:6 D6:2 E6:4 G6:4 | A6:12 r:4";
const char* spiral_tune = "A5:8 C6:4 E6:4 | D6:8 B5:4 G5:4 | F5:8 A5:4 C6:4 | B5:12 G#5:4";
const char* spiral_tune2 =
    "E6:8 C6:4 A5:4 | B5:8 G5:4 E5:4 | A5:8 F5:4 D5:4 | E5:4 G#5:4 B5:4 E6:4";
const char* break_tune = "F5:8 A5:8 | E5:8 C6:8 | A5:8 F5:4 C6:4 | B5:12 G#5:4";

// The title's rows (3 bars at BPM 144: 700 ticks); the mixing desk works on those after them.
constexpr int title_rows = 48;

// ---- the song ----------------------------------------------------------------------------

// A tick lasts 2.5/BPM s; a player mixing at 44100 Hz, as the show's sound kit does,
// renders it as a whole number of sample frames (libxmp truncates), which we follow.
double tick_seconds(int bpm) { return double(int(44100.0 * 2.5 / bpm)) / 44100.0; }

// Seconds from the start of the music at a tick of the show's clock.
double tick_time(int32_t tick) { return double(tick) / ticks_per_second; }

// The final chord sounds this long before the show stops the music, over the
// ending's rows: time to ring and fade to silence inside the scroller's hold.
constexpr double ring_out = 2.45;
constexpr int ending_rows = 24;

struct part {
    int rows;
    double target_end;  // seconds from the start of the song; 0 = use `bpm`
    int bpm;
};

}  // namespace

// A pattern's tempo: `first` for its first half, `second` (one BPM apart at most) for the rest,
// the half-step that keeps every boundary within about 15 ms of the show's.
struct fitted_tempo {
    int first, second;
    double error;  // seconds, signed
};

fitted_tempo fit_tempo(int rows, double seconds) {
    fitted_tempo best{0, 0, 1e9};
    const int half = rows / 2;
    for (int a = 32; a <= 255; ++a)
        for (int b = a; b <= a + 1 && b <= 255; ++b) {
            const double err =
                half * 6 * tick_seconds(a) + (rows - half) * 6 * tick_seconds(b) - seconds;
            if (std::fabs(err) < std::fabs(best.error)) best = {a, b, err};
        }
    if (best.first == 0) throw std::runtime_error("compose: no tempo fits");
    return best;
}

// Fxx at the middle row, in the first channel whose effect column is free there.
void set_tempo_mid_pattern(xm::pattern& pat, int bpm) {
    const int r = pat.rows / 2;
    for (int c = pat.channels - 1; c >= 0; --c) {
        xm::cell& x = pat.at(r, c);
        if (x.effect == 0 && x.param == 0) {
            x.effect = 0x0F;
            x.param = uint8_t(bpm);
            return;
        }
    }
    throw std::runtime_error("compose: no free effect column for a tempo change");
}

xm::module_data compose() {
    grid g;
    std::vector<part> parts;

    // ---- title: 3 bars, BPM 144 (5.00 s), Am - F - G, glass melody over a swelling pad ----
    {
        g.note(0, ch_pad0, xm::note_name("A3"), ins_pad, 10);
        g.note(0, ch_pad1, xm::note_name("C4"), ins_pad, 10);
        g.note(0, ch_pad2, xm::note_name("E4"), ins_pad, 10);
        for (int r = 4; r < 24; r += 4)
            for (int i = 0; i < 3; ++i) g.volume(r, ch_pad0 + i, 10 + r);
        const progression title_rest = {chord_f, chord_g};
        for (size_t b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
                g.note(24 + int(b) * 12, ch_pad0 + i, title_rest[b].pad[size_t(i)], ins_pad,
                       32 + int(b) * 4);
        g.note(16, ch_bass, xm::note_name("A1"), ins_bass, 30);
        g.note(24, ch_bass, xm::note_name("F1"), ins_bass, 34);
        g.note(36, ch_bass, xm::note_name("G1"), ins_bass, 38);
        melody(g, 0, ch_lead, ins_glass, 44,
               "A4:4 E5:4 A5:4 B5:4 C6:8 | A5:4 G5:4 F5:4 | G5:4 B5:4 D6:4");
        riser(g, 16, 32, 4, 30, 0x02);
        roll(g, 40, 8, 1, 14, 40);
        parts.push_back({title_rows, 0, 144});
    }

    // ---- sixteen passes of 7.25 s ----
    struct pass {
        const progression* prog;
        drum_style drums;
        fill_kind fill;
        bass_style bass;
        const char* tune;  // lead melody (nullptr: none)
        uint8_t tune_ins;
        int arp_v;  // 0: no arpeggio
        bool crash;
        bool glass_double;  // glass doubles the lead an octave up on the arp channel
    };
    const pass passes[16] = {
        {&verse_chords, drum_style::four, fill_kind::snare, bass_style::offbeat, nullptr, ins_lead,
         0, true, false},  // intro groove
        {&verse_chords, drum_style::full, fill_kind::toms, bass_style::offbeat, nullptr, ins_lead,
         20, false, false},  // + snare, arp
        {&verse_chords, drum_style::full, fill_kind::snare, bass_style::rolling, motif_a, ins_lead,
         14, true, false},  // verse: motif A
        {&verse_chords, drum_style::full, fill_kind::big, bass_style::rolling, motif_a1, ins_lead,
         14, false, false},  // answer
        {&chorus_chords, drum_style::chorus, fill_kind::snare, bass_style::rolling, motif_b,
         ins_lead, 18, true, false},  // chorus
        {&chorus_chords, drum_style::chorus, fill_kind::toms, bass_style::rolling, motif_b1,
         ins_lead, 18, false, false},  // chorus answer
        {&verse_chords, drum_style::full, fill_kind::snare, bass_style::offbeat, motif_a2, ins_lead,
         18, true, false},  // verse 2
        {&verse_chords, drum_style::full, fill_kind::big, bass_style::rolling, motif_a1, ins_lead,
         18, false, false},  // into the break
        {&break_chords, drum_style::soft_hats, fill_kind::none, bass_style::whole, break_tune,
         ins_glass, 0, true, false},  // break
        {&break_chords, drum_style::none, fill_kind::none, bass_style::eighths, nullptr, ins_lead,
         0, false, false},  // build-up
        {&chorus_chords, drum_style::chorus, fill_kind::snare, bass_style::rolling, motif_b,
         ins_lead, 0, true, true},  // the drop
        {&chorus_chords, drum_style::chorus, fill_kind::toms, bass_style::rolling, motif_b1,
         ins_lead, 0, false, true},
        {&verse_chords, drum_style::full, fill_kind::snare, bass_style::rolling, motif_a, ins_lead,
         20, true, false},  // verse 3
        {&verse_chords, drum_style::full, fill_kind::toms, bass_style::offbeat, motif_a2, ins_lead,
         20, false, false},
        {&chorus_chords, drum_style::chorus, fill_kind::toms, bass_style::eighths, motif_b,
         ins_lead, 16, true, false},  // last chorus: driving bass, the arpeggio back
        {&chorus_chords, drum_style::chorus, fill_kind::big, bass_style::rolling, motif_b2,
         ins_lead, 0, false, true},  // climax
    };
    for (int k = 0; k < 16; ++k) {
        const pass& p = passes[k];
        const int r0 = 48 + 64 * k;
        pad(g, r0, *p.prog, k == 8 ? 24 : 20);
        bass(g, r0, *p.prog, p.bass, 44);
        drums(g, r0, 4, p.drums, p.fill, k);
        if (p.tune) melody(g, r0, ch_lead, p.tune_ins, p.tune_ins == ins_glass ? 46 : 38, p.tune);
        if (p.glass_double && p.tune) {  // the glass an octave up, to the right of the lead
            melody(g, r0, ch_arp, ins_glass, 24, p.tune, 12);
            for (int r = r0; r < r0 + 64; ++r)
                if (g.at(r, ch_arp).instrument == ins_glass) g.fx(r, ch_arp, 0x08, 0xD0);
        }
        if (p.arp_v) arp(g, r0, *p.prog, p.arp_v, k);
        if (p.crash) crash(g, r0, k == 10 ? 48 : 40);
        if (k == 8) {  // the break: a slow arpeggio in eighths, and a soft roll into the build
            arp(g, r0, *p.prog, 16, 1, 2);
            roll(g, r0 + 56, 8, 2, 10, 24);
        }
        if (k == 9) {  // the build: kick, snare and arpeggio gather pace, noise rises, a gap
            for (int b = 0; b < 4; ++b)
                for (int s = 0; s < 16; s += (b < 2 ? 4 : 2))
                    g.note(r0 + b * 16 + s, ch_kick, xm::note_name("C4"), ins_kick, 50 + b * 3);
            roll(g, r0, 16, 4, 24, 30);
            roll(g, r0 + 16, 16, 2, 30, 36);
            roll(g, r0 + 32, 30, 1, 36, 56);
            for (int r = r0; r < r0 + 62; ++r)
                g.note(r, ch_hat, xm::note_name("C4"), ins_closed_hat, r % 2 ? 12 : 22);
            arp(g, r0, {chord_dm, chord_am}, 16, 0, 2);
            arp(g, r0 + 32, {chord_f, chord_e}, 20, 0, 1);
            riser(g, r0, 62, 6, 40, 0x01);
            // The gap: all stop but the pads, which hold the harmony into the drop.
            for (int ch = 0; ch < channel_count; ++ch)
                if (ch != ch_fx && ch != ch_echo && (ch < ch_pad0 || ch > ch_pad2) &&
                    (ch < ch_pad3 || ch > ch_pad5))
                    g.off(r0 + 62, ch);
            g.at(r0 + 62, ch_fx).effect = 0;  // the riser is cut by the crash of the drop
        }
        // The break falls back and the build starts low, so that the drop lifts.
        if (k == 8) scale_volumes(g, r0, r0 + 64, 0.4);
        if (k == 9) scale_volumes(g, r0, r0 + 64, 0.62);
    }
    for (int k = 0; k < 16; ++k) parts.push_back({64, tick_time(pass_end_tick(k)), 0});

    // ---- dot spiral: 14 bars (26 s), half-time, Fmaj7 - Em7 - Dm7 - E ----
    {
        const int s0 = 48 + 64 * 16;
        // S1: glass tune over the half-time groove
        pad(g, s0, spiral_chords, 22);
        bass(g, s0, spiral_chords, bass_style::halftime, 42);
        drums(g, s0, 4, drum_style::halftime, fill_kind::none, 0);
        melody(g, s0, ch_lead, ins_glass, 46, spiral_tune);
        crash(g, s0, 36);
        // S2: the lead takes the tune, the glass answers in eighths
        pad(g, s0 + 64, spiral_chords, 22);
        bass(g, s0 + 64, spiral_chords, bass_style::halftime, 42);
        drums(g, s0 + 64, 4, drum_style::halftime, fill_kind::snare, 1);
        melody(g, s0 + 64, ch_lead, ins_lead, 36, spiral_tune2);
        arp(g, s0 + 64, spiral_chords, 14, 2, 2);
        // S3: busier, sixteenth arpeggio
        pad(g, s0 + 128, spiral_chords, 22);
        bass(g, s0 + 128, spiral_chords, bass_style::halftime, 44);
        drums(g, s0 + 128, 4, drum_style::halftime_busy, fill_kind::toms, 2);
        melody(g, s0 + 128, ch_lead, ins_lead, 38, spiral_tune);
        arp(g, s0 + 128, spiral_chords, 18, 0);
        // S4: two bars, Dm7 - E, rising into the scroller
        const progression turn = {chord_dm7, chord_e};
        pad(g, s0 + 192, turn, 24);
        bass(g, s0 + 192, turn, bass_style::eighths, 42);
        melody(g, s0 + 192, ch_lead, ins_lead, 38, "F5:4 A5:4 C6:4 D6:4 | E6:8 D6:4 B5:4");
        arp(g, s0 + 192, turn, 18, 1);
        for (int s = 0; s < 32; s += 4)
            g.note(s0 + 192 + s, ch_kick, xm::note_name("C4"), ins_kick, 54);
        roll(g, s0 + 192, 16, 2, 20, 32);
        fill(g, s0 + 208, fill_kind::big);
        riser(g, s0 + 192, 32, 6, 36, 0x03);
        scale_volumes(g, s0 + 192, s0 + 224, 0.8);  // kick, roll and fill together: headroom
        const double start = tick_time(pass_end_tick(15));
        const double len = tick_time(dot_spiral_end_tick) - start;
        parts.push_back({64, start + len * 64 / 224, 0});
        parts.push_back({64, start + len * 128 / 224, 0});
        parts.push_back({64, start + len * 192 / 224, 0});
        parts.push_back({32, start + len, 0});
    }

    // ---- end scroller: 19 bars (35 s), the verse and chorus return, then a cadence ----
    {
        const int c0 = 48 + 64 * 16 + 224;
        // C1: motif A returns
        pad(g, c0, verse_chords, 20);
        bass(g, c0, verse_chords, bass_style::rolling, 44);
        drums(g, c0, 4, drum_style::full, fill_kind::snare, 3);
        melody(g, c0, ch_lead, ins_lead, 38, motif_a);
        arp(g, c0, verse_chords, 14, 0);
        crash(g, c0, 44);
        // C2: the chorus once more
        pad(g, c0 + 64, chorus_chords, 20);
        bass(g, c0 + 64, chorus_chords, bass_style::rolling, 44);
        drums(g, c0 + 64, 4, drum_style::chorus, fill_kind::toms, 4);
        melody(g, c0 + 64, ch_lead, ins_lead, 38, motif_b1);
        melody(g, c0 + 64, ch_arp, ins_glass, 22, motif_b1, 12);
        crash(g, c0 + 64, 40);
        // C3: motif A answered, with arpeggio
        pad(g, c0 + 128, verse_chords, 20);
        bass(g, c0 + 128, verse_chords, bass_style::offbeat, 44);
        drums(g, c0 + 128, 4, drum_style::full, fill_kind::snare, 5);
        melody(g, c0 + 128, ch_lead, ins_lead, 38, motif_a1);
        arp(g, c0 + 128, verse_chords, 18, 2);
        // C4: thinning out: no snare, no lead, the glass remembers the tune
        pad(g, c0 + 192, verse_chords, 22);
        bass(g, c0 + 192, verse_chords, bass_style::offbeat, 42);
        drums(g, c0 + 192, 4, drum_style::four, fill_kind::toms, 6);
        melody(g, c0 + 192, ch_lead, ins_glass, 44,
               "E5:6 A5:10 | F5:6 C6:10 | G5:6 E6:10 | D6:8 B5:8");
        arp(g, c0 + 192, verse_chords, 16, 1, 2);
        crash(g, c0 + 192, 36);
        // C5: cadence F - E, the lead climbs to the final A
        const progression cadence = {chord_f, chord_e};
        pad(g, c0 + 256, cadence, 22);
        bass(g, c0 + 256, cadence, bass_style::rolling, 44);
        drums(g, c0 + 256, 2, drum_style::full, fill_kind::big, 7);
        melody(g, c0 + 256, ch_lead, ins_lead, 40,
               "A5:4 C6:4 B5:4 D6:4 | E6:4 D6:2 C6:2 B5:4 G#5:4");
        arp(g, c0 + 256, cadence, 16, 0);
        crash(g, c0 + 256, 40);
        // The final hit lands ring_out seconds before the show stops the music.
        const double start = tick_time(dot_spiral_end_tick);
        const double len = tick_time(show_end_tick) - ring_out - start;
        const int rows[5] = {64, 64, 64, 64, 32};
        int cum = 0;
        for (int r : rows) {
            cum += r;
            parts.push_back({r, start + len * cum / 288, 0});
        }
    }

    // ---- ending: the last A minor chord, rung out and faded ----
    {
        const int e0 = 48 + 64 * 16 + 224 + 288;
        const uint8_t c4 = xm::note_name("C4");
        g.note(e0, ch_kick, c4, ins_kick, 60);
        g.note(e0, ch_snare, c4, ins_snare, 40);
        crash(g, e0, 48);
        g.note(e0, ch_bass, xm::note_name("A1"), ins_bass, 46);
        pad(g, e0, {chord_am}, 24);
        g.note(e0, ch_lead, xm::note_name("A5"), ins_lead, 40);
        g.note(e0, ch_arp, xm::note_name("A6"), ins_glass, 26);
        g.note(e0, ch_tom, xm::note_name("E3"), ins_tom, 30);
        for (int ch : {ch_bass, ch_pad0, ch_pad1, ch_pad2, ch_pad3, ch_pad4, ch_pad5, ch_lead})
            g.off(e0 + 6, ch);
        // Everything rings for half a second, then the global volume slides to
        // zero (H01: one step a tick), silent well before the show stops us.
        for (int r = 4; r < 18; ++r) g.fx(e0 + r, ch_tom, 0x11, 0x01);
        g.fx(e0 + 18, ch_tom, 0x10, 0x00);    // G00: and stays silent
        g.at(e0 + ending_rows - 1, ch_kick);  // the pattern's full length
        parts.push_back({ending_rows, tick_time(show_end_tick) + 0.25, 0});
    }

    echo(g, 0, g.rows);
    double_lead(g, 0, g.rows);
    mix(g, title_rows, g.rows);

    // ---- cut the grid into patterns, one per part, each with its tempo ----
    xm::module_data m;
    m.name = "Zedav";
    m.channels = channel_count;
    m.speed = 6;
    m.bpm = parts[0].bpm;
    m.instruments = make_instruments();
    double t = 0;
    int row = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const part& p = parts[i];
        const fitted_tempo tempo = p.target_end > 0 ? fit_tempo(p.rows, p.target_end - t)
                                                    : fitted_tempo{p.bpm, p.bpm, 0.0};
        t += p.rows / 2 * 6 * tick_seconds(tempo.first) +
             (p.rows - p.rows / 2) * 6 * tick_seconds(tempo.second);
        xm::pattern pat(p.rows, channel_count);
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < channel_count; ++c)
                if (row + r < g.rows) pat.at(r, c) = g.at(row + r, c);
        pat.at(0, ch_fx).effect = 0x0F;
        pat.at(0, ch_fx).param = uint8_t(tempo.first);
        if (tempo.second != tempo.first) set_tempo_mid_pattern(pat, tempo.second);
        row += p.rows;
        m.patterns.push_back(pat);
        m.order.push_back(uint8_t(i));
    }
    if (row != g.rows) throw std::runtime_error("compose: notes beyond the last pattern");
    return m;
}

}  // namespace music
