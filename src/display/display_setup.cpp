// The video-mode dialogue at start and the mode set-up through the video
// BIOS: VESA for the 32-, 24- and 16-bit modes (one 64 KB window, moved in
// units of the card's window granularity), VGA mode 13h with a fixed
// 3-3-2 palette for the 8-bit mode.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "control/power_on.h"
#include "display/display.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/vbe.h"

int32_t display_type = display_unchosen;
int32_t window_granularity = 0;

dos_block controller_block{};
dos_block mode_block{};

namespace {

constexpr int vesa_32bit_mode = 271;  // 10Fh: 320x200, 16.8M colours
constexpr int vesa_16bit_mode = 270;  // 10Eh: 320x200, 64K colours

void set_text_mode() {
    registers r;
    r.eax = 0x0003;
    int386(0x10, r);
}

// DPMI 0300h: the video BIOS in real mode, for the calls that hand it a
// buffer in conventional memory.  Returns the AX of the DPMI call.
uint32_t real_mode_video_bios(real_mode_call& call) {
    registers r;
    r.eax = 0x0300;
    r.ebx = 0x0010;  // BL = 10h, BH = 0
    r.ecx = 0;       // no stack words to copy
    r.call = &call;
    int386(0x31, r);
    return r.eax & 0xFFFF;
}

// The menu's key: only "0", "1", "2", "4" and Esc count, every other key is
// passed over without a word.
int read_mode_key() {
    for (;;) {
        int key = console_getch();
        if (key == '0' || key == '1' || key == '2' || key == '4' || key == escape_key_code)
            return key;
    }
}

void allocate_frame_buffers() {
    // Called once by the program; a second call keeps the buffers it has.
    if (!frame_buffer) frame_buffer = static_cast<uint32_t*>(std::malloc(frame_bytes));
    if (!convert_buffer) convert_buffer = static_cast<uint8_t*>(std::malloc(convert_buffer_bytes));
    if (frame_buffer && convert_buffer) return;
    // Without these there is nothing to draw into: leave the way the show
    // ends, in text mode with the conventional memory given back.
    release_display();
    set_text_mode();
    console_printf("Not enough memory for the frame buffers!\n");
    rt_exit(1);
}

}  // namespace

void setup_display() {
    set_text_mode();
    console_printf("Z.A.X ^ Zaxamator ^ initialisation\n\n");

    has_mmx = int32_t((cpuid(1).edx >> 23) & 1);
    console_printf(has_mmx ? "MMX Extention found!\n" : "MMX Extention not found!\n");

    if (display_type == display_unchosen) {
        console_printf("Now choose your video mode:\n");
        console_printf("     ---> 0 <---  320x200 (32 bit) Recommended If Available !!\n");
        console_printf("     **** 1 ****  320x200 (24 bit)\n");
        console_printf("     **** 2 ****  320x200 (16 bit) Slower!\n");
        console_printf("     **** 4 ****  320x200 (8 bit) Simple Mode 13h (If The Others Fail)\n");
        console_printf("Make Your Choice :\n");
        int key = read_mode_key();
        if (key == escape_key_code) console_printf("\nUser break!\n");
        display_type = display_type_for_key(key);
    }

    switch (display_type) {
    case display_32bit:
    case display_24bit:
        open_vesa_mode(vesa_32bit_mode);
        break;
    case display_16bit:
        open_vesa_mode(vesa_16bit_mode);
        break;
    case display_mode13h:
        setup_mode13h();
        break;
    default:
        break;
    }

    allocate_frame_buffers();
}

void open_vesa_mode(int mode) {
    if (vesa_detect() && vesa_set_mode(mode)) {
        if (window_granularity != 0) return;
        // The mode is set but its window cannot be moved (no mode information,
        // or a granularity of 0): only the first 64 KB of a frame would ever
        // reach the screen.  Mode 13h needs no window.
    } else {
        console_printf("VESA mode not found! %d\n", mode);
    }
    // Without a usable VESA mode the show still goes on, in mode 13h.
    display_type = display_mode13h;
    setup_mode13h();
}

bool vesa_detect() {
    if (is_null(alloc_dos_block(controller_block, vbe1_controller_info_bytes))) return false;
    real_mode_call call{};
    call.eax = 0x4F00;
    call.es = call.ds = controller_block.segment;
    real_mode_video_bios(call);
    return call.eax == vbe_ok;
}

bool vesa_set_mode(int mode) {
    registers r;
    r.eax = 0x4F02;
    r.ebx = uint32_t(mode);
    int386(0x10, r);
    if ((r.eax & 0xFFFF) != vbe_ok) return false;
    vesa_read_mode_info(mode);
    vesa_set_bank(0);
    return true;
}

bool vesa_read_mode_info(int mode) {
    if (is_null(alloc_dos_block(mode_block, int(sizeof(vbe_mode_info))))) return false;
    real_mode_call call{};
    call.eax = 0x4F01;
    call.ecx = uint32_t(mode);
    call.es = call.ds = mode_block.segment;
    // Only the DPMI call's own result counts; the VBE status is not looked at.
    if ((real_mode_video_bios(call) & 0xFF) != 0) return false;
    vbe_mode_info info;
    std::memcpy(&info, selector_base(mode_block.selector), sizeof info);
    window_granularity = int16_t(info.window_granularity);
    return true;
}

void vesa_set_bank(int bank) {
    int position = 0;
    if (bank != 0) {
        // Nothing divides by a granularity of 0: such a window cannot be
        // moved, so it stays where it is.
        if (window_granularity == 0) return;
        position = bank * 64 / window_granularity;
    }
    for (uint32_t window : {0u, 1u}) {  // windows A and B, always together
        registers r;
        r.eax = 0x4F05;
        r.ebx = window;  // BH = 0: set window
        r.edx = uint16_t(position);
        int386(0x10, r);
    }
}

void setup_mode13h() {
    registers r;
    r.eax = 0x0013;
    int386(0x10, r);
    // Palette entry 32b + 8r + g; the DAC takes 6-bit values, red, green, blue.
    port_out8(0x3C8, 0);
    for (int b = 0; b < 8; ++b)
        for (int red = 0; red < 4; ++red)
            for (int g = 0; g < 8; ++g) {
                port_out8(0x3C9, uint8_t(16 * red + 8));
                port_out8(0x3C9, uint8_t(8 * g + 4));
                port_out8(0x3C9, uint8_t(8 * b + 4));
            }
}

void release_display() {
    if (controller_block.selector == 0) return;
    free_dos_block(controller_block);
    controller_block = dos_block{};
}

// The DOS blocks went with the extender's memory.
void display_setup_power_on() {
    display_type = display_unchosen;
    window_granularity = 0;
    controller_block = {};
    mode_block = {};
}
