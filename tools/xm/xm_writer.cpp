/*
 * Turns a module_data into the bytes of an XM file. serialise checks module-wide limits, then
 * appends the header, the order table, each pattern (write_pattern) and each instrument
 * (write_instrument) to one little-endian byte_writer buffer. Every invalid value throws
 * std::invalid_argument through fail, and write_file turns any exception into a false return plus
 * a message. note_name parses text note names, and tune picks relative note and finetune using
 * det_log.
 */
#include "xm/xm_writer.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace xm {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("xm: " + what); }

// Multi-byte values are written low byte first, so u32(0x01020304) appends 04 03 02 01.
struct byte_writer {
    std::vector<uint8_t> b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Always writes exactly n bytes. Longer strings are cut, shorter ones are filled with pad, and
    // no terminator is added once s reaches n characters.
    void text(const std::string& s, size_t n, char pad = 0) {
        for (size_t i = 0; i < n; ++i) u8(i < s.size() ? uint8_t(s[i]) : uint8_t(pad));
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    void put16(size_t at, unsigned v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
};

// Natural logarithm by frexp (exact) and the atanh series: the same bits on every machine.
double det_log(double x) {
    int e = 0;
    double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
    m *= 2.0;
    e -= 1;  // m in [1, 2)
    // Keeps m within about [0.707, 1.414], so |t| stays at most about 0.172. For x = 3, frexp
    // gives 0.75·2^2, so m becomes 1.5 with e = 1, then 0.75 with e = 2: ln 3 = ln 0.75 + 2 ln 2.
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e += 1;
    }
    // ln m = 2·atanh(t), summed as t^k/k over odd k up to 59. With t² at most about 0.03, the
    // terms shrink fast.
    double t = (m - 1.0) / (m + 1.0), t2 = t * t, term = t, sum = 0.0;
    for (int k = 1; k < 60; k += 2) {
        sum += term / k;
        term *= t2;
    }
    return 2.0 * sum + e * 0.6931471805599453;
}

// Pattern header: 4-byte header length 9, packing type 0, row count, packed data size, then the
// data.
void write_pattern(byte_writer& o, const pattern& p, int channels, int index) {
    if (p.rows < 1 || p.rows > 256)
        fail("pattern " + std::to_string(index) + ": rows must be 1..256");
    if (p.channels != channels || p.cells.size() != size_t(p.rows) * channels)
        fail("pattern " + std::to_string(index) + ": channel count differs from the module's");
    std::vector<uint8_t> packed;
    bool any = false;
    for (const cell& c : p.cells) {
        if (c.note > 97) fail("pattern " + std::to_string(index) + ": note above 97");
        if (c.effect > 35) fail("pattern " + std::to_string(index) + ": effect above 35");
        if (!c.empty()) any = true;
        // Bit 7 marks a packed cell, and bits 0 to 4 say which of the five fields follow, so an
        // empty cell is the single byte 0x80.
        uint8_t mask = 0x80 | (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) |
                       (c.effect ? 8 : 0) | (c.param ? 16 : 0);
        // A note byte is at most 97 after the check above, so its bit 7 is clear and a reader can
        // tell this unpacked form from a mask.
        if (mask == 0x9F) {  // everything present: the unpacked form is one byte shorter
            packed.insert(packed.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
            continue;
        }
        packed.push_back(mask);
        if (c.note) packed.push_back(c.note);
        if (c.instrument) packed.push_back(c.instrument);
        if (c.volume) packed.push_back(c.volume);
        if (c.effect) packed.push_back(c.effect);
        if (c.param) packed.push_back(c.param);
    }
    if (!any) packed.clear();  // an empty pattern is stored without data, as FT2 does
    // The size is stored in 16 bits.
    if (packed.size() > 0xFFFF)
        fail("pattern " + std::to_string(index) + ": packed data too large");
    o.u32(9);
    o.u8(0);
    o.u16(unsigned(p.rows));
    o.u16(unsigned(packed.size()));
    o.b.insert(o.b.end(), packed.begin(), packed.end());
}

// Always writes 12 point slots (48 bytes), filling unused ones with zeros, so the instrument
// header keeps a fixed layout. Ticks must strictly increase after the first point.
void write_envelope_points(byte_writer& o, const envelope& e, const std::string& who) {
    if (e.points.size() > 12) fail(who + ": more than 12 envelope points");
    for (size_t i = 0; i < 12; ++i) {
        if (i < e.points.size()) {
            if (e.points[i].value > 64) fail(who + ": envelope value above 64");
            if (i > 0 && e.points[i].tick <= e.points[i - 1].tick)
                fail(who + ": envelope ticks must increase");
            o.u16(e.points[i].tick);
            o.u16(e.points[i].value);
        } else {
            o.u16(0);
            o.u16(0);
        }
    }
}

// Bit 0 means on, bit 1 sustain, bit 2 loop, and the last two are set only when on. The index
// checks run even for an off envelope. Loop start and end must both be -1 or both be set with
// start <= end, so start 1 with end -1 fails.
uint8_t envelope_flags(const envelope& e, const std::string& who) {
    int n = int(e.points.size());
    if (e.on && n < 1) fail(who + ": envelope on without points");
    if (e.sustain >= n || e.loop_start >= n || e.loop_end >= n)
        fail(who + ": envelope point index out of range");
    if ((e.loop_start >= 0) != (e.loop_end >= 0) || e.loop_end < e.loop_start)
        fail(who + ": envelope loop needs start <= end");
    return uint8_t((e.on ? 1 : 0) | (e.on && e.sustain >= 0 ? 2 : 0) |
                   (e.on && e.loop_start >= 0 ? 4 : 0));
}

// Writes the instrument header, then every sample header, then every sample's data, in that order.
void write_instrument(byte_writer& o, const instrument& ins, int index) {
    const std::string who = "instrument " + std::to_string(index + 1);
    if (ins.samples.size() > 16) fail(who + ": more than 16 samples");
    if (ins.fadeout > 4095) fail(who + ": fadeout above 4095");
    const size_t start = o.b.size();
    o.u32(263);
    o.text(ins.name, 22);
    o.u8(0);
    o.u16(unsigned(ins.samples.size()));
    // 40 is the size of each sample header: three 4-byte lengths, six single bytes and the 22-byte
    // name.
    o.u32(40);
    for (uint8_t k : ins.keymap) {
        // With no samples, any keymap value passes.
        if (!ins.samples.empty() && k >= ins.samples.size())
            fail(who + ": keymap names a missing sample");
        o.u8(k);
    }
    write_envelope_points(o, ins.volume_envelope, who);
    write_envelope_points(o, ins.panning_envelope, who);
    o.u8(unsigned(ins.volume_envelope.points.size()));
    o.u8(unsigned(ins.panning_envelope.points.size()));
    // A "none" index of -1 is stored as 0; the flag bits written below tell the two apart.
    auto idx = [](int v) { return unsigned(v < 0 ? 0 : v); };
    o.u8(idx(ins.volume_envelope.sustain));
    o.u8(idx(ins.volume_envelope.loop_start));
    o.u8(idx(ins.volume_envelope.loop_end));
    o.u8(idx(ins.panning_envelope.sustain));
    o.u8(idx(ins.panning_envelope.loop_start));
    o.u8(idx(ins.panning_envelope.loop_end));
    o.u8(envelope_flags(ins.volume_envelope, who + " volume"));
    o.u8(envelope_flags(ins.panning_envelope, who + " panning"));
    o.u8(ins.vibrato_type);
    o.u8(ins.vibrato_sweep);
    o.u8(ins.vibrato_depth);
    o.u8(ins.vibrato_rate);
    o.u16(ins.fadeout);
    o.u16(0);
    // The fields above take 243 bytes, so 20 zero bytes follow.
    o.zeros(263 - (o.b.size() - start));  // FT2's reserved tail of the 263-byte header

    for (size_t s = 0; s < ins.samples.size(); ++s) {
        const sample& sm = ins.samples[s];
        const std::string sw = who + " sample " + std::to_string(s);
        // Lengths and loop points are stored in bytes, so 16-bit samples double them: a 64-frame
        // loop is written as 128.
        const uint32_t bytes = sm.sixteen_bit ? 2 : 1;
        const uint32_t len = uint32_t(sm.data.size());
        uint32_t ls = sm.loop_start, ll = sm.loop_length;
        if (sm.loop == loop_mode::none) {
            ls = 0;
            ll = 0;
        } else if (ll == 0 || uint64_t(ls) + ll > len) {
            fail(sw + ": loop outside the sample");
        }
        if (sm.volume > 64) fail(sw + ": volume above 64");
        o.u32(len * bytes);
        o.u32(ls * bytes);
        o.u32(ll * bytes);
        o.u8(sm.volume);
        o.u8(uint8_t(sm.finetune));
        // The low bits hold the loop mode (0, 1 or 2), and 0x10 marks 16-bit data.
        o.u8(unsigned(sm.loop) | (sm.sixteen_bit ? 0x10 : 0));
        o.u8(sm.panning);
        o.u8(uint8_t(sm.relative_note));
        o.u8(0);
        o.text(sm.name, 22);
    }
    for (size_t s = 0; s < ins.samples.size(); ++s) {
        const sample& sm = ins.samples[s];
        const std::string sw = who + " sample " + std::to_string(s);
        // Each stored value is the difference from the previous frame, starting from 0, cut to the
        // sample width. For the square wave in minimal_module, the data is stored as 8000, then
        // zeros, then -16000 where it flips, then zeros.
        int32_t prev = 0;
        for (int32_t v : sm.data) {
            if (sm.sixteen_bit) {
                if (v < -32768 || v > 32767) fail(sw + ": 16-bit value out of range");
                o.u16(uint16_t(int16_t(v - prev)));
            } else {
                if (v < -128 || v > 127) fail(sw + ": 8-bit value out of range");
                o.u8(uint8_t(int8_t(v - prev)));
            }
            prev = v;
        }
    }
}

}  // namespace

// The letter gives the semitone above C from base, an optional '#', 'b' or '-' shifts it, and an
// octave digit 0 to 7 follows. The value is octave·12 + semitone + 1: "C#4" gives 50 and "B7"
// gives 96, while "Cb0" gives 0 and fails. Lowercase letters are accepted, and characters after
// the digit are ignored.
uint8_t note_name(const std::string& n) {
    if (n == "===" || n == "off" || n == "OFF") return key_off;
    if (n.empty() || n == "---") return 0;
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    char l = n[0];
    if (l >= 'a' && l <= 'g') l = char(l - 'a' + 'A');
    if (l < 'A' || l > 'G') fail("bad note name " + n);
    int semi = base[l - 'A'];
    size_t i = 1;
    if (i < n.size() && (n[i] == '#' || n[i] == 'b' || n[i] == '-')) {
        if (n[i] == '#') semi += 1;
        if (n[i] == 'b') semi -= 1;
        ++i;
    }
    if (i >= n.size() || n[i] < '0' || n[i] > '7') fail("bad note name " + n);
    int v = (n[i] - '0') * 12 + semi + 1;
    if (v < 1 || v > 96) fail("note out of range " + n);
    return uint8_t(v);
}

// Module-wide checks run before any byte is written. Pattern and instrument checks run during
// writing, so a throw there leaves nothing behind for the caller.
std::vector<uint8_t> serialise(const module_data& m) {
    if (m.channels < 1 || m.channels > 32) fail("channels must be 1..32");
    if (m.order.empty() || m.order.size() > 256) fail("order list must have 1..256 entries");
    if (m.patterns.size() > 256) fail("at most 256 patterns");
    if (m.instruments.size() > 128) fail("at most 128 instruments");
    if (m.speed < 1 || m.speed > 31) fail("speed must be 1..31");
    if (m.bpm < 32 || m.bpm > 255) fail("bpm must be 32..255");
    if (m.restart < 0 || size_t(m.restart) >= m.order.size())
        fail("restart outside the order list");
    for (uint8_t p : m.order)
        if (p >= m.patterns.size())
            fail("order list names pattern " + std::to_string(p) + " that does not exist");

    byte_writer o;
    o.text("Extended Module: ", 17);
    o.text(m.name, 20);
    o.u8(0x1A);
    o.text(m.tracker, 20, ' ');
    o.u16(0x0104);
    // The header size 276 is counted from this field: 4 bytes, eight 16-bit fields and the
    // 256-byte order table.
    o.u32(276);
    o.u16(unsigned(m.order.size()));
    o.u16(unsigned(m.restart));
    o.u16(unsigned(m.channels));
    o.u16(unsigned(m.patterns.size()));
    o.u16(unsigned(m.instruments.size()));
    o.u16(m.linear_frequencies ? 1 : 0);
    o.u16(unsigned(m.speed));
    o.u16(unsigned(m.bpm));
    // The order table is always 256 bytes, with unused entries written as 0.
    for (size_t i = 0; i < 256; ++i) o.u8(i < m.order.size() ? m.order[i] : 0);
    for (size_t i = 0; i < m.patterns.size(); ++i)
        write_pattern(o, m.patterns[i], m.channels, int(i));
    for (size_t i = 0; i < m.instruments.size(); ++i) write_instrument(o, m.instruments[i], int(i));
    return o.b;
}

// serialise runs before the file is opened, so an invalid module never truncates an existing file.
// error may be null.
bool write_file(const module_data& module, const std::string& path, std::string* error) {
    try {
        std::vector<uint8_t> bytes = serialise(module);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("cannot open " + path);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f) throw std::runtime_error("cannot write " + path);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Example from minimal_module: rate 8363 and freq 8363/64 give the ratio 261.63·64/8363 ≈ 2.0022,
// so t ≈ 12.019 semitones, about 1538.4 units, which gives u = 1538, rel = 12 and fine = 2.
void tune(sample& s, double rate_hz, double freq_hz) {
    // C-4 plays at kC4Rate * 2^(t/12) with t = relative_note + finetune/128; we want
    // freq_hz * that / rate_hz == kC4Hz.
    double t = 12.0 * det_log(c4_hz * rate_hz / (c4_rate * freq_hz)) / 0.6931471805599453;
    double units = t * 128.0;
    long u = long(units + (units >= 0 ? 0.5 : -0.5));  // nearest 1/128 semitone
    // Rounds u to the nearest multiple of 128 with halves going up, so u = 64 gives rel 1 and fine
    // -64, and u = -64 gives rel 0 and fine -64.
    long rel = (u >= 0 ? (u + 64) / 128 : -((-u + 63) / 128));
    long fine = u - rel * 128;  // -64..63
    if (rel < -96 || rel > 95) fail("tune: pitch out of range");
    s.relative_note = int8_t(rel);
    s.finetune = int8_t(fine);
}

module_data minimal_module(const std::vector<int>& pattern_rows, const std::vector<uint8_t>& order,
                           int channels) {
    module_data m;
    m.name = "test";
    m.channels = channels;
    m.order = order;
    for (int r : pattern_rows) m.patterns.emplace_back(r, channels);
    instrument ins;
    ins.name = "square";
    sample s;
    s.name = "square 64";
    s.sixteen_bit = true;
    // One cycle: 32 frames at +8000, then 32 at -8000, looped over all 64 frames.
    for (int i = 0; i < 64; ++i) s.data.push_back(i < 32 ? 8000 : -8000);
    s.loop = loop_mode::forward;
    s.loop_start = 0;
    s.loop_length = 64;
    tune(s, c4_rate, c4_rate / 64.0);  // one cycle of 64 frames
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

}  // namespace xm
