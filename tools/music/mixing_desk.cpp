// mixing_desk.cpp — the lead's echo and its double, and the faders on stretches of the song.
#include "music/music.h"
#include "music/score.h"

namespace music {

// Echo of the lead: 3 rows (a dotted eighth) later, quieter, panned right.
void echo(grid& g, int from, int to) {
    for (int r = from; r < to; ++r) {
        const xm::cell src = g.at(r, ch_lead);
        if (!src.note) continue;
        xm::cell& dst = g.at(r + 3, ch_echo);
        if (!dst.empty()) continue;
        if (src.note == xm::key_off) {
            dst.note = xm::key_off;
            continue;
        }
        dst.note = src.note;
        dst.instrument = src.instrument;
        dst.volume = xm::vol((src.volume - 0x10) * 2 / 5);
        dst.effect = 0x08;
        dst.param = 0xE8;
    }
}

// The lead's double: every note of the lead (not the glass) again on its own channel, with the
// detuned, oppositely panned instrument and a little softer; key offs follow.
void double_lead(grid& g, int from, int to) {
    for (int r = from; r < to; ++r) {
        const xm::cell src = g.at(r, ch_lead);
        if (!src.note) continue;
        if (src.note == xm::key_off || src.instrument != ins_lead) {
            g.off(r, ch_lead2);
            continue;
        }
        g.note(r, ch_lead2, src.note, ins_lead_double, (src.volume - 0x10) * 3 / 4);
    }
}

// The fader on everything after the title.
constexpr double mix_gain = 1.6;

// Scale the volume column of rows [from, to) by `factor` (a fader on a stretch of the song).
void scale_volumes(grid& g, int from, int to, double factor) {
    for (int r = from; r < to; ++r)
        for (int c = 0; c < channel_count; ++c) {
            xm::cell& x = g.at(r, c);
            if (x.volume >= 0x10 && x.volume <= 0x50)
                x.volume = xm::vol(int((x.volume - 0x10) * factor + 0.5));
        }
}

// The mixing desk after the title: the lead and its echoes sit a little back so that the
// kick's click and the bass are heard beside it, then one fader brings the whole up.
void mix(grid& g, int from, int to) {
    for (int r = from; r < to; ++r)
        for (int c : {ch_lead, ch_lead2, ch_echo}) {
            xm::cell& x = g.at(r, c);
            if (x.volume >= 0x10 && x.volume <= 0x50)
                x.volume = xm::vol(int((x.volume - 0x10) * 0.56 + 0.5));
        }
    scale_volumes(g, from, to, mix_gain);
}

}  // namespace music
