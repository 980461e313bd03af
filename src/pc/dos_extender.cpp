// The DOS extender: software interrupts from protected mode, the DPMI
// services the program uses, and conventional memory.
//
// Conventional memory is the first megabyte as a real array addressed by
// segment:offset.  DOS blocks (DPMI 0100h) come from the free memory below
// the 640 KB line, each with a selector whose base is the block.  A0000h to
// AFFFFh is not this array but the video adapter's window, as on the PC.
// The video BIOS keeps its tables in its ROM at C0000h.
//
// Interrupt 10h from protected mode is passed down to the video BIOS with the
// registers as they are (no buffer translation: calls that pass a buffer go
// through DPMI 0300h with a real-mode segment, as the program does).
#include <algorithm>
#include <array>
#include <vector>

#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/machine.h"

namespace {

constexpr uint32_t conventional_size = 0x100000;
constexpr uint32_t video_window_start = 0xA0000;
constexpr uint32_t video_window_end = 0xB0000;

// What DOS and the extender leave free: 2000h:0000 up to the video memory.
constexpr uint16_t first_free_segment = 0x2000;
constexpr uint16_t end_free_segment = 0xA000;

// DPMI 1.0 error codes, returned in AX with carry set.
constexpr uint16_t error_unsupported_function = 0x8001;
constexpr uint16_t error_insufficient_memory = 0x0008;
constexpr uint16_t error_invalid_block = 0x0009;
constexpr uint16_t error_invalid_value = 0x8021;

std::array<uint8_t, conventional_size> conventional{};

struct dos_memory_block {
    uint16_t segment;
    uint16_t paragraphs;
    uint16_t selector;
    bool operator==(const dos_memory_block&) const = default;
};
// What the program changes besides conventional memory's bytes: the blocks
// handed out, sorted by segment.
struct dos_state {
    std::vector<dos_memory_block> blocks;

    bool operator==(const dos_state&) const = default;
};
dos_state state;

device_restore save_blocks() { return state_now(state); }
const bool memory_kept =
    (keep_device_memory([] { return memory_region{conventional.data(), conventional.size()}; }),
     keep_device_state(save_blocks), true);

// Selectors handed out for DOS state.blocks: LDT selectors with privilege 3, as a
// DPMI host gives to a ring-3 client.
uint16_t selector_for_slot(int slot) { return uint16_t((slot + 16) << 3 | 7); }

uint16_t free_selector() {
    for (int slot = 0;; ++slot) {
        uint16_t s = selector_for_slot(slot);
        if (std::none_of(state.blocks.begin(), state.blocks.end(),
                         [s](const dos_memory_block& b) { return b.selector == s; }))
            return s;
    }
}

void set_ax(registers& r, uint16_t ax) { r.eax = (r.eax & 0xFFFF0000u) | ax; }
void set_bx(registers& r, uint16_t bx) { r.ebx = (r.ebx & 0xFFFF0000u) | bx; }
void set_dx(registers& r, uint16_t dx) { r.edx = (r.edx & 0xFFFF0000u) | dx; }

// The video BIOS with the registers of a protected-mode INT or of a real-mode
// call structure: the same six registers go in and come back.
template <class register_set>
void call_video_bios(register_set& r) {
    bios_registers b{r.eax, r.ebx, r.ecx, r.edx, r.edi, r.es};
    video_bios(b);
    r.eax = b.eax;
    r.ebx = b.ebx;
    r.ecx = b.ecx;
    r.edx = b.edx;
    r.edi = b.edi;
    r.es = b.es;
}

void fail(registers& r, uint16_t code) {
    set_ax(r, code);
    r.carry = true;
}

// DPMI 0100h: allocate DOS memory block, BX paragraphs, first fit.
void allocate_dos_memory(registers& r) {
    uint32_t wanted = r.ebx & 0xFFFF;
    uint32_t start = first_free_segment, largest = 0;
    size_t insert_at = 0;
    for (size_t i = 0; i <= state.blocks.size(); ++i) {
        uint32_t end = i < state.blocks.size() ? state.blocks[i].segment : end_free_segment;
        uint32_t gap = end - start;
        if (wanted != 0 && gap >= wanted) {
            insert_at = i;
            largest = gap;
            break;
        }
        largest = std::max(largest, gap);
        if (i < state.blocks.size()) start = uint32_t(state.blocks[i].segment) + state.blocks[i].paragraphs;
        if (i == state.blocks.size()) {
            if (wanted == 0) {
                fail(r, error_invalid_value);
            } else {
                fail(r, error_insufficient_memory);
                set_bx(r, uint16_t(largest));
            }
            return;
        }
    }
    dos_memory_block block{uint16_t(start), uint16_t(wanted), free_selector()};
    state.blocks.insert(state.blocks.begin() + long(insert_at), block);
    set_ax(r, block.segment);
    set_dx(r, block.selector);
    r.carry = false;
}

// DPMI 0101h: free DOS memory block, DX = selector.
void free_dos_memory(registers& r) {
    uint16_t selector = uint16_t(r.edx);
    auto it = std::find_if(state.blocks.begin(), state.blocks.end(), [selector](const dos_memory_block& b) {
        return b.selector == selector;
    });
    if (it == state.blocks.end()) {
        fail(r, error_invalid_block);
        return;
    }
    state.blocks.erase(it);
    r.carry = false;
}

// DPMI 0300h: simulate real-mode interrupt BL with the registers of the
// real-mode call structure at ES:EDI; they come back changed.  Only the video
// BIOS has a real-mode handler in this machine.
void simulate_real_mode_interrupt(registers& r) {
    real_mode_call* call = r.call;
    uint8_t vector = uint8_t(r.ebx);
    if (!call || vector != 0x10) {
        fail(r, error_invalid_value);
        return;
    }
    call_video_bios(*call);
    r.carry = false;  // AX is left as it was: 0300h
}

void dpmi(registers& r) {
    switch (r.eax & 0xFFFF) {
    case 0x0100:
        allocate_dos_memory(r);
        break;
    case 0x0101:
        free_dos_memory(r);
        break;
    case 0x0300:
        simulate_real_mode_interrupt(r);
        break;
    default:
        fail(r, error_unsupported_function);
        break;
    }
}

}  // namespace

void int386(uint8_t vector, registers& r) {
    if (vector == 0x10) {
        call_video_bios(r);
        return;
    }
    if (vector == 0x31) {
        dpmi(r);
        return;
    }
    r.carry = true;
}

uint8_t* real_mode_address(uint16_t segment, uint32_t offset) {
    uint32_t linear = (uint32_t(segment) << 4) + offset;
    if (linear >= video_window_start && linear < video_window_end)
        return video_window() + (linear - video_window_start);
    return conventional.data() + (linear % conventional_size);
}

uint8_t* selector_base(uint16_t selector) {
    for (const dos_memory_block& b : state.blocks)
        if (b.selector == selector) return real_mode_address(b.segment, 0);
    return nullptr;
}

void dos_memory_reset() {
    state = {};
    conventional.fill(0);
}
