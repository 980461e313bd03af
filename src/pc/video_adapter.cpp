// The stand-in VGA/VESA adapter: video memory, the 64 KB window at A0000h,
// the DAC, and the scan-out that turns video memory into a picture.
//
// A 1 MB card, as most VESA cards of the time: room for a 320x200 frame at
// 32 bits four times over.  One window (A) is readable and writable at
// A000h; there is no window B, and the BIOS says so.  In mode 13h the
// screen is the first 64000 bytes of video memory, seen at A0000h.
//
// The display is never refreshed on its own: the program says when a frame
// is complete, and only then are the picture outputs handed it; video memory
// is scanned out for the first of them that asks for the screen.  So nothing
// ever waits for a retrace, and a frame nobody looks at costs nothing.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/gates.h"
#include "pc/machine.h"
#include "pc/video.h"

// Video memory is read back in the PC's little-endian byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t memory_size = 1024 * 1024;
constexpr uint32_t window_size = 64 * 1024;

std::array<uint8_t, memory_size> memory{};
std::array<uint32_t, screen_pixels> screen{};
video_card_options card;

// The registers the program changes: the mode, window A, and the DAC (256
// entries of red, green, blue, 6 bits each, with the write and read indices
// that advance after every third data access).  A keyframe keeps them;
// video memory the program only writes, and a frame shown after a restore
// writes it whole.
struct adapter_state {
    int mode = 0x03;
    uint32_t window_position = 0;  // window A, in granularity units
    uint32_t window_offset = 0;    // byte offset of window A in memory
    std::array<std::array<uint8_t, 3>, 256> dac{};
    uint8_t dac_write_index = 0;
    uint8_t dac_read_index = 0;
    int dac_write_component = 0;
    int dac_read_component = 0;
    bool dac_reading = false;  // what 3C7h reports: the last index set was for reading

    bool operator==(const adapter_state&) const = default;
};
adapter_state state;

std::vector<picture_output*> outputs;
int told_mode = 0x03;  // the mode the outputs last heard of
// A completed frame is scanned out only when someone asks for the screen
// (video_screen): until then `screen` holds an older picture.
bool screen_behind = false;
// A frame shown again (video_present_again) stays on screen while the
// program runs on unseen behind it: its frames are not the viewer's until
// one is shown (or a mode is set).
bool screen_held = false;
int64_t screen_time_ns = 0;       // when the frame now in video memory was presented
screen_filter* filter = nullptr;  // the host's, over every scan-out the outputs see

void scan_out_for_outputs(int64_t time_ns) {
    video_scan_out(screen.data());
    if (filter) filter->filter(screen.data(), time_ns);
}

device_restore save_adapter() { return state_now(state); }
const bool adapter_kept = (keep_device_state(save_adapter), true);

uint32_t granularity_bytes() { return uint32_t(std::max(card.granularity_kb, 0)) * 1024u; }

void scan_out_13h(const uint8_t* __restrict screen_memory, uint32_t* __restrict pixels) {
    std::array<uint32_t, 256> palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t(dac_to_8bit(state.dac[i][0])) << 16 |
                     uint32_t(dac_to_8bit(state.dac[i][1])) << 8 | dac_to_8bit(state.dac[i][2]);
    for (int i = 0; i < screen_pixels; ++i) pixels[i] = palette[screen_memory[i]];
}

void scan_out_rgb565(const uint8_t* __restrict p, uint32_t* __restrict pixels) {
    for (int i = 0; i < screen_pixels; ++i) {
        uint16_t word;
        std::memcpy(&word, p + 2 * i, 2);  // little-endian, as the PC stored it
        uint32_t v = word;
        uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // Widen by repeating the top bits, so that full scale stays full scale.
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        pixels[i] = r << 16 | g << 8 | b;
    }
}

void scan_out_bgr(const uint8_t* __restrict p, uint32_t* __restrict pixels, int bytes_per_pixel) {
    if (bytes_per_pixel == 4) {  // blue, green, red, and a byte that is no colour
        for (int i = 0; i < screen_pixels; ++i) {
            uint32_t word;
            std::memcpy(&word, p + 4 * i, 4);
            pixels[i] = word & 0x00FFFFFF;
        }
        return;
    }
    for (int i = 0; i < screen_pixels; ++i, p += bytes_per_pixel)
        pixels[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

// ---- the adapter as its BIOS drives it ----

int vga_bytes_per_pixel(int vbe_mode) {
    if (vbe_mode == 0x10E) return 2;
    if (vbe_mode == 0x10F) return card.store_24bit ? 3 : 4;
    return 0;
}

namespace {
void tell_mode() {
    told_mode = state.mode;
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i]->mode_set(state.mode);
}
}  // namespace

void vga_set_mode(int new_mode, bool clear_memory) {
    state.mode = new_mode;
    screen_behind = false;
    screen_held = false;
    if (clear_memory) memory.fill(0);
    state.window_position = 0;
    state.window_offset = 0;
    scan_out_for_outputs(timer_now_ns());
    // While the show runs on unseen to a seek's target the outputs keep
    // the last picture they had; they hear of the mode when it is reached.
    if (!gate_mode_set(state.mode)) return;
    tell_mode();
    gate_mode_told();
}

bool vga_set_window(uint32_t position) {
    uint64_t offset = uint64_t(position) * granularity_bytes();
    if (offset + window_size > memory_size) return false;
    state.window_position = position;
    state.window_offset = uint32_t(offset);
    return true;
}

uint32_t vga_window_position() { return state.window_position; }

const video_card_options& vga_card() { return card; }

void vga_load_default_palette() {
    // The sixteen EGA colours: low-intensity components at 2Ah, bright ones
    // add 15h, and colour 6 is brown rather than dark yellow.
    for (int i = 0; i < 256; ++i) state.dac[i] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        uint8_t bright = (i & 8) ? 0x15 : 0;
        state.dac[i] = {uint8_t(((i & 4) ? 0x2A : 0) + bright), uint8_t(((i & 2) ? 0x2A : 0) + bright),
                  uint8_t(((i & 1) ? 0x2A : 0) + bright)};
    }
    state.dac[6][1] = 0x15;
}

