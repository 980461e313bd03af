// The keyboard as the program sees it: scan codes at port 60h (machine.h).
#pragma once

#include <cstdint>

inline constexpr uint8_t scan_escape = 0x01;        // make code of Esc
inline constexpr uint8_t scan_escape_break = 0x81;  // break code of Esc
