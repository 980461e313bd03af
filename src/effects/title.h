// The title: the title picture sharpening out of a horizontal blur.
//
// A box blur of whole rows, narrowing from radius 31 to 1 over the first
// 420 ticks, held at radius 1 until the music moves on to its next pattern.
// Divisions are table lookups: the window of radius r holds 2r + 1 pixels,
// and row r of reciprocal_table divides by exactly that.
#pragma once
#include <cstdint>

inline constexpr int reciprocal_rows = 64;     // radii 0..63
inline constexpr int reciprocal_span = 16384;  // channel sums 0..16383
// [r][i] = i / (2r + 1): 4 MiB, built once at start.
extern int32_t reciprocal_table[reciprocal_rows][reciprocal_span];

extern uint32_t* title_picture;  // 320x200, loaded from "TITRE.RAW"

// What the title's frames change.
struct title_state {
    // The radius of the title's current frame: the schedule's last.  A title
    // entered at tick 420 or later (a long load and menu) never computes one
    // and shows the final, held picture.
    int32_t blur_radius = 1;
    int32_t title_first_pattern = 0;  // the song's pattern as the title began
};
extern title_state title;

void build_reciprocal_table();
void load_title_picture();

// Blurs rows first_row .. end_row - 1 of the 320-wide src into dst, each row
// on its own.  Columns past the left and right edges count as black while
// the divisor stays 2r + 1, so the outer r columns darken.  The radius is
// held within 0..31: a window of at most 63 pixels keeps each channel sum
// below 16384 and the blue sum out of the red half of its shared word.
void box_blur_rows(uint32_t* dst, const uint32_t* src, int32_t radius, int32_t first_row,
                   int32_t end_row);

// The blur schedule for a frame drawn at tick t: from 31 down to 1 over the
// first 420 ticks; from then on blur_radius keeps its last value.
void update_blur_radius(int32_t t);

// The title, held until the music moves on to its next pattern.
void title_part();
// The same in steps, as the show plays it (control/demo_sequence.cpp): the
// part's entry, false when the music has already moved on, then one frame
// at a time, false after the part's last.
bool enter_title_part();
bool title_part_frame();
