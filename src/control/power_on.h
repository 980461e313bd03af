// The program's state at power-on, and what a keyframe keeps of it.
//
// A cold boot of the stand-in PC (the program's first start, or a seek with
// no keyframe before its target) runs the show again from its start: every
// global the show changes must then be as it was when the program was
// loaded.  Each file with such state has a routine here that puts it back,
// and demo_power_on() calls them all.  New state: add it to its file's routine.
//
// What a file's frames change lives in one struct of its own, put back by
// power_on() below; demo_power_on() names each such struct to the keyframes
// whole (keep_in_keyframes, pc/machine.h), so a new field is kept with
// nothing more said.  Tables and pictures made once at start-up are not
// state: every keyframe shares them.
//
// A seek restores the latest keyframe before its target and runs on from
// there.  The program then starts again from demo_main, which passes over
// the start-up and the entry of the part that was playing, straight back
// into that part's frames (control/demo_sequence.cpp): the effects do not
// know they were rewound.
#pragma once

#include <new>
#include <type_traits>

#include "control/demo_sequence.h"  // demo_power_on

// `state` as its type starts out, made in place: assigning `{}` would build
// the whole value on the stack first, and some states hold a frame's worth
// of counts.
template <typename State>
void power_on(State& state) {
    static_assert(std::is_trivially_copyable_v<State> && std::is_trivially_destructible_v<State>,
                  "a state is kept byte for byte");
    ::new (static_cast<void*>(&state)) State{};
}

void tick_clock_power_on();
void music_control_power_on();
void display_setup_power_on();
void frame_presentation_power_on();
void processor_power_on();
void title_power_on();
void tunnel_power_on();
void tunnel_part_power_on();
void glow_particles_power_on();
void rotozoom_part_power_on();
void dot_spiral_power_on();
void end_scroller_power_on();
