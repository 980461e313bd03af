// The show's window on SDL's dummy video driver, so that a test needs no
// display (the real window under X is test_window_xvfb).
#pragma once

#include "host/window/window.h"

// Why a window test skips: not every SDL is built with the dummy driver.
inline constexpr const char* no_dummy_video_driver = "SDL has no dummy video driver here";

// Windows from now on open on the dummy driver: SDL reads the driver's
// name when its video starts, with the first window.
void use_dummy_video_driver();

// The adapter, whose picture goes to `window`, set to mode 13h as the show
// sets it: whether the window opened.  Where it did not (SDL has no dummy
// driver here) the adapter's picture goes nowhere again, and the test skips.
bool window_opens_in_mode13h(sdl_window& window);