// ---- I/O ports of the VGA ----

uint8_t vga_port_in(uint16_t port) {
    switch (port) {
    case 0x3C7:  // DAC state: 3 after a read index was set, 0 after a write index
        return state.dac_reading ? 0x03 : 0x00;
    case 0x3C8:
        return state.dac_write_index;
    case 0x3C9: {
        uint8_t value = state.dac[state.dac_read_index][state.dac_read_component];
        if (++state.dac_read_component == 3) {
            state.dac_read_component = 0;
            ++state.dac_read_index;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

void vga_port_out(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C7:
        state.dac_read_index = value;
        state.dac_read_component = 0;
        state.dac_reading = true;
        break;
    case 0x3C8:
        state.dac_write_index = value;
        state.dac_write_component = 0;
        state.dac_reading = false;
        break;
    case 0x3C9:
        // The DAC takes 6-bit values: the top two bits of the byte are lost.
        state.dac[state.dac_write_index][state.dac_write_component] = value & 0x3F;
        if (++state.dac_write_component == 3) {
            state.dac_write_component = 0;
            ++state.dac_write_index;
        }
        break;
    default:
        break;
    }
}

// ---- for the program (machine.h) ----

uint8_t* video_window() { return memory.data() + state.window_offset; }

bool video_frame_will_be_seen() { return gate_frame_wanted(); }

void video_frame_complete(const uint32_t* drawn, int32_t tick) {
    if (!screen_held) screen_behind = true;  // scanned out when an output asks (video_screen)
    presented_frame frame;
    frame.time_ns = timer_now_ns();
    frame.platform_tick = platform_ticks();
    frame.show_tick = tick;
    frame.drawn = drawn;
    gate_frame_complete(frame);
    // While the show runs on unseen to a seek's target, nobody sees it.
    if (!gate_frame_shown()) return;
    // On the clock play goes on with: the gate may have ended a run unseen.
    frame.time_ns = timer_now_ns();
    frame.platform_tick = platform_ticks();
    screen_held = false;
    screen_behind = true;
    screen_time_ns = frame.time_ns;
    if (told_mode != state.mode) tell_mode();
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i]->frame(frame);
    gate_frame_done();
}

void video_present_again(const presented_frame& frame, const uint32_t* picture) {
    std::copy(picture, picture + screen_pixels, screen.begin());
    if (filter) filter->filter(screen.data(), frame.time_ns);
    screen_behind = false;
    screen_held = true;
    screen_time_ns = frame.time_ns;
    if (told_mode != state.mode) tell_mode();
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i]->frame(frame);
}

// ---- for the host and for tests (video.h) ----

void video_set_output(picture_output* output) {
    outputs.clear();
    if (output) outputs.push_back(output);
}

void video_add_output(picture_output* output) {
    if (output && std::find(outputs.begin(), outputs.end(), output) == outputs.end())
        outputs.push_back(output);
}

void video_remove_output(picture_output* output) {
    outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

bool video_outputs_read_drawn() {
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const picture_output* output) { return output->reads_drawn(); });
}

void video_set_screen_filter(screen_filter* host_filter) { filter = host_filter; }

void video_configure(const video_card_options& options) { card = options; }

void video_reset() {
    card = video_card_options{};
    told_mode = 0x03;
    video_power_on();
}

// The card as configured stays, and the outputs keep their picture.
void video_power_on() {
    state = {};
    memory.fill(0);
    screen.fill(0);
    screen_behind = false;
    screen_held = false;
    vga_load_default_palette();
}

int video_mode() { return state.mode; }
const uint8_t* video_memory() { return memory.data(); }
uint32_t video_memory_size() { return memory_size; }
uint8_t video_dac(int index, int component) { return state.dac[index & 0xFF][component % 3]; }
int video_window_position() { return int(state.window_position); }
const uint32_t* video_screen() {
    if (screen_behind) {
        screen_behind = false;
        scan_out_for_outputs(screen_time_ns);
    }
    return screen.data();
}

void video_scan_out(uint32_t* pixels) {
    switch (state.mode) {
    case 0x13:
        scan_out_13h(memory.data(), pixels);
        break;
    case 0x10E:
        scan_out_rgb565(memory.data(), pixels);
        break;
    case 0x10F:
        scan_out_bgr(memory.data(), pixels, vga_bytes_per_pixel(0x10F));
        break;
    default:  // text mode: the text is on the terminal, the picture is black
        std::fill(pixels, pixels + screen_pixels, 0u);
        break;
    }
}
