// The show's timeline in ticks of the 140 Hz clock: how long each part runs.
// The parts stop on these constants, and the music is composed to the same
// boundaries (tools/music), so both read them from here.
#pragma once

#include <cstdint>

inline constexpr int32_t ticks_per_second = 140;

// The title waits for the music's first pattern change, which the song places
// at this tick; the parts below follow it back to back.
inline constexpr int32_t title_ticks = 700;

// Eight tunnel passes, each followed by a rotozoom pass, on one budget.
inline constexpr int32_t pass_pairs = 8;
inline constexpr int32_t pass_budget = 1015;
inline constexpr int32_t dot_spiral_length = 3640;
inline constexpr int32_t end_scroller_length = 4900;

// Every part draws its last frame on the tick its length is reached and
// leaves on the next one: a part of length n lasts n + 1 ticks.
inline constexpr int32_t part_ticks(int32_t length) { return length + 1; }

// Ticks from the start of the music to the end of the part: pass 0..15, the
// spiral, the scroller (when the show stops the music).
inline constexpr int32_t pass_end_tick(int32_t pass) {
    return title_ticks + (pass + 1) * part_ticks(pass_budget);
}
inline constexpr int32_t dot_spiral_end_tick =
    pass_end_tick(2 * pass_pairs - 1) + part_ticks(dot_spiral_length);
inline constexpr int32_t show_end_tick = dot_spiral_end_tick + part_ticks(end_scroller_length);

// The show's last frame, in ticks from the moment the video mode is chosen:
// the first frame is drawn on tick 1, the title's last on title_ticks + 1.
inline constexpr int32_t show_last_frame_tick = show_end_tick + 1;
