// xm_writer.h — a small writer for FastTracker 2 Extended Modules (XM 1.04).
//
// Plain structs describe a module; serialise() turns one into the bytes of an .xm file and
// write_file() stores them. Everything the format needs is filled in by the writer: the
// 276-byte header (version 0104h, linear frequency table by default), the order list, packed
// patterns of 1..256 rows, 263-byte instrument headers with volume/panning envelopes, auto-
// vibrato and fadeout, 40-byte sample headers and delta-encoded 8- or 16-bit sample data with
// forward or ping-pong loops.
//
// Conventions (all in the units a tracker shows, not in bytes):
//   * Notes: 1 = C-0 ... 49 = C-4 ... 96 = B-7, xm::kKeyOff (97) = key off, 0 = no note.
//     Use xm::note(octave, semitone) or xm::note_name("C#4").
//   * Cell::volume is the raw volume-column byte: 0 = nothing, 0x10 + v sets volume v (0..64);
//     xm::vol(v) builds it. Other volume-column commands (0x60.. slides, 0xC0 panning...) pass
//     through unchanged. Cell::effect/param are the raw effect column (e.g. 0x0F, 132 = BPM 132).
//   * Sample::data holds one value per sample frame: -128..127 for 8-bit samples, -32768..32767
//     for 16-bit ones. loop_start and loop_length count frames too; the writer converts them to
//     the byte counts of the file. The writer does the delta encoding.
//   * Tuning: with the linear table, C-4 with relative note 0 and finetune 0 plays a sample at
//     8363 Hz. xm::tune() sets relative_note/finetune so that C-4 sounds at kC4Hz (261.63 Hz,
//     middle C) for a waveform that sounds at `freq_hz` when played at `rate_hz`. For a drum
//     sampled at R Hz use tune(s, R, kC4Hz): then C-4 plays it back at R.
//   * An instrument with no samples is legal (written with nsamples = 0).
//
// Minimal use (a one-instrument module, as tests need it):
//
//   xm::Module m = xm::minimal_module({64, 32}, {0, 1, 0}, 4);  // 2 patterns, order 0 1 0
//   m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
//   std::vector<uint8_t> bytes = xm::serialise(m);              // or xm::write_file(m, path)
//
// serialise() throws std::invalid_argument when the module cannot be written (bad counts,
// sizes, ranges); the message names the offending part.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xm {

constexpr uint8_t key_off = 97;
constexpr double c4_hz = 261.6255653005986;  // middle C, the pitch xm::tune() gives C-4
constexpr double c4_rate = 8363.0;           // playback rate of C-4, relative note 0, finetune 0
constexpr const char* tracker_name = "Zaxamator XM writer";

// Note number for octave 0..7 and semitone 0..11 (0 = C).
constexpr uint8_t note(int octave, int semitone) { return uint8_t(octave * 12 + semitone + 1); }
// "C-4", "C#4", "Db4" style names (also "===" or "off" for key off, "---" for none).
uint8_t note_name(const std::string& name);
// Volume-column byte that sets volume v (0..64).
constexpr uint8_t vol(int v) { return uint8_t(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v)); }

struct cell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // raw volume-column byte
    uint8_t effect = 0;      // effect type 0..35
    uint8_t param = 0;       // effect parameter
    bool empty() const { return !note && !instrument && !volume && !effect && !param; }
};

struct pattern {
    int rows = 64;
    int channels = 0;
    std::vector<cell> cells;  // rows * channels, row-major

    pattern() = default;
    pattern(int rows_, int channels_)
        : rows(rows_), channels(channels_), cells(size_t(rows_) * channels_) {}
    cell& at(int row, int channel) { return cells.at(size_t(row) * channels + channel); }
    const cell& at(int row, int channel) const {
        return cells.at(size_t(row) * channels + channel);
    }
};

enum class loop_mode : uint8_t { none = 0, forward = 1, pingpong = 2 };

struct sample {
    std::string name;
    bool sixteen_bit = true;
    std::vector<int32_t> data;  // frames; range by sixteen_bit
    uint32_t loop_start = 0;    // frames
    uint32_t loop_length = 0;   // frames; 0 with Loop::none
    loop_mode loop = loop_mode::none;
    uint8_t volume = 64;       // 0..64
    int8_t finetune = 0;       // -128..127 (1/128 semitone)
    uint8_t panning = 128;     // 0..255
    int8_t relative_note = 0;  // semitones
};

struct envelope_point {
    uint16_t tick;   // x: ticks from the note start, increasing
    uint16_t value;  // y: 0..64
};

struct envelope {
    bool on = false;
    std::vector<envelope_point> points;  // at most 12
    int sustain = -1;                    // point index, -1 none
    int loop_start = -1, loop_end = -1;  // point indices, -1 none
};

struct instrument {
    std::string name;
    std::vector<sample> samples;       // 0..16
    std::array<uint8_t, 96> keymap{};  // sample index per note (all 0 by default)
    envelope volume_envelope;
    envelope panning_envelope;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;  // 0..4095
};

struct module_data {
    std::string name;
    std::string tracker = tracker_name;
    int channels = 8;  // 1..32
    bool linear_frequencies = true;
    int restart = 0;
    int speed = 6;                        // ticks per row, 1..31
    int bpm = 125;                        // 32..255
    std::vector<uint8_t> order;           // 1..256 pattern numbers
    std::vector<pattern> patterns;        // 0..256
    std::vector<instrument> instruments;  // 0..128
};

// The bytes of the .xm file. Throws std::invalid_argument on a module it cannot write.
std::vector<uint8_t> serialise(const module_data& module);
// serialise() and store; returns false (and sets `error`) on any failure.
bool write_file(const module_data& module, const std::string& path, std::string* error = nullptr);

// Set relative_note and finetune so that C-4 sounds at kC4Hz, for a waveform that sounds at
// freq_hz when played back at rate_hz. Deterministic (no libm).
void tune(sample& sample, double rate_hz, double freq_hz);

// A module with `channels` channels, empty patterns of the given row counts, the given order
// list, speed 6 / BPM 125, and one instrument "square" holding a 16-bit forward-looped square
// wave (64 frames a cycle, amplitude 8000) tuned so that C-4 sounds at kC4Hz.
module_data minimal_module(const std::vector<int>& pattern_rows, const std::vector<uint8_t>& order,
                           int channels = 4);

}  // namespace xm
