// The program's state at power-on.  A seek boots the stand-in PC cold and
// runs the show again from its start (pc/host/show_clock.h): every global
// the show changes must then be as it was when the program was loaded.
// Each file with such state has a routine here that puts it back, and
// demo_power_on() calls them all.  New state: add it to its file's routine.
// The same routines name what a keyframe keeps (keep_in_keyframes, in
// pc/machine.h): the state the show's frames change.  A seek that restores
// a keyframe comes back into the frame loop it was kept in
// (resuming_keyframe): what a part does before its loop it then passes over,
// so the loop's own variables are globals, kept with the rest.
#pragma once

#include "control/demo_sequence.h"  // demo_power_on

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
