// PC set-1 scan codes for the keys SDL reports, from the one table
// scan_codes.inc (which the browser page's table is made from too).
#include "host/window/scan_codes.h"

#include <SDL.h>

namespace {

struct Key {
    int sdl_scancode;
    uint16_t pc;
};

constexpr Key keys[] = {
#define ZAX_KEY(sdl_name, browser_code, pc) {SDL_SCANCODE_##sdl_name, pc},
#include "viewer/scan_codes.inc"
#undef ZAX_KEY
};

}  // namespace

uint16_t pc_scan_code(int sdl_scancode) {
    for (const Key& key : keys)
        if (key.sdl_scancode == sdl_scancode) return key.pc;
    return 0;
}
