// band.cpp — the band's parts on the song's grid: the pads, the bass, the arpeggio, the drums
// and their fills, the crash, the riser and the snare roll.
#include "music/music.h"
#include "music/score.h"

namespace music {

// Chords on two sets of three channels, one set on even bars of the song and the other on
// odd ones: each chord swells while the one before fades (key off), with no hole on the
// downbeat. The voices are spread across the stereo field, the two sets mirrored.
void pad(grid& g, int r0, const progression& p, int v) {
    static const int set_a[3] = {ch_pad0, ch_pad1, ch_pad2}, set_b[3] = {ch_pad3, ch_pad4, ch_pad5};
    static const uint8_t pan_a[3] = {0x18, 0x98, 0xF0}, pan_b[3] = {0xE8, 0x68, 0x10};
    for (size_t b = 0; b < p.size(); ++b) {
        const int r = r0 + int(b) * 16;
        const bool odd = (r / 16) % 2 != 0;
        const int* on = odd ? set_b : set_a;
        const int* off = odd ? set_a : set_b;
        for (int i = 0; i < 3; ++i) {
            g.note(r, on[i], p[b].pad[size_t(i)], ins_pad, v);
            g.fx(r, on[i], 0x08, (odd ? pan_b : pan_a)[i]);
            if (g.at(r, off[i]).note == 0) g.off(r, off[i]);
        }
    }
}

void bass(grid& g, int r0, const progression& p, bass_style style, int v) {
    for (size_t b = 0; b < p.size(); ++b) {
        const int r = r0 + int(b) * 16;
        const uint8_t n = uint8_t(p[b].bass + 12);  // an octave up: heard on small speakers
        switch (style) {
        case bass_style::none:
            break;
        case bass_style::offbeat:
            for (int k = 2; k < 16; k += 4)
                g.note(r + k, ch_bass, k == 14 ? uint8_t(n + 12) : n, ins_bass, v);
            for (int k = 3; k < 16; k += 4) g.off(r + k + 0, ch_bass);
            break;
        case bass_style::rolling:
            for (int k = 0; k < 16; ++k) {
                if (k % 4 == 0) continue;
                g.note(r + k, ch_bass, (k % 4 == 3) ? uint8_t(n + 12) : n, ins_bass,
                       (k % 4 == 2) ? v : v - 8);
            }
            break;
        case bass_style::whole:
            g.note(r, ch_bass, n, ins_bass, v);
            break;
        case bass_style::halftime:
            g.note(r, ch_bass, n, ins_bass, v);
            g.note(r + 6, ch_bass, n, ins_bass, v - 6);
            g.note(r + 10, ch_bass, uint8_t(n + 12), ins_bass, v - 10);
            g.note(r + 12, ch_bass, n, ins_bass, v - 6);
            break;
        case bass_style::eighths:
            for (int k = 0; k < 16; k += 2)
                g.note(r + k, ch_bass, (k % 8 == 6) ? uint8_t(n + 12) : n, ins_bass, v);
            break;
        }
    }
}

// 16ths through the chord; shape varies with `variant`.
void arp(grid& g, int r0, const progression& p, int v, int variant, int step) {
    static const int shapes[3][16] = {{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3},
                                      {0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 2, 1, 2, 3},
                                      {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 1, 2, 0}};
    const int* s = shapes[variant % 3];
    for (size_t b = 0; b < p.size(); ++b)
        for (int k = 0; k < 16; k += step) {
            const int r = r0 + int(b) * 16 + k;
            g.note(r, ch_arp, p[b].arp[size_t(s[k])], ins_arp, (k % 4 == 0) ? v : v - 6);
            g.fx(r, ch_arp, 0x08, (k / step) % 2 ? 0xD8 : 0x28);  // ping-pong across the field
        }
}

void fill(grid& g, int bar_row, fill_kind f) {
    switch (f) {
    case fill_kind::none:
        break;
    case fill_kind::snare:
        for (int k = 12; k < 16; ++k)
            g.note(bar_row + k, ch_snare, xm::note_name("C4"), ins_snare, 30 + (k - 12) * 7);
        break;
    case fill_kind::toms: {
        static const char* t[6] = {"E4", "E4", "C4", "C4", "G3", "E3"};
        for (int k = 10; k < 16; ++k)
            g.note(bar_row + k, ch_tom, xm::note_name(t[k - 10]), ins_tom, 44);
        g.note(bar_row + 8, ch_snare, xm::note_name("C4"), ins_snare, 44);
        break;
    }
    case fill_kind::big: {
        static const char* t[8] = {"F4", "F4", "D4", "D4", "A3", "A3", "F3", "E3"};
        for (int k = 8; k < 16; ++k) {
            if (k % 2 == 0)
                g.note(bar_row + k, ch_snare, xm::note_name("C4"), ins_snare, 34 + (k - 8) * 3);
            g.note(bar_row + k, ch_tom, xm::note_name(t[k - 8]), ins_tom, 46);
        }
        break;
    }
    }
}

// Drum bars from r0; `variant` moves ghost notes and kicks; the last bar gets the fill.
void drums(grid& g, int r0, int bars, drum_style style, fill_kind last, int variant) {
    const uint8_t c4 = xm::note_name("C4");
    for (int b = 0; b < bars; ++b) {
        const int r = r0 + b * 16;
        const bool fill_bar = (b == bars - 1) && last != fill_kind::none;
        const int end =
            fill_bar ? (last == fill_kind::big ? 8 : 12) : 16;  // the fill replaces the bar's end
        for (int k = 0; k < end; ++k) {
            switch (style) {
            case drum_style::none:
                break;
            case drum_style::hats:
                if (k % 2 == 0) g.note(r + k, ch_hat, c4, ins_closed_hat, k % 4 == 2 ? 34 : 24);
                break;
            case drum_style::soft_hats:
                if (k % 4 == 2) g.note(r + k, ch_hat, c4, ins_open_hat, 16);
                break;
            case drum_style::four:
            case drum_style::full:
            case drum_style::chorus:
                if (k % 4 == 0) g.note(r + k, ch_kick, c4, ins_kick, 60);
                if (style == drum_style::chorus && k % 4 == 2)
                    g.note(r + k, ch_hat, c4, ins_open_hat, 28);
                else if (k % 2 == 0)
                    g.note(r + k, ch_hat, c4, ins_closed_hat, k % 4 == 2 ? 36 : 26);
                else if (style != drum_style::four)
                    g.note(r + k, ch_hat, c4, ins_closed_hat, 14);
                if (style != drum_style::four && (k == 4 || k == 12))
                    g.note(r + k, ch_snare, c4, ins_snare, 50);
                // variations: a ghost snare and an off-beat kick that move from pass to pass
                if (style != drum_style::four && k == (variant % 2 ? 7 : 15) && b % 2 == 1)
                    g.note(r + k, ch_snare, c4, ins_snare, 16);
                if (k == 14 && b == 1 && variant % 3 != 0) g.note(r + k, ch_kick, c4, ins_kick, 44);
                break;
            case drum_style::halftime:
            case drum_style::halftime_busy:
                if (k == 0 || k == 10) g.note(r + k, ch_kick, c4, ins_kick, 58);
                if (k == 8) g.note(r + k, ch_snare, c4, ins_snare, 48);
                if (k % 2 == 0)
                    g.note(r + k, ch_hat, c4, ins_closed_hat, k % 4 == 2 ? 30 : 20);
                else if (style == drum_style::halftime_busy)
                    g.note(r + k, ch_hat, c4, ins_closed_hat, 12);
                if (style == drum_style::halftime_busy && k == 14)
                    g.note(r + k, ch_hat, c4, ins_open_hat, 22);
                break;
            }
        }
        if (fill_bar) {
            if (style != drum_style::none && style != drum_style::hats &&
                style != drum_style::soft_hats)
                g.note(r + end, ch_kick, c4, ins_kick, 56);
            fill(g, r, last);
        }
    }
}

void crash(grid& g, int r, int v) { g.note(r, ch_fx, xm::note_name("C4"), ins_crash, v); }

// A noise swell over `rows` rows, rising in pitch (portamento up) and volume.
void riser(grid& g, int r0, int rows, int v0, int v1, int porta) {
    g.note(r0, ch_fx, xm::note_name("C4"), ins_riser, v0);
    for (int k = 1; k < rows; ++k) {
        g.fx(r0 + k, ch_fx, 0x01, uint8_t(porta));
        if (k % 2 == 0) g.volume(r0 + k, ch_fx, v0 + (v1 - v0) * k / rows);
    }
}

// Snare roll from r0 over `rows` rows, one hit every `step` rows, crescendo.
void roll(grid& g, int r0, int rows, int step, int v0, int v1) {
    for (int k = 0; k < rows; k += step)
        g.note(r0 + k, ch_snare, xm::note_name("C4"), ins_snare, v0 + (v1 - v0) * k / rows);
}

}  // namespace music
