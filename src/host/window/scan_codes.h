// The keyboard as the PC saw it: SDL reports keys by their USB position,
// the keyboard controller delivered set-1 scan codes at port 60h.
#pragma once

#include <cstdint>

// PC set-1 make code for an SDL scancode: 00xxh, E0xxh for the extended
// keys (sent as E0h then xxh), 0 for keys the PC keyboard does not have.
// The break code is the make code with bit 7 set.
uint16_t pc_scan_code(int sdl_scancode);
