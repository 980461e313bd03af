// What the tests of the vector paths share: random pictures, every vector
// level this processor can run, and a drawing run at each level against the
// plain one, the level put back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/vector_units.h"

constexpr int pixels = 320 * 200;

// Random words, each masked by `mask`.
std::vector<uint32_t> random_words(size_t count, uint32_t seed, uint32_t mask = 0xFFFFFFFF);

// Every level this processor can run, the plain one first.
std::vector<int32_t> levels();

// Puts the vector level, MMX and the frame buffer back as they were.
struct level_guard {
    int32_t saved_units = vector_units;
    int32_t saved_mmx = has_mmx;
    uint32_t* saved_frame = frame_buffer;
    ~level_guard() {
        vector_units = saved_units;
        has_mmx = saved_mmx;
        frame_buffer = saved_frame;
    }
};

// Runs `draw` into a copy of `start` at every level; each must match the plain one.
void expect_same_on_every_level(const std::vector<uint32_t>& start,
                                const std::function<void(uint32_t*)>& draw,
                                const std::string& what);
