// music.h — the pieces of Zaxamator's own "ZEDAV.XM": synthesised instruments
// (instruments.cpp) and the composition fitted to the show's timeline (composition.cpp,
// written with the notation, the band and the mixing desk of score.h).
//
// Everything here is deterministic: the synthesis uses only +, -, *, / on doubles (no libm
// transcendental functions, whose last bits may differ between C libraries), a seeded
// xorshift generator for noise, and rounds to integer samples.
#pragma once

#include <cstdint>
#include <vector>

#include "xm/xm_writer.h"

namespace music {

// Instrument numbers as the patterns use them (1-based, as in a tracker).
enum instrument_number : uint8_t {
    ins_kick = 1,
    ins_snare,
    ins_closed_hat,
    ins_open_hat,
    ins_crash,
    ins_tom,
    ins_riser,
    ins_bass,
    ins_pad,
    ins_lead,
    ins_arp,
    ins_glass,
    ins_lead_double,
    instrument_count = ins_lead_double
};

std::vector<xm::instrument> make_instruments();

// The whole song: instruments, patterns, order list.
xm::module_data compose();

// Deterministic helpers shared by the synthesis.
namespace dm {
constexpr double pi = 3.14159265358979323846;
double sin(double x);
double exp(double x);
double pow2(double x);  // 2^x
struct xorshift {
    uint64_t s;
    explicit xorshift(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    double uniform() {
        return double(next() >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
    }  // [-1, 1)
};
}  // namespace dm

}  // namespace music
