// score.h — how the composer writes ZEDAV.XM: the song on one long grid of rows (cut into
// patterns at the end, composition.cpp), its chords and progressions, melodies written as text
// (score.cpp), the band's parts that fill the grid (band.cpp) and the mixing desk that sets
// their levels (mixing_desk.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "music/channels.h"
#include "xm/xm_writer.h"

namespace music {

struct grid {
    int rows = 0;
    std::vector<xm::cell> cells;
    xm::cell& at(int r, int c) {
        if (r >= rows) {
            rows = r + 1;
            cells.resize(size_t(rows) * channel_count);
        }
        return cells[size_t(r) * channel_count + size_t(c)];
    }
    void note(int r, int c, uint8_t n, uint8_t ins, int v) {
        xm::cell& x = at(r, c);
        x.note = n;
        x.instrument = ins;
        x.volume = xm::vol(v);
    }
    void off(int r, int c) {
        xm::cell& x = at(r, c);
        x.note = xm::key_off;
        x.instrument = 0;
        x.volume = 0;
    }
    void volume(int r, int c, int v) { at(r, c).volume = xm::vol(v); }
    void fx(int r, int c, uint8_t e, uint8_t p) {
        xm::cell& x = at(r, c);
        x.effect = e;
        x.param = p;
    }
};

// The words of a line of notation, bar lines left out.
std::vector<std::string> words(std::string s);

struct chord {
    uint8_t bass;
    std::array<uint8_t, 3> pad;
    std::array<uint8_t, 4> arp;
};

using progression = std::vector<chord>;
extern const chord chord_am, chord_f, chord_c, chord_g, chord_em, chord_dm, chord_e, chord_fmaj7,
    chord_em7, chord_dm7;
extern const progression verse_chords, chorus_chords, break_chords, spiral_chords;

// Melodies: "E5:3" = E-5 for 3 rows, "r:2" = key off and rest 2 rows, "~:2" = hold 2 rows.
void melody(grid& g, int r0, int ch, uint8_t ins, int v, const std::string& text,
            int transpose = 0);

// ---- the band (band.cpp) -----------------------------------------------------------------
enum class bass_style { none, offbeat, rolling, whole, halftime, eighths };
enum class drum_style { none, hats, four, full, chorus, halftime, halftime_busy, soft_hats };
enum class fill_kind { none, snare, toms, big };

void pad(grid& g, int r0, const progression& p, int v);
void bass(grid& g, int r0, const progression& p, bass_style style, int v);
void arp(grid& g, int r0, const progression& p, int v, int variant, int step = 1);
void fill(grid& g, int bar_row, fill_kind f);
void drums(grid& g, int r0, int bars, drum_style style, fill_kind last, int variant);
void crash(grid& g, int r, int v = 40);
void riser(grid& g, int r0, int rows, int v0, int v1, int porta);
void roll(grid& g, int r0, int rows, int step, int v0, int v1);

// ---- the mixing desk (mixing_desk.cpp) ---------------------------------------------------
void echo(grid& g, int from, int to);
void double_lead(grid& g, int from, int to);
void scale_volumes(grid& g, int from, int to, double factor);
void mix(grid& g, int from, int to);

}  // namespace music
