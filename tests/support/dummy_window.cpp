/*
 * Puts SDL on its dummy video driver and checks that mode 13h, set through interrupt 10h, opens
 * the window.
 */
#include "support/dummy_window.h"

#include <cstdlib>

#include "pc/host/video.h"
#include "pc/machine.h"

void use_dummy_video_driver() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

bool window_opens_in_mode13h(sdl_window& window) {
    registers r;
    r.eax = 0x0013;
    int386(0x10, r);
    if (window.is_open()) return true;
    video_set_output(nullptr);
    return false;
}
