// Conventional memory through DPMI: blocks below 1 MB that the real-mode
// video BIOS can reach by segment and the program by selector.
#pragma once

#include <cstdint>

struct dos_block {
    uint16_t segment;   // real-mode segment
    uint16_t selector;  // protected-mode selector
};

struct far_pointer {
    uint32_t offset;
    uint16_t selector;
};
inline bool is_null(far_pointer p) { return p.selector == 0 && p.offset == 0; }

// DPMI 0100h: a block of at least `bytes` bytes.  Returns the block's far
// pointer (selector:0), or null (0:0) on failure.
far_pointer alloc_dos_block(dos_block& block, int bytes);
// DPMI 0101h: gives the block back.
void free_dos_block(dos_block& block);
