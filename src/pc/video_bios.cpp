// The video BIOS, interrupt 10h: the VGA mode set and the VESA BIOS
// Extensions 2.0 functions the program calls.
//
//   AH = 00h   set mode (AL: 03h text, 13h 320x200x256; bit 7 keeps memory)
//   4F00h      controller information at ES:DI
//   4F01h      mode information of CX at ES:DI
//   4F02h      set mode BX (bit 15 keeps memory; no linear frame buffer)
//   4F03h      current mode in BX
//   4F05h      window control: BH 0 set / 1 get, BL window, DX position
//
// VBE functions answer AX = 004Fh on success and 014Fh on failure (034Fh when
// the call makes no sense in the current mode).  A card configured without
// VBE leaves AX as it was, as a plain VGA BIOS does.  Information blocks are
// written into conventional memory at ES:DI; the strings and the mode list
// they point to are in the BIOS's ROM at C000h.
#include <cstring>

#include "pc/console.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

constexpr uint16_t vbe_ok = 0x004F;
constexpr uint16_t vbe_failed = 0x014F;
constexpr uint16_t vbe_invalid_in_mode = 0x034F;

constexpr uint16_t rom_segment = 0xC000;
constexpr uint16_t rom_oem_string = 0x0100;
constexpr uint16_t rom_vendor = 0x0140;
constexpr uint16_t rom_product = 0x0160;
constexpr uint16_t rom_revision = 0x0180;
constexpr uint16_t rom_mode_list = 0x01A0;
constexpr uint16_t rom_window_function = 0x01C0;

void put8(uint8_t* p, int offset, uint32_t v) { p[offset] = uint8_t(v); }
void put16(uint8_t* p, int offset, uint32_t v) {
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, int offset, uint32_t v) {
    put16(p, offset, v);
    put16(p, offset + 2, v >> 16);
}
uint32_t far_pointer_to(uint16_t segment, uint16_t offset) {
    return uint32_t(segment) << 16 | offset;
}

void set_ax(bios_registers& r, uint16_t ax) { r.eax = (r.eax & 0xFFFF0000u) | ax; }

bool is_vbe_mode(int mode) { return mode == 0x10E || mode == 0x10F; }

// The ROM: its signature, the strings and the mode list the controller
// information points at, and a far-callable window function (a RETF).
void write_rom() {
    uint8_t* rom = real_mode_address(rom_segment, 0);
    put16(rom, 0, 0xAA55);
    put8(rom, 2, 0x40);  // 32 KB
    std::strcpy(reinterpret_cast<char*>(rom + rom_oem_string), "Zaxamator VGA/VESA BIOS");
    std::strcpy(reinterpret_cast<char*>(rom + rom_vendor), "Zaxamator");
    std::strcpy(reinterpret_cast<char*>(rom + rom_product), "Stand-in SVGA");
    std::strcpy(reinterpret_cast<char*>(rom + rom_revision), "1.0");
    put16(rom, rom_mode_list, 0x10E);
    put16(rom, rom_mode_list + 2, 0x10F);
    put16(rom, rom_mode_list + 4, 0xFFFF);
    put8(rom, rom_window_function, 0xCB);
}

void controller_information(bios_registers& r) {
    write_rom();
    uint8_t* block = real_mode_address(r.es, r.edi & 0xFFFF);
    // A caller that signs its block "VBE2" has room for 512 bytes and gets
    // the VBE 2.0 fields; any other gets the 256 bytes of VBE 1.x.
    bool vbe2 = std::memcmp(block, "VBE2", 4) == 0;
    std::memset(block, 0, vbe2 ? 512 : 256);
    std::memcpy(block, "VESA", 4);
    put16(block, 4, 0x0200);
    put32(block, 6, far_pointer_to(rom_segment, rom_oem_string));
    put32(block, 10, 0);  // capabilities: the DAC is fixed at 6 bits, VGA compatible
    put32(block, 14, far_pointer_to(rom_segment, rom_mode_list));
    put16(block, 18, video_memory_size() / 65536);
    if (vbe2) {
        put16(block, 20, 0x0100);
        put32(block, 22, far_pointer_to(rom_segment, rom_vendor));
        put32(block, 26, far_pointer_to(rom_segment, rom_product));
        put32(block, 30, far_pointer_to(rom_segment, rom_revision));
    }
    set_ax(r, vbe_ok);
}

