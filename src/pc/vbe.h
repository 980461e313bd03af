// The VESA BIOS Extensions 2.0 information blocks, as the video BIOS writes
// them into conventional memory (functions 4F00h and 4F01h) and the program
// reads them back.  One record each, byte for byte the layout of the VBE
// standard: the BIOS fills a record and copies it out, the program copies
// the block in and reads the fields by name.  Multi-byte fields are little
// endian, as on the PC; far pointers are segment << 16 | offset.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the VBE records are laid out for a little-endian machine");

// Function results in AX: AL = 4Fh (supported), AH = 0 success, 1 failed,
// 3 not valid in the current video mode.
inline constexpr uint16_t vbe_ok = 0x004F;
inline constexpr uint16_t vbe_failed = 0x014F;
inline constexpr uint16_t vbe_invalid_in_mode = 0x034F;

#pragma pack(push, 1)

// Function 4F00h: 256 bytes for VBE 1.x, 512 when the caller signs the block
// "VBE2" (the fields from oem_software_revision on are VBE 2.0's).
struct vbe_controller_info {
    char signature[4];      // "VESA"
    uint16_t version;       // BCD, 0200h
    uint32_t oem_string;    // far pointer
    uint32_t capabilities;  // bit 0: DAC switchable to 8 bits
    uint32_t mode_list;     // far pointer to mode numbers, FFFFh ends
    uint16_t total_memory;  // in 64 KB blocks
    uint16_t oem_software_revision;
    uint32_t oem_vendor_name;       // far pointer
    uint32_t oem_product_name;      // far pointer
    uint32_t oem_product_revision;  // far pointer
    uint8_t reserved[222];
    uint8_t oem_data[256];
};
static_assert(sizeof(vbe_controller_info) == 512);
inline constexpr int vbe1_controller_info_bytes = 256;

// Function 4F01h: 256 bytes.
struct vbe_mode_info {
    uint16_t mode_attributes;     // vbe_mode_attribute bits
    uint8_t window_a_attributes;  // vbe_window_attribute bits; 0: absent
    uint8_t window_b_attributes;
    uint16_t window_granularity;  // KB; window positions are in these units
    uint16_t window_size;         // KB
    uint16_t window_a_segment;
    uint16_t window_b_segment;
    uint32_t window_function;  // far pointer to the bank-switch routine
    uint16_t bytes_per_line;
    uint16_t width;
    uint16_t height;
    uint8_t char_width;
    uint8_t char_height;
    uint8_t planes;
    uint8_t bits_per_pixel;
    uint8_t banks;
    uint8_t memory_model;   // vbe_memory_model
    uint8_t bank_size;      // KB
    uint8_t image_pages;    // pages beyond the first that fit in memory
    uint8_t reserved_page;  // 1
    uint8_t red_mask_size;
    uint8_t red_position;
    uint8_t green_mask_size;
    uint8_t green_position;
    uint8_t blue_mask_size;
    uint8_t blue_position;
    uint8_t reserved_mask_size;
    uint8_t reserved_position;
    uint8_t direct_colour_info;  // bit 1: the reserved field is usable
    uint32_t linear_base;        // physical address of a linear frame buffer
    uint32_t off_screen_offset;
    uint16_t off_screen_size;
    uint8_t reserved[206];
};
static_assert(sizeof(vbe_mode_info) == 256);

#pragma pack(pop)

enum vbe_mode_attribute : uint16_t {
    vbe_mode_supported = 0x01,
    vbe_mode_extended_info = 0x02,
    vbe_mode_colour = 0x08,
    vbe_mode_graphics = 0x10,
    vbe_mode_no_vga = 0x20,
    vbe_mode_no_windows = 0x40,
    vbe_mode_linear = 0x80,
};

enum vbe_window_attribute : uint8_t {
    vbe_window_present = 0x01,
    vbe_window_readable = 0x02,
    vbe_window_writable = 0x04,
};

enum vbe_memory_model : uint8_t {
    vbe_memory_packed_pixel = 0x04,
    vbe_memory_direct_colour = 0x06,
};
