// The video BIOS, interrupt 10h: the VGA mode set and the VESA BIOS
// Extensions 2.0 functions the program calls.
//
//   AH = 00h   set mode (AL: 03h text, 13h 320x200x256; bit 7 keeps memory)
//   4F00h      controller information at ES:DI
//   4F01h      mode information of CX at ES:DI
//   4F02h      set mode BX (bit 15 keeps memory; no linear frame buffer)
//   4F03h      current mode in BX
//   4F05h      window control: BH 0 set / 1 get, BL window, DX position;
//              window A only (the mode information reports B absent)
//
// VBE functions answer AX = 004Fh on success and 014Fh on failure (034Fh when
// the call makes no sense in the current mode).  A card configured without
// VBE leaves AX as it was, as a plain VGA BIOS does.  Information blocks are
// written into conventional memory at ES:DI; the strings and the mode list
// they point to are in the BIOS's ROM at C000h.  The BIOS writes a block as
// real-mode string instructions do: DI wraps within ES's 64 KB, and the
// first megabyte wraps at its end, so a block placed near the end of memory
// or of the video window writes nothing beyond them.
#include <cstring>

#include "pc/console.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "pc/vbe.h"
#include "pc/video.h"

namespace {

constexpr uint16_t rom_segment = 0xC000;
// Where the ROM keeps what the information blocks point at.
enum rom_offset : uint16_t {
    rom_oem_string = 0x0100,
    rom_vendor = 0x0140,
    rom_product = 0x0160,
    rom_revision = 0x0180,
    rom_mode_list = 0x01A0,
    rom_window_function = 0x01C0,
};

void put8(uint8_t* p, int offset, uint32_t v) { p[offset] = uint8_t(v); }
void put16(uint8_t* p, int offset, uint32_t v) {
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}
// A block to or from ES:DI, a byte at a time as the BIOS's REP MOVSB moves it.
void write_at_es_di(const bios_registers& r, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) *real_mode_address(r.es, uint16_t(r.edi + i)) = bytes[i];
}
void read_at_es_di(const bios_registers& r, void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = *real_mode_address(r.es, uint16_t(r.edi + i));
}

uint32_t far_pointer_to(uint16_t segment, uint16_t offset) {
    return uint32_t(segment) << 16 | offset;
}

// Direct colour with blue in the lowest bits, then green, red and the
// reserved bits above them.  Usable reserved bits are said so.
void set_colour_fields(vbe_mode_info& info, int red, int green, int blue, int reserved) {
    info.blue_mask_size = uint8_t(blue);
    info.blue_position = 0;
    info.green_mask_size = uint8_t(green);
    info.green_position = uint8_t(blue);
    info.red_mask_size = uint8_t(red);
    info.red_position = uint8_t(blue + green);
    if (reserved == 0) return;
    info.reserved_mask_size = uint8_t(reserved);
    info.reserved_position = uint8_t(blue + green + red);
    info.direct_colour_info = 0x02;  // the reserved field is usable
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
    // A caller that signs its block "VBE2" has room for 512 bytes and gets
    // the VBE 2.0 fields; any other gets the 256 bytes of VBE 1.x.
    char signature[4];
    read_at_es_di(r, signature, sizeof signature);
    bool vbe2 = std::memcmp(signature, "VBE2", 4) == 0;
    vbe_controller_info info{};
    std::memcpy(info.signature, "VESA", 4);
    info.version = 0x0200;
    info.oem_string = far_pointer_to(rom_segment, rom_oem_string);
    info.capabilities = 0;  // the DAC is fixed at 6 bits, VGA compatible
    info.mode_list = far_pointer_to(rom_segment, rom_mode_list);
    info.total_memory = uint16_t(video_memory_size() / 65536);
    if (vbe2) {
        info.oem_software_revision = 0x0100;
        info.oem_vendor_name = far_pointer_to(rom_segment, rom_vendor);
        info.oem_product_name = far_pointer_to(rom_segment, rom_product);
        info.oem_product_revision = far_pointer_to(rom_segment, rom_revision);
    }
    write_at_es_di(r, &info, vbe2 ? sizeof info : vbe1_controller_info_bytes);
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
    vbe_mode_info info{};
    info.mode_attributes =
        vbe_mode_supported | vbe_mode_extended_info | vbe_mode_colour | vbe_mode_graphics;
    info.window_a_attributes = vbe_window_present | vbe_window_readable | vbe_window_writable;
    info.window_b_attributes = 0;  // one window only: 4F05h refuses B
    info.window_granularity = uint16_t(card.granularity_kb);
    info.window_size = 64;
    info.window_a_segment = 0xA000;
    info.window_b_segment = 0x0000;
    info.window_function = far_pointer_to(rom_segment, rom_window_function);
    info.bytes_per_line = uint16_t(bytes_per_line);
    info.width = screen_width;
    info.height = screen_height;
    info.char_width = 8;
    info.char_height = 8;
    info.planes = 1;
    info.bits_per_pixel = uint8_t(bytes_per_pixel * 8);
    info.banks = 1;
    info.memory_model = vbe_memory_direct_colour;
    info.bank_size = 0;
    info.image_pages = uint8_t(video_memory_size() / (bytes_per_line * screen_height) - 1);
    info.reserved_page = 1;
    if (bytes_per_pixel == 2)
        set_colour_fields(info, 5, 6, 5, 0);  // RGB565
    else  // 8:8:8, with the top byte reserved when the card stores 32 bits
        set_colour_fields(info, 8, 8, 8, bytes_per_pixel == 4 ? 8 : 0);
    info.linear_base = 0;  // no linear frame buffer: this card is banked
    write_at_es_di(r, &info, sizeof info);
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
    // Window B is not present (mode information, window_b_attributes 0):
    // neither set nor read, like any other window the card lacks.
    if (window != 0 || function > 1) {
        set_ax(r, vbe_failed);
        return;
    }
    if (function == 1) {
        r.edx = (r.edx & 0xFFFF0000u) | vga_window_position();
        set_ax(r, vbe_ok);
        return;
    }
    set_ax(r, vga_set_window(r.edx & 0xFFFF) ? vbe_ok : vbe_failed);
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