void mode_information(bios_registers& r) {
    int mode = int(r.ecx & 0x3FFF);
    if (!is_vbe_mode(mode)) {
        set_ax(r, vbe_failed);
        return;
    }
    write_rom();
    const video_card_options& card = vga_card();
    int bytes_per_pixel = vga_bytes_per_pixel(mode);
    uint32_t bytes_per_line = uint32_t(screen_width * bytes_per_pixel);
    uint8_t* block = real_mode_address(r.es, r.edi & 0xFFFF);
    std::memset(block, 0, 256);
    put16(block, 0x00, 0x001B);  // supported, extended information, colour, graphics; no LFB
    put8(block, 0x02, 0x07);     // window A: present, readable, writable
    put8(block, 0x03, 0x00);     // window B: not present
    put16(block, 0x04, uint32_t(card.granularity_kb));
    put16(block, 0x06, 64);  // window size in KB
    put16(block, 0x08, 0xA000);
    put16(block, 0x0A, 0x0000);
    put32(block, 0x0C, far_pointer_to(rom_segment, rom_window_function));
    put16(block, 0x10, bytes_per_line);
    put16(block, 0x12, screen_width);
    put16(block, 0x14, screen_height);
    put8(block, 0x16, 8);  // character cell
    put8(block, 0x17, 8);
    put8(block, 0x18, 1);  // planes
    put8(block, 0x19, uint32_t(bytes_per_pixel * 8));
    put8(block, 0x1A, 1);     // banks
    put8(block, 0x1B, 0x06);  // memory model: direct colour
    put8(block, 0x1C, 0);     // bank size
    put8(block, 0x1D, video_memory_size() / (bytes_per_line * screen_height) - 1);  // image pages
    put8(block, 0x1E, 1);
    if (bytes_per_pixel == 2) {  // 5:6:5
        const uint8_t fields[8] = {5, 11, 6, 5, 5, 0, 0, 0};
        std::memcpy(block + 0x1F, fields, 8);
    } else {  // 8:8:8, with the top byte reserved when the card stores 32 bits
        const uint8_t fields[8] = {8,
                                   16,
                                   8,
                                   8,
                                   8,
                                   0,
                                   uint8_t(bytes_per_pixel == 4 ? 8 : 0),
                                   uint8_t(bytes_per_pixel == 4 ? 24 : 0)};
        std::memcpy(block + 0x1F, fields, 8);
    }
    put8(block, 0x27, bytes_per_pixel == 4 ? 0x02 : 0x00);  // reserved field usable
    // 0x28 physical base of a linear frame buffer: none, this card is banked.
    set_ax(r, vbe_ok);
}

void set_mode(int mode, bool keep_memory) {
    // The text screen is the terminal: a mode set clears it.
    if (mode == 0x03 && !keep_memory) console_clear();
    if (!is_vbe_mode(mode)) vga_load_default_palette();
    vga_set_mode(mode, !keep_memory);
}

void set_vbe_mode(bios_registers& r) {
    uint32_t bx = r.ebx & 0xFFFF;
    int mode = int(bx & 0x01FF);
    bool keep_memory = (bx & 0x8000) != 0;
    bool linear = (bx & 0x4000) != 0;
    if (linear || !(is_vbe_mode(mode) || mode == 0x03 || mode == 0x13)) {
        set_ax(r, vbe_failed);
        return;
    }
    set_mode(mode, keep_memory);
    set_ax(r, vbe_ok);
}

void window_control(bios_registers& r) {
    int window = int(r.ebx & 0xFF);
    int function = int((r.ebx >> 8) & 0xFF);
    if (!is_vbe_mode(video_mode())) {
        set_ax(r, vbe_invalid_in_mode);
        return;
    }
    if (window > 1 || function > 1) {
        set_ax(r, vbe_failed);
        return;
    }
    if (function == 1) {
        r.edx = (r.edx & 0xFFFF0000u) | vga_window_position(window);
        set_ax(r, vbe_ok);
        return;
    }
    set_ax(r, vga_set_window(window, r.edx & 0xFFFF) ? vbe_ok : vbe_failed);
}

void vbe(bios_registers& r) {
    if (!vga_card().vbe) return;  // no VBE: AX comes back unchanged
    switch (r.eax & 0xFF) {
    case 0x00:
        controller_information(r);
        break;
    case 0x01:
        mode_information(r);
        break;
    case 0x02:
        set_vbe_mode(r);
        break;
    case 0x03:
        r.ebx = (r.ebx & 0xFFFF0000u) | uint32_t(video_mode());
        set_ax(r, vbe_ok);
        break;
    case 0x05:
        window_control(r);
        break;
    default:
        set_ax(r, vbe_failed);
        break;
    }
}

}  // namespace

void video_bios(bios_registers& r) {
    uint8_t ah = uint8_t(r.eax >> 8);
    if (ah == 0x00) {
        int mode = int(r.eax & 0x7F);
        bool keep_memory = (r.eax & 0x80) != 0;
        if (mode == 0x03 || mode == 0x13) set_mode(mode, keep_memory);
        return;  // other modes this adapter does not offer
    }
    if (ah == 0x4F) vbe(r);
}
