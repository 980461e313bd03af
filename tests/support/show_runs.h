// The whole show run in this process on the simulated clock, as the tests
// of the show's time and of its keyframes play it: each run begins from the
// machine's and the program's power-on state, which is what a seek relies
// on too.  Frames are recorded by a hash of the program's frame buffer, the
// sound sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct frame_line {
    int64_t platform_tick;
    int32_t show_tick;
    uint64_t hash;
    bool operator==(const frame_line&) const = default;
};

struct run_settings {
    int64_t start = -1, end = -1;
    std::string keys;
    bool sound = false;
    int64_t window_opens_ns = 0;  // the first graphics mode's output takes this long
    std::function<void(int64_t)> at_frame;
    // With sound: each stretch the listener is handed, as it is (stereo frames).
    std::function<void(const int16_t* frames, int count)> at_sound;
    void (*idle)() = nullptr;
    bool real_clock = false;  // as a viewer plays it (else the simulated clock)
};

run_settings run_with(int64_t start, int64_t end, std::string keys = {}, bool sound = false);

struct run_outcome {
    int status = -1;
    std::vector<frame_line> lines;
    std::vector<int64_t> screens_behind;
    std::vector<int16_t> sound;
    std::vector<size_t> sound_restarts;
};

// One run of the show: the menu answered "0", the keys scripted (none: Esc
// far beyond the end), from show time `start` (-1: the first frame) to `end`.
run_outcome play(const run_settings& settings);

// The uninterrupted show, once for all tests of a process: test_show_clock's
// tests that compare with it are the suite ShowTimeAgainstTheWholeShow, which
// ctest runs in one process (CMakeLists.txt), so that it is played once.
const run_outcome& whole_show();

// The lines of `reference` from platform tick `from` on, `count` of them
// (all to the end with count < 0).
std::vector<frame_line> lines_from(const std::vector<frame_line>& reference, int64_t from,
                                   int64_t count = -1);

// Where the platform tick does not go on by one, a new stretch begins.
std::vector<std::vector<frame_line>> stretches(const std::vector<frame_line>& lines);
