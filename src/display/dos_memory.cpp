// Conventional memory through DPMI.  See dos_memory.h.
#include "display/dos_memory.h"

#include "pc/machine.h"

far_pointer alloc_dos_block(dos_block& block, int bytes) {
    registers r;
    r.eax = 0x0100;
    // DPMI counts 16-byte paragraphs, so the size is rounded up: 256 bytes asks for 16, 257 for
    // 17.
    r.ebx = uint32_t((bytes + 15) / 16);
    int386(0x31, r);
    // On failure (carry set) the block is left as it was and 0:0 comes back.
    if (r.carry) return far_pointer{0, 0};
    block.segment = uint16_t(r.eax);
    block.selector = uint16_t(r.edx);
    return far_pointer{0, block.selector};
}

void free_dos_block(dos_block& block) {
    registers r;
    r.eax = 0x0101;
    r.edx = block.selector;
    int386(0x31, r);
}
