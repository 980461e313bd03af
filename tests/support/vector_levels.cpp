/*
 * Runs a drawing at every vector level and checks each against the plain level. Each run starts
 * from a fresh copy of the same starting picture. The plain level's result is kept and later
 * levels are compared to it, and the guard restores the global state afterwards.
 */
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <random>

std::vector<uint32_t> random_words(size_t count, uint32_t seed, uint32_t mask) {
    // A fixed seed gives the same words on every run of a test.
    std::mt19937 random(seed);
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words) w = random() & mask;
    return words;
}

std::vector<int32_t> levels() {
    std::vector<int32_t> found;
    for (int32_t level = vector_none; level <= detect_vector_units(); ++level)
        found.push_back(level);
    return found;
}

void expect_same_on_every_level(const std::vector<uint32_t>& start,
                                const std::function<void(uint32_t*)>& draw,
                                const std::string& what) {
    // The guard also restores the MMX flag and the frame buffer if `draw` changes them.
    level_guard guard;
    std::vector<uint32_t> plain;
    for (int32_t level : levels()) {
        vector_units = level;
        // Each level draws into its own copy, so one level's output cannot leak into the next.
        std::vector<uint32_t> frame = start;
        draw(frame.data());
        // `levels()` lists the plain level first, so `plain` is filled before any other level is
        // compared with it.
        if (level == vector_none)
            plain = frame;
        else
            EXPECT_TRUE(frame == plain) << what << " differs at vector level " << level;
    }
}
