// Presenting a frame: frame_buffer converted to the pixel format of the
// chosen mode and copied into video memory, bank by bank through the 64 KB
// window at A0000h for the VESA modes, straight into the screen in mode 13h.
// One pass over the frame, nothing allocated, no wait for the retrace.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "pc/machine.h"
#include "pc/video.h"

// The 32-bit mode copies frame words to video memory byte for byte, low byte
// first, and the 24-bit packing stores whole words: both take the
// little-endian order of the PC.
static_assert(std::endian::native == std::endian::little);

uint32_t* frame_buffer = nullptr;
uint8_t* convert_buffer = nullptr;

namespace {

constexpr int pixel_count = frame_pixels;
constexpr int32_t bank_size = 65536;

// Three bytes per pixel: each pixel but the last is stored as a whole word
// at byte 3i, its top byte landing on the next pixel's blue, which the next
// store overwrites.  The last pixel is stored as its three bytes alone, so
// nothing is written past the end of the buffer.
void pack_24bit(const uint32_t* __restrict source, uint8_t* __restrict target) {
    for (int i = 0; i < pixel_count - 1; ++i) std::memcpy(target + 3 * i, &source[i], 4);
    uint32_t last = source[pixel_count - 1];
    uint8_t* end = target + 3 * (pixel_count - 1);
    end[0] = uint8_t(last);
    end[1] = uint8_t(last >> 8);
    end[2] = uint8_t(last >> 16);
}

// RGB565: the top 5, 6 and 5 bits of red, green and blue, nothing rounded.
void pack_16bit(const uint32_t* __restrict source, uint8_t* __restrict target) {
    for (int i = 0; i < pixel_count; ++i) {
        uint32_t p = source[i];
        uint16_t v =
            uint16_t(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
        std::memcpy(target + 2 * i, &v, 2);
    }
}

// The mode 13h palette index: blue's top 3 bits in bits 7-5, red's top 2 in
// bits 4-3, green's top 3 in bits 2-0.
void convert_8bit(const uint32_t* __restrict source, uint8_t* __restrict screen) {
    for (int i = 0; i < pixel_count; ++i) {
        uint32_t p = source[i];
        screen[i] = uint8_t((p & 0xE0) | ((p >> 19) & 0x18) | ((p >> 13) & 0x07));
    }
}

// The MMX way: 8 bytes per move.  Every piece is a multiple of 8 bytes.
void copy_8_bytes_at_a_time(uint8_t* __restrict target, const uint8_t* __restrict source,
                            int32_t bytes) {
    for (int32_t i = 0; i < bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, source + i, 8);
        std::memcpy(target + i, &v, 8);
    }
}

}  // namespace

void copy_banked(const uint8_t* source, int bytes_per_pixel) {
    int32_t remaining = pixel_count * bytes_per_pixel;
    int32_t offset = 0;
    int bank = 0;
    while (remaining > 0) {
        vesa_set_bank(bank);
        int32_t piece = remaining <= bank_size ? remaining : bank_size;
        if (has_mmx == 1)
            copy_8_bytes_at_a_time(video_window(), source + offset, piece);
        else
            std::memcpy(video_window(), source + offset, size_t(piece));
        remaining -= bank_size;
        offset += bank_size;
        ++bank;
    }
}

void present_frame() {
    switch (display_type) {
    case display_32bit:
    case display_24bit:
    case display_16bit:
    case display_mode13h:
        break;
    default:
        return;  // no mode of ours: the screen is left alone
    }
    // A frame the machine runs past unseen (on its way to a point further
    // on) need not reach video memory: the next frame seen fills all of it.
    if (video_frame_will_be_seen()) write_to_video_memory();
    // The stand-in adapter is also told what the frame was drawn from and
    // when, for the host's frame log.
    video_frame_complete(frame_buffer, tick_count.load());
}

void write_to_video_memory() {
    switch (display_type) {
    case display_32bit:
        copy_banked(reinterpret_cast<const uint8_t*>(frame_buffer), 4);
        break;
    case display_24bit:
        pack_24bit(frame_buffer, convert_buffer);
        copy_banked(convert_buffer, 3);
        break;
    case display_16bit:
        pack_16bit(frame_buffer, convert_buffer);
        copy_banked(convert_buffer, 2);
        break;
    case display_mode13h:
        convert_8bit(frame_buffer, video_window());
        break;
    default:
        break;
    }
}

void frame_presentation_power_on() {
    std::free(frame_buffer);
    std::free(convert_buffer);
    frame_buffer = nullptr;
    convert_buffer = nullptr;
}
