// score.cpp — the song's notation: words, chords and progressions, melodies written as text.
#include <sstream>
#include <stdexcept>
#include <string>

#include "music/score.h"
#include "xm/xm_writer.h"

namespace music {

// Splits on whitespace after turning each '|' into a space, so "A4:2 | B4:2" and "A4:2 B4:2" give
// the same two words. Empty or all-blank input gives an empty vector.
std::vector<std::string> words(std::string s) {
    for (char& ch : s)
        if (ch == '|') ch = ' ';  // bar lines are for the reader
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

namespace {

// The pad and arp strings need at least 3 and 4 names, because .at() throws std::out_of_range on
// fewer; extra words are ignored. Each name goes through xm::note_name, which throws on a bad
// name.
chord make_chord(const char* bass, const char* pad, const char* arp) {
    chord c{};
    c.bass = xm::note_name(bass);
    auto p = words(pad), a = words(arp);
    for (int i = 0; i < 3; ++i) c.pad[size_t(i)] = xm::note_name(p.at(size_t(i)));
    for (int i = 0; i < 4; ++i) c.arp[size_t(i)] = xm::note_name(a.at(size_t(i)));
    return c;
}

}  // namespace

const chord chord_am = make_chord("A1", "A3 C4 E4", "A4 C5 E5 A5");
const chord chord_f = make_chord("F1", "A3 C4 F4", "F4 A4 C5 F5");
const chord chord_c = make_chord("C2", "G3 C4 E4", "G4 C5 E5 G5");
const chord chord_g = make_chord("G1", "G3 B3 D4", "G4 B4 D5 G5");
const chord chord_em = make_chord("E1", "G3 B3 E4", "G4 B4 E5 G5");
const chord chord_dm = make_chord("D2", "A3 D4 F4", "A4 D5 F5 A5");
const chord chord_e = make_chord("E1", "G#3 B3 E4", "G#4 B4 E5 G#5");
const chord chord_fmaj7 = make_chord("F1", "A3 C4 E4", "F4 A4 C5 E5");
const chord chord_em7 = make_chord("E1", "G3 B3 D4", "E4 G4 B4 D5");
const chord chord_dm7 = make_chord("D2", "A3 C4 F4", "D4 F4 A4 C5");

// These copy the chord constants above, which works because objects in one file are initialised in
// the order they are defined.
const progression verse_chords = {chord_am, chord_f, chord_c, chord_g};
const progression chorus_chords = {chord_f, chord_g, chord_em, chord_am};
const progression break_chords = {chord_dm, chord_am, chord_f, chord_e};
const progression spiral_chords = {chord_fmaj7, chord_em7, chord_dm7, chord_e};

// Each word is "name:length", and the row advances by length after every word. So "E5:3 r:2 ~:2"
// from r0 writes E-5 at r0 and a key off at r0+3, and leaves r0+5 untouched.
void melody(grid& g, int r0, int ch, uint8_t ins, int v, const std::string& text,
            int transpose) {
    int r = r0;
    for (const std::string& w : words(text)) {
        size_t colon = w.find(':');
        // A word with no colon stops the whole melody with an exception.
        if (colon == std::string::npos) throw std::runtime_error("melody: " + w);
        std::string n = w.substr(0, colon);
        int len = std::stoi(w.substr(colon + 1));
        if (n == "r")
            g.off(r, ch);
        else if (n != "~")
            g.note(r, ch, uint8_t(xm::note_name(n) + transpose), ins, v);
        r += len;
    }
}

}  // namespace music
