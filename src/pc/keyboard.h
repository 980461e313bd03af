// The keyboard controller as the program sees it at port 60h: one data latch
// holding the last scan code the keyboard sent.  The host feeds key events;
// a script can hold Esc at given platform ticks (for tests and captures).
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint8_t scan_escape = 0x01;       // make code of Esc
inline constexpr uint8_t scan_escape_break = 0x81; // break code of Esc

// A scan code arriving from the keyboard (make or break).
void keyboard_scan_code(uint8_t code);
// From now on the latch reads Esc held for good (the window was closed).
void keyboard_hold_escape_forever();
// The byte at port 60h.
uint8_t keyboard_data_port();

// "esc@T", "esc@T1-T2", "esc@T-", comma separated; T in platform ticks.
// Returns an empty string when accepted, else what is wrong.
std::string keyboard_set_script(const std::string& spec);
void keyboard_reset();
