// The programmable interval timer (8253/8254) as programs program it:
// channel 0's counter at port 40h, the control word at port 43h, counting
// down from the divisor at 1193182 Hz.
#pragma once

#include <cstdint>

inline constexpr uint16_t pit_channel0_port = 0x40;
inline constexpr uint16_t pit_control_port = 0x43;
inline constexpr uint32_t pit_input_hz = 1193182;

// Bits 5-4 of the control word: how the counter's bytes are written.
enum class pit_access : uint8_t {
    latch = 0,          // counter latch command
    low_byte = 1,       // low byte only, the high byte 0
    high_byte = 2,      // high byte only, the low byte 0
    low_then_high = 3,  // low byte, then high byte
};

// Bits 3-1 of the control word: how the channel counts.
enum class pit_mode : uint8_t {
    interrupt_on_terminal_count = 0,
    one_shot = 1,
    rate_generator = 2,  // a pulse every divisor counts: a periodic interrupt
    square_wave = 3,
    software_strobe = 4,
    hardware_strobe = 5,
};

// The control word for a channel (bits 7-6), counting in binary (bit 0 clear).
constexpr uint8_t pit_control_word(int channel, pit_access access, pit_mode mode) {
    return uint8_t(channel << 6 | int(access) << 4 | int(mode) << 1);
}
