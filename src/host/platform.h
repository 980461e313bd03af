// What differs between the systems the native program is built for, as far
// as main() sees it.  platform_posix.cpp and platform_win32.cpp each define
// all of it; the build compiles the one for its target.
#pragma once

#include "host/options.h"

// The host the option table is read for (on_linux or on_windows).
extern const option_host this_host;

// Whether a window can be opened at all (a display to open it on).
bool display_available();

// Whether the show can be drawn as text on standard output: a terminal that
// takes the picture's escape sequences.
bool terminal_picture_possible();

// Descriptors 0, 1 and 2 are the console's.  A program started with one of
// them closed would hand that number to the next file it opens (the frame
// log would take 1 and receive the menu): each closed one is held open on
// the null device.
void hold_standard_descriptors_open();
