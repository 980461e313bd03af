// The dot spiral's drawing, as its two files share it: dot_spiral.cpp keeps
// the plain routines (the reference) and chooses a path at run time,
// dot_spiral_vector.cpp has their SSE2 and AVX2 twins, which draw exactly
// the same pixels.  What both need: the stamps, the runs a frame redraws,
// the blocks the dots land on and the counts under them.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "display/display.h"
#include "display/vector_units.h"
#include "effects/dot_spiral.h"

namespace spiral_paths {

// A stamp darkens whole pixel words: a channel short of the amount borrows
// from the one above it (red from the top byte), as a plain 32-bit SUB does.
inline constexpr uint32_t light = 0x202020;
inline constexpr uint32_t heavy = 0x404040;

// Each stamp as what it takes from the 4x4 block around its dot, the dot at
// row 1, column 1: one pixel, a 2x2 block, a plus, a rounded 4x4.  Every
// block is handled whole, whatever its shape, so no stamp needs a branch
// of its own.  In units of the light amount: a heavy stamp is two.
inline constexpr uint16_t stamp_units[4][4][4] = {
    {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}},
    {{0, 1, 0, 0}, {1, 2, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
    {{0, 1, 1, 0}, {1, 2, 2, 1}, {1, 2, 2, 1}, {0, 1, 1, 0}},
};

// The stamps two ways: as the amounts themselves, and each row as four
// 16-bit counts of units in one word, the first column lowest (what a row
// adds to four counts at once).
struct stamp_table {
    alignas(16) uint32_t amounts[4][4][4];
    uint64_t rows[4][4];
};
constexpr stamp_table make_stamp_table() {
    stamp_table table{};
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                table.amounts[s][r][c] = stamp_units[s][r][c] * light;
                table.rows[s][r] |= uint64_t(stamp_units[s][r][c]) << (16 * c);
            }
    return table;
}
inline constexpr stamp_table stamps = make_stamp_table();

// Grey bands over and under a white one; every byte is set, the top one too.
constexpr uint32_t band_at_row(int32_t y) { return y < 20 || y >= 180 ? 0xD0D0D0D0 : 0xFFFFFFFF; }

// The pictures and the bands stay the same all through the part, so a frame
// differs from the one before only where the dots of the two lie.  The
// frame is kept in runs of 8 pixels, half a cache line each; a frame redraws
// only the runs its dots or the last frame's dots touch.
inline constexpr int32_t run_pixels = 8;
static_assert(frame_width % run_pixels == 0);
// The runs of a row are marked by the bits of one word, a bit a run.
inline constexpr int32_t run_columns = frame_width / run_pixels;
static_assert(run_columns <= 64 && run_pixels == 1 << 3);
constexpr int32_t run_of(int32_t x) { return x >> 3; }

// The dots that land on the screen, in any order (their stamps add up the
// same in every order): the top-left pixel of each block, its shape, its
// top row and the runs its first and last columns fall in.  Room for one
// more group of eight past the end, which the vector path may write.
struct dot_blocks {
    int32_t count;
    int32_t corner[spiral_dot_count + 8];
    int32_t shape[spiral_dot_count + 8];
    int32_t top[spiral_dot_count + 8];
    int32_t runs[spiral_dot_count + 8];  // first | last << 8
};

// Per pixel, how many light amounts this frame's dots take from the band
// (0 again once its run is shown): the stamped band is the band less that
// many times the light amount, modulo 2^32.  2000 dots, each at most two
// units on a pixel, keep every count below 2^16, so the four counts of a
// block's row can be added as one 64-bit word without carrying into each
// other.
static_assert(spiral_dot_count * 2 < 0x10000);
// Per row, the runs this frame's dots touch, and those the last frame's did.
// Blocks one after another mostly share rows: four sets of marks, taken in
// turn, let the processor mark four blocks at once instead of waiting for
// each word's last change.
inline constexpr int32_t mark_sets = 4;

// What the drawing carries from one frame to the next.
struct spiral_drawing {
    alignas(64) uint16_t stamp_counts[frame_pixels] = {};
    uint64_t touched_now[mark_sets][frame_height] = {};
    uint64_t touched_last[frame_height] = {};
    const uint32_t* shown_frame = nullptr;  // the frame the last frame was drawn into
};
extern spiral_drawing drawing;

// The turn of the whole spiral and the zoom, as every dot is projected.
struct projection {
    float m11, m12, m13, m21, m22, m23, m31, m32, m33;
    int32_t zoom;
};

// The runs of row y to draw, a bit each: those either frame touches, or
// all of them for a whole frame.  The marks move on to the next frame as
// they are read.
inline uint64_t take_runs(int32_t y, bool every_run) {
    uint64_t now = 0;
    for (auto& set : drawing.touched_now) now |= std::exchange(set[y], 0);
    const uint64_t runs = now | drawing.touched_last[y];
    drawing.touched_last[y] = now;
    return every_run ? (1ull << run_columns) - 1 : runs;
}

// The first pixel of the first run left in `runs` on row y, which it takes off.
inline int32_t next_run(int32_t y, uint64_t& runs) {
    const int32_t first = y * frame_width + std::countr_zero(runs) * run_pixels;
    runs &= runs - 1;
    return first;
}

// Calls show(first pixel, band) for each run to draw, row by row.
template <class Show>
inline void for_each_run(bool every_run, Show show) {
    for (int32_t y = 0; y < frame_height; ++y)
        for (uint64_t runs = take_runs(y, every_run); runs;)
            show(next_run(y, runs), band_at_row(y));
}

#if defined(__SSE2__)
// Takes each block's stamp from `pixels`, a row of four words at a time.
void stamp_blocks_sse2(uint32_t* pixels, const dot_blocks& found);
// The runs of the frame (see show_runs_plain), four pixels at a time.
void show_runs_sse2(uint32_t* frame, bool every_run);
#endif
#if ZAX_AVX2_CODE
// Projects eight dots at a time (see find_dot_blocks_plain).
ZAX_TARGET_AVX2 void find_dot_blocks_avx2(const projection& m, const spiral_dot* dots,
                                          dot_blocks& found);
// The runs of the frame, a run of eight pixels at a time.
ZAX_TARGET_AVX2 void show_runs_avx2(uint32_t* frame, bool every_run);
#endif

}  // namespace spiral_paths
