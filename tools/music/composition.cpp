// composition.cpp — the song of ZEDAV.XM, fitted to the show's timeline.
//
// Key A minor, 4/4, 16 rows a bar at speed 6, around 132 BPM. The song is written on one
// long grid of rows and then cut into patterns, one per part of the show:
//
//   pattern 0        title, 3 bars at BPM 144 = 5.00 s (the title part waits for pattern 1)
//   patterns 1..16   the sixteen 7.25 s passes, tunnel and rotozoom alternating, 4 bars each
//   patterns 17..20  the dot spiral, 26 s: 4 + 4 + 4 + 2 bars, half-time
//   patterns 21..25  the end scroller, 35 s: 4 + 4 + 4 + 4 + 3 bars
//   pattern 26       the ending: the last chord rings out and fades
//
// Every pattern after the title sets its own BPM (Fxx on row 0 of the last channel), chosen so
// that each pattern ends as close as possible to the show's own boundary: the drift never
// exceeds a few hundredths of a second.
#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "music/music.h"

namespace music {
namespace {

constexpr int kChannels = 12;
enum Ch { cKick, cSnare, cHat, cTom, cBass, cPad0, cPad1, cPad2, cLead, cEcho, cArp, cFx };

struct Grid {
    int rows = 0;
    std::vector<xm::Cell> cells;
    xm::Cell& at(int r, int c) {
        if (r >= rows) {
            rows = r + 1;
            cells.resize(size_t(rows) * kChannels);
        }
        return cells[size_t(r) * kChannels + size_t(c)];
    }
    void note(int r, int c, uint8_t n, uint8_t ins, int v) {
        xm::Cell& x = at(r, c);
        x.note = n;
        x.instrument = ins;
        x.volume = xm::vol(v);
    }
    void off(int r, int c) {
        xm::Cell& x = at(r, c);
        x.note = xm::kKeyOff;
        x.instrument = 0;
        x.volume = 0;
    }
    void volume(int r, int c, int v) { at(r, c).volume = xm::vol(v); }
    void fx(int r, int c, uint8_t e, uint8_t p) {
        xm::Cell& x = at(r, c);
        x.effect = e;
        x.param = p;
    }
};

std::vector<std::string> words(std::string s) {
    for (char& ch : s)
        if (ch == '|') ch = ' ';  // bar lines are for the reader
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

struct Chord {
    uint8_t bass;
    std::array<uint8_t, 3> pad;
    std::array<uint8_t, 4> arp;
};

Chord chord(const char* bass, const char* pad, const char* arp) {
    Chord c{};
    c.bass = xm::note_name(bass);
    auto p = words(pad), a = words(arp);
    for (int i = 0; i < 3; ++i) c.pad[size_t(i)] = xm::note_name(p.at(size_t(i)));
    for (int i = 0; i < 4; ++i) c.arp[size_t(i)] = xm::note_name(a.at(size_t(i)));
    return c;
}

const Chord Am = chord("A1", "A3 C4 E4", "A4 C5 E5 A5");
const Chord F = chord("F1", "A3 C4 F4", "F4 A4 C5 F5");
const Chord C = chord("C2", "G3 C4 E4", "G4 C5 E5 G5");
const Chord G = chord("G1", "G3 B3 D4", "G4 B4 D5 G5");
const Chord Em = chord("E1", "G3 B3 E4", "G4 B4 E5 G5");
const Chord Dm = chord("D2", "A3 D4 F4", "A4 D5 F5 A5");
const Chord E = chord("E1", "G#3 B3 E4", "G#4 B4 E5 G#5");
const Chord Fmaj7 = chord("F1", "A3 C4 E4", "F4 A4 C5 E5");
const Chord Em7 = chord("E1", "G3 B3 D4", "E4 G4 B4 D5");
const Chord Dm7 = chord("D2", "A3 C4 F4", "D4 F4 A4 C5");

using Prog = std::vector<Chord>;
const Prog kVerse = {Am, F, C, G};
const Prog kChorus = {F, G, Em, Am};
const Prog kBreak = {Dm, Am, F, E};
const Prog kSpiral = {Fmaj7, Em7, Dm7, E};

// Melodies: "E5:3" = E-5 for 3 rows, "r:2" = key off and rest 2 rows, "~:2" = hold 2 rows.
void melody(Grid& g, int r0, int ch, uint8_t ins, int v, const std::string& text, int transpose = 0) {
    int r = r0;
    for (const std::string& w : words(text)) {
        size_t colon = w.find(':');
        if (colon == std::string::npos) throw std::runtime_error("melody: " + w);
        std::string n = w.substr(0, colon);
        int len = std::stoi(w.substr(colon + 1));
        if (n == "r") g.off(r, ch);
        else if (n != "~") g.note(r, ch, uint8_t(xm::note_name(n) + transpose), ins, v);
        r += len;
    }
}

// ---- motifs ------------------------------------------------------------------------------
const char* kMotifA =
    "E5:3 D5:1 C5:2 A4:2 C5:2 E5:2 A5:4 | F5:3 E5:1 C5:2 A4:2 F5:4 E5:2 C5:2 |"
    "G5:3 E5:1 C5:2 G4:2 E5:2 G5:2 C6:4 | B5:4 A5:2 G5:2 D5:4 r:4";
const char* kMotifA1 =
    "E5:3 D5:1 C5:2 A4:2 C5:2 E5:2 A5:4 | F5:3 E5:1 C5:2 A4:2 F5:2 G5:2 A5:4 |"
    "G5:3 E5:1 C5:2 E5:2 G5:4 C6:2 B5:2 | B5:2 A5:2 G5:2 D5:2 E5:6 r:2";
const char* kMotifA2 =
    "A5:2 r:1 A5:1 G5:2 E5:2 r:2 E5:2 D5:2 C5:2 | C5:2 r:1 C5:1 D5:2 E5:2 r:2 F5:2 E5:2 C5:2 |"
    "G5:2 r:1 G5:1 E5:2 C5:2 r:2 C6:2 B5:2 G5:2 | B5:4 D6:4 B5:4 G5:4";
const char* kMotifB = "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:6 D6:2 B5:4 G5:4 | C6:4 B5:4 A5:8";
const char* kMotifB1 =
    "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:4 G6:4 E6:4 D6:2 B5:2 | C6:2 D6:2 B5:4 A5:6 r:2";
const char* kMotifB2 = "A5:6 G5:2 F5:4 C6:4 | B5:6 A5:2 G5:4 D6:4 | E6:6 D6:2 E6:4 G6:4 | A6:12 r:4";
const char* kSpiralTune = "A5:8 C6:4 E6:4 | D6:8 B5:4 G5:4 | F5:8 A5:4 C6:4 | B5:12 G#5:4";
const char* kSpiralTune2 = "E6:8 C6:4 A5:4 | B5:8 G5:4 E5:4 | A5:8 F5:4 D5:4 | E5:4 G#5:4 B5:4 E6:4";
const char* kBreakTune = "F5:8 A5:8 | E5:8 C6:8 | A5:8 F5:4 C6:4 | B5:12 G#5:4";

// ---- accompaniment -----------------------------------------------------------------------
enum class Bass { none, offbeat, rolling, whole, halftime, eighths };
enum class Drums { none, hats, four, full, chorus, halftime, halftime_busy, soft_hats };
enum class Fill { none, snare, toms, big };

void pad(Grid& g, int r0, const Prog& p, int v) {
    for (size_t b = 0; b < p.size(); ++b)
        for (int i = 0; i < 3; ++i) g.note(r0 + int(b) * 16, cPad0 + i, p[b].pad[size_t(i)], kPad, v);
}

void bass(Grid& g, int r0, const Prog& p, Bass style, int v) {
    for (size_t b = 0; b < p.size(); ++b) {
        const int r = r0 + int(b) * 16;
        const uint8_t n = p[b].bass;
        switch (style) {
            case Bass::none: break;
            case Bass::offbeat:
                for (int k = 2; k < 16; k += 4) g.note(r + k, cBass, k == 14 ? uint8_t(n + 12) : n, kBass, v);
                for (int k = 3; k < 16; k += 4) g.off(r + k + 0, cBass);
                break;
            case Bass::rolling:
                for (int k = 0; k < 16; ++k) {
                    if (k % 4 == 0) continue;
                    g.note(r + k, cBass, (k % 4 == 3) ? uint8_t(n + 12) : n, kBass, (k % 4 == 2) ? v : v - 8);
                }
                break;
            case Bass::whole: g.note(r, cBass, n, kBass, v); break;
            case Bass::halftime:
                g.note(r, cBass, n, kBass, v);
                g.note(r + 6, cBass, n, kBass, v - 6);
                g.note(r + 10, cBass, uint8_t(n + 12), kBass, v - 10);
                g.note(r + 12, cBass, n, kBass, v - 6);
                break;
            case Bass::eighths:
                for (int k = 0; k < 16; k += 2) g.note(r + k, cBass, (k % 8 == 6) ? uint8_t(n + 12) : n, kBass, v);
                break;
        }
    }
}

// 16ths through the chord; shape varies with `variant`.
void arp(Grid& g, int r0, const Prog& p, int v, int variant, int step = 1) {
    static const int shapes[3][16] = {{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3},
                                      {0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 2, 1, 2, 3},
                                      {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 1, 2, 0}};
    const int* s = shapes[variant % 3];
    for (size_t b = 0; b < p.size(); ++b)
        for (int k = 0; k < 16; k += step)
            g.note(r0 + int(b) * 16 + k, cArp, p[b].arp[size_t(s[k])], kArp, (k % 4 == 0) ? v : v - 6);
}

void fill(Grid& g, int bar_row, Fill f) {
    switch (f) {
        case Fill::none: break;
        case Fill::snare:
            for (int k = 12; k < 16; ++k) g.note(bar_row + k, cSnare, xm::note_name("C4"), kSnare, 30 + (k - 12) * 7);
            break;
        case Fill::toms: {
            static const char* t[6] = {"E4", "E4", "C4", "C4", "G3", "E3"};
            for (int k = 10; k < 16; ++k) g.note(bar_row + k, cTom, xm::note_name(t[k - 10]), kTom, 44);
            g.note(bar_row + 8, cSnare, xm::note_name("C4"), kSnare, 44);
            break;
        }
        case Fill::big: {
            static const char* t[8] = {"F4", "F4", "D4", "D4", "A3", "A3", "F3", "E3"};
            for (int k = 8; k < 16; ++k) {
                if (k % 2 == 0) g.note(bar_row + k, cSnare, xm::note_name("C4"), kSnare, 34 + (k - 8) * 3);
                g.note(bar_row + k, cTom, xm::note_name(t[k - 8]), kTom, 46);
            }
            break;
        }
    }
}

// Drum bars from r0; `variant` moves ghost notes and kicks; the last bar gets the fill.
void drums(Grid& g, int r0, int bars, Drums style, Fill last, int variant) {
    const uint8_t c4 = xm::note_name("C4");
    for (int b = 0; b < bars; ++b) {
        const int r = r0 + b * 16;
        const bool fill_bar = (b == bars - 1) && last != Fill::none;
        const int end = fill_bar ? (last == Fill::big ? 8 : 12) : 16;  // the fill replaces the bar's end
        for (int k = 0; k < end; ++k) {
            switch (style) {
                case Drums::none: break;
                case Drums::hats:
                    if (k % 2 == 0) g.note(r + k, cHat, c4, kClosedHat, k % 4 == 2 ? 34 : 24);
                    break;
                case Drums::soft_hats:
                    if (k % 4 == 2) g.note(r + k, cHat, c4, kOpenHat, 16);
                    break;
                case Drums::four:
                case Drums::full:
                case Drums::chorus:
                    if (k % 4 == 0) g.note(r + k, cKick, c4, kKick, 60);
                    if (style == Drums::chorus && k % 4 == 2) g.note(r + k, cHat, c4, kOpenHat, 28);
                    else if (k % 2 == 0) g.note(r + k, cHat, c4, kClosedHat, k % 4 == 2 ? 36 : 26);
                    else if (style != Drums::four) g.note(r + k, cHat, c4, kClosedHat, 14);
                    if (style != Drums::four && (k == 4 || k == 12)) g.note(r + k, cSnare, c4, kSnare, 50);
                    // variations: a ghost snare and an off-beat kick that move from pass to pass
                    if (style != Drums::four && k == (variant % 2 ? 7 : 15) && b % 2 == 1)
                        g.note(r + k, cSnare, c4, kSnare, 16);
                    if (k == 14 && b == 1 && variant % 3 != 0) g.note(r + k, cKick, c4, kKick, 44);
                    break;
                case Drums::halftime:
                case Drums::halftime_busy:
                    if (k == 0 || k == 10) g.note(r + k, cKick, c4, kKick, 58);
                    if (k == 8) g.note(r + k, cSnare, c4, kSnare, 48);
                    if (k % 2 == 0) g.note(r + k, cHat, c4, kClosedHat, k % 4 == 2 ? 30 : 20);
                    else if (style == Drums::halftime_busy) g.note(r + k, cHat, c4, kClosedHat, 12);
                    if (style == Drums::halftime_busy && k == 14) g.note(r + k, cHat, c4, kOpenHat, 22);
                    break;
            }
        }
        if (fill_bar) {
            if (style != Drums::none && style != Drums::hats && style != Drums::soft_hats)
                g.note(r + end, cKick, c4, kKick, 56);
            fill(g, r, last);
        }
    }
}

void crash(Grid& g, int r, int v = 40) { g.note(r, cFx, xm::note_name("C4"), kCrash, v); }

// A noise swell over `rows` rows, rising in pitch (portamento up) and volume.
void riser(Grid& g, int r0, int rows, int v0, int v1, int porta) {
    g.note(r0, cFx, xm::note_name("C4"), kRiser, v0);
    for (int k = 1; k < rows; ++k) {
        g.fx(r0 + k, cFx, 0x01, uint8_t(porta));
        if (k % 2 == 0) g.volume(r0 + k, cFx, v0 + (v1 - v0) * k / rows);
    }
}

// Snare roll from r0 over `rows` rows, one hit every `step` rows, crescendo.
void roll(Grid& g, int r0, int rows, int step, int v0, int v1) {
    for (int k = 0; k < rows; k += step)
        g.note(r0 + k, cSnare, xm::note_name("C4"), kSnare, v0 + (v1 - v0) * k / rows);
}

// Echo of the lead: 3 rows (a dotted eighth) later, quieter, panned right.
void echo(Grid& g, int from, int to) {
    for (int r = from; r < to; ++r) {
        const xm::Cell src = g.at(r, cLead);
        if (!src.note) continue;
        xm::Cell& dst = g.at(r + 3, cEcho);
        if (!dst.empty()) continue;
        if (src.note == xm::kKeyOff) {
            dst.note = xm::kKeyOff;
            continue;
        }
        dst.note = src.note;
        dst.instrument = src.instrument;
        dst.volume = xm::vol((src.volume - 0x10) * 2 / 5);
        dst.effect = 0x08;
        dst.param = 0xC8;
    }
}

// ---- the song ----------------------------------------------------------------------------

// A tick lasts 2.5/BPM s; a player mixing at 44100 Hz, as the show's sound kit does,
// renders it as a whole number of sample frames (libxmp truncates), which we follow.
double tick_seconds(int bpm) { return double(int(44100.0 * 2.5 / bpm)) / 44100.0; }

struct Part {
    int rows;
    double target_end;  // seconds from the start of the song; 0 = use `bpm`
    int bpm;
};

}  // namespace

xm::Module compose() {
    Grid g;
    std::vector<Part> parts;

    // ---- title: 3 bars, BPM 144 (5.00 s), Am - F - G, glass melody over a swelling pad ----
    {
        g.note(0, cPad0, xm::note_name("A3"), kPad, 10);
        g.note(0, cPad1, xm::note_name("C4"), kPad, 10);
        g.note(0, cPad2, xm::note_name("E4"), kPad, 10);
        for (int r = 4; r < 24; r += 4)
            for (int i = 0; i < 3; ++i) g.volume(r, cPad0 + i, 10 + r);
        const Prog title_rest = {F, G};
        for (size_t b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
                g.note(24 + int(b) * 12, cPad0 + i, title_rest[b].pad[size_t(i)], kPad, 32 + int(b) * 4);
        g.note(16, cBass, xm::note_name("A1"), kBass, 30);
        g.note(24, cBass, xm::note_name("F1"), kBass, 34);
        g.note(36, cBass, xm::note_name("G1"), kBass, 38);
        melody(g, 0, cLead, kGlass, 44, "A4:4 E5:4 A5:4 B5:4 C6:8 | A5:4 G5:4 F5:4 | G5:4 B5:4 D6:4");
        riser(g, 16, 32, 4, 30, 0x02);
        roll(g, 40, 8, 1, 14, 40);
        parts.push_back({48, 0, 144});
    }

    // ---- sixteen passes of 7.25 s ----
    struct Pass {
        const Prog* prog;
        Drums drums;
        Fill fill;
        Bass bass;
        const char* tune;   // lead melody (nullptr: none)
        uint8_t tune_ins;
        int arp_v;          // 0: no arpeggio
        bool crash;
        bool glass_double;  // glass doubles the lead an octave up on the arp channel
    };
    const Pass passes[16] = {
        {&kVerse, Drums::four, Fill::snare, Bass::offbeat, nullptr, kLead, 0, true, false},       // intro groove
        {&kVerse, Drums::full, Fill::toms, Bass::offbeat, nullptr, kLead, 20, false, false},      // + snare, arp
        {&kVerse, Drums::full, Fill::snare, Bass::rolling, kMotifA, kLead, 14, true, false},      // verse: motif A
        {&kVerse, Drums::full, Fill::big, Bass::rolling, kMotifA1, kLead, 14, false, false},      // answer
        {&kChorus, Drums::chorus, Fill::snare, Bass::rolling, kMotifB, kLead, 18, true, false},   // chorus
        {&kChorus, Drums::chorus, Fill::toms, Bass::rolling, kMotifB1, kLead, 18, false, false},  // chorus answer
        {&kVerse, Drums::full, Fill::snare, Bass::offbeat, kMotifA2, kLead, 18, true, false},     // verse 2
        {&kVerse, Drums::full, Fill::big, Bass::rolling, kMotifA1, kLead, 18, false, false},      // into the break
        {&kBreak, Drums::soft_hats, Fill::none, Bass::whole, kBreakTune, kGlass, 0, true, false}, // break
        {&kBreak, Drums::none, Fill::none, Bass::eighths, nullptr, kLead, 0, false, false},       // build-up
        {&kChorus, Drums::chorus, Fill::snare, Bass::rolling, kMotifB, kLead, 0, true, true},     // the drop
        {&kChorus, Drums::chorus, Fill::toms, Bass::rolling, kMotifB1, kLead, 0, false, true},
        {&kVerse, Drums::full, Fill::snare, Bass::rolling, kMotifA, kLead, 20, true, false},      // verse 3
        {&kVerse, Drums::full, Fill::toms, Bass::offbeat, kMotifA2, kLead, 20, false, false},
        {&kChorus, Drums::chorus, Fill::snare, Bass::rolling, kMotifB, kLead, 0, true, true},     // last chorus
        {&kChorus, Drums::chorus, Fill::big, Bass::rolling, kMotifB2, kLead, 0, false, true},     // climax
    };
    for (int k = 0; k < 16; ++k) {
        const Pass& p = passes[k];
        const int r0 = 48 + 64 * k;
        pad(g, r0, *p.prog, k == 8 ? 24 : 20);
        bass(g, r0, *p.prog, p.bass, 44);
        drums(g, r0, 4, p.drums, p.fill, k);
        if (p.tune) melody(g, r0, cLead, p.tune_ins, p.tune_ins == kGlass ? 46 : 38, p.tune);
        if (p.glass_double && p.tune) melody(g, r0, cArp, kGlass, 24, p.tune, 12);
        if (p.arp_v) arp(g, r0, *p.prog, p.arp_v, k);
        if (p.crash) crash(g, r0, k == 10 ? 48 : 40);
        if (k == 8) {  // the break: a slow arpeggio in eighths, and a soft roll into the build
            arp(g, r0, *p.prog, 16, 1, 2);
            roll(g, r0 + 56, 8, 2, 10, 24);
        }
        if (k == 9) {  // the build: kick, snare and arpeggio gather pace, noise rises, a gap
            for (int b = 0; b < 4; ++b)
                for (int s = 0; s < 16; s += (b < 2 ? 4 : 2)) g.note(r0 + b * 16 + s, cKick, xm::note_name("C4"), kKick, 50 + b * 3);
            roll(g, r0, 16, 4, 24, 30);
            roll(g, r0 + 16, 16, 2, 30, 36);
            roll(g, r0 + 32, 30, 1, 36, 56);
            for (int r = r0; r < r0 + 62; ++r) g.note(r, cHat, xm::note_name("C4"), kClosedHat, r % 2 ? 12 : 22);
            arp(g, r0, {Dm, Am}, 16, 0, 2);
            arp(g, r0 + 32, {F, E}, 20, 0, 1);
            riser(g, r0, 62, 6, 40, 0x01);
            for (int ch = 0; ch < kChannels; ++ch)
                if (ch != cFx && ch != cEcho) g.off(r0 + 62, ch);
            g.at(r0 + 62, cFx).effect = 0;  // the riser is cut by the crash of the drop
        }
    }
    for (int k = 0; k < 16; ++k) parts.push_back({64, 5.0 + 7.25 * (k + 1), 0});

    // ---- dot spiral: 14 bars (26 s), half-time, Fmaj7 - Em7 - Dm7 - E ----
    {
        const int s0 = 48 + 64 * 16;
        // S1: glass tune over the half-time groove
        pad(g, s0, kSpiral, 22);
        bass(g, s0, kSpiral, Bass::halftime, 42);
        drums(g, s0, 4, Drums::halftime, Fill::none, 0);
        melody(g, s0, cLead, kGlass, 46, kSpiralTune);
        crash(g, s0, 36);
        // S2: the lead takes the tune, the glass answers in eighths
        pad(g, s0 + 64, kSpiral, 22);
        bass(g, s0 + 64, kSpiral, Bass::halftime, 42);
        drums(g, s0 + 64, 4, Drums::halftime, Fill::snare, 1);
        melody(g, s0 + 64, cLead, kLead, 36, kSpiralTune2);
        arp(g, s0 + 64, kSpiral, 14, 2, 2);
        // S3: busier, sixteenth arpeggio
        pad(g, s0 + 128, kSpiral, 22);
        bass(g, s0 + 128, kSpiral, Bass::halftime, 44);
        drums(g, s0 + 128, 4, Drums::halftime_busy, Fill::toms, 2);
        melody(g, s0 + 128, cLead, kLead, 38, kSpiralTune);
        arp(g, s0 + 128, kSpiral, 18, 0);
        // S4: two bars, Dm7 - E, rising into the scroller
        const Prog turn = {Dm7, E};
        pad(g, s0 + 192, turn, 24);
        bass(g, s0 + 192, turn, Bass::eighths, 42);
        melody(g, s0 + 192, cLead, kLead, 38, "F5:4 A5:4 C6:4 D6:4 | E6:8 D6:4 B5:4");
        arp(g, s0 + 192, turn, 18, 1);
        for (int s = 0; s < 32; s += 4) g.note(s0 + 192 + s, cKick, xm::note_name("C4"), kKick, 54);
        roll(g, s0 + 192, 16, 2, 20, 32);
        fill(g, s0 + 208, Fill::big);
        riser(g, s0 + 192, 32, 6, 36, 0x03);
        const double start = 5.0 + 7.25 * 16, len = 26.0;
        parts.push_back({64, start + len * 64 / 224, 0});
        parts.push_back({64, start + len * 128 / 224, 0});
        parts.push_back({64, start + len * 192 / 224, 0});
        parts.push_back({32, start + len, 0});
    }

    // ---- end scroller: 19 bars (35 s), the verse and chorus return, then a cadence ----
    {
        const int c0 = 48 + 64 * 16 + 224;
        // C1: motif A returns
        pad(g, c0, kVerse, 20);
        bass(g, c0, kVerse, Bass::rolling, 44);
        drums(g, c0, 4, Drums::full, Fill::snare, 3);
        melody(g, c0, cLead, kLead, 38, kMotifA);
        arp(g, c0, kVerse, 14, 0);
        crash(g, c0, 44);
        // C2: the chorus once more
        pad(g, c0 + 64, kChorus, 20);
        bass(g, c0 + 64, kChorus, Bass::rolling, 44);
        drums(g, c0 + 64, 4, Drums::chorus, Fill::toms, 4);
        melody(g, c0 + 64, cLead, kLead, 38, kMotifB1);
        melody(g, c0 + 64, cArp, kGlass, 22, kMotifB1, 12);
        crash(g, c0 + 64, 40);
        // C3: motif A answered, with arpeggio
        pad(g, c0 + 128, kVerse, 20);
        bass(g, c0 + 128, kVerse, Bass::offbeat, 44);
        drums(g, c0 + 128, 4, Drums::full, Fill::snare, 5);
        melody(g, c0 + 128, cLead, kLead, 38, kMotifA1);
        arp(g, c0 + 128, kVerse, 18, 2);
        // C4: thinning out: no snare, no lead, the glass remembers the tune
        pad(g, c0 + 192, kVerse, 22);
        bass(g, c0 + 192, kVerse, Bass::offbeat, 42);
        drums(g, c0 + 192, 4, Drums::four, Fill::toms, 6);
        melody(g, c0 + 192, cLead, kGlass, 44, "E5:6 A5:10 | F5:6 C6:10 | G5:6 E6:10 | D6:8 B5:8");
        arp(g, c0 + 192, kVerse, 16, 1, 2);
        crash(g, c0 + 192, 36);
        // C5: cadence F - G - E, the lead climbs to the final A
        const Prog cadence = {F, G, E};
        pad(g, c0 + 256, cadence, 22);
        bass(g, c0 + 256, cadence, Bass::rolling, 44);
        drums(g, c0 + 256, 3, Drums::full, Fill::big, 7);
        melody(g, c0 + 256, cLead, kLead, 40, "A5:8 C6:8 | B5:8 D6:8 | E6:4 D6:2 C6:2 B5:4 G#5:4");
        arp(g, c0 + 256, cadence, 16, 0);
        crash(g, c0 + 256, 40);
        const double start = 5.0 + 7.25 * 16 + 26.0, len = 35.0;
        const int rows[5] = {64, 64, 64, 64, 48};
        int cum = 0;
        for (int r : rows) {
            cum += r;
            parts.push_back({r, start + len * cum / 304, 0});
        }
    }

    // ---- ending: the last A minor chord, rung out and faded ----
    {
        const int e0 = 48 + 64 * 16 + 224 + 304;
        const uint8_t c4 = xm::note_name("C4");
        g.note(e0, cKick, c4, kKick, 60);
        g.note(e0, cSnare, c4, kSnare, 40);
        crash(g, e0, 48);
        g.note(e0, cBass, xm::note_name("A1"), kBass, 46);
        pad(g, e0, {Am}, 24);
        g.note(e0, cLead, xm::note_name("A5"), kLead, 40);
        g.note(e0, cArp, xm::note_name("A6"), kGlass, 26);
        g.note(e0, cTom, xm::note_name("E3"), kTom, 30);
        for (int ch : {int(cBass), int(cPad0), int(cPad1), int(cPad2), int(cLead)}) g.off(e0 + 6, ch);
        g.at(e0 + 19, cKick);  // the pattern's full length: 20 rows of ring-out
        parts.push_back({20, 0, 124});
    }

    echo(g, 0, g.rows);

    // ---- cut the grid into patterns, one per part, each with its tempo ----
    xm::Module m;
    m.name = "Zedav";
    m.channels = kChannels;
    m.speed = 6;
    m.bpm = parts[0].bpm;
    m.instruments = make_instruments();
    double t = 0;
    int row = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        int bpm = p.bpm;
        if (p.target_end > 0) {  // the tempo whose pattern ends nearest the target
            double best = 1e9;
            for (int b = 32; b <= 255; ++b) {
                double err = t + p.rows * 6 * tick_seconds(b) - p.target_end;
                if (err < 0) err = -err;
                if (err < best) { best = err; bpm = b; }
            }
        }
        if (bpm < 32 || bpm > 255) throw std::runtime_error("compose: tempo out of range");
        t += p.rows * 6 * tick_seconds(bpm);
        xm::Pattern pat(p.rows, kChannels);
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < kChannels; ++c)
                if (row + r < g.rows) pat.at(r, c) = g.at(row + r, c);
        pat.at(0, cFx).effect = 0x0F;
        pat.at(0, cFx).param = uint8_t(bpm);
        row += p.rows;
        m.patterns.push_back(pat);
        m.order.push_back(uint8_t(i));
    }
    if (row != g.rows) throw std::runtime_error("compose: notes beyond the last pattern");
    return m;
}

}  // namespace music
