// The sound arena's block on Windows: a gigabyte of address space reserved
// once, its pages committed as the arena grows into them (Windows counts
// committed memory against the page file, so the arena commits only what
// libxmp uses).  Committed pages stay committed: a saved copy of the used
// bytes can always be written back.
#include <windows.h>

#include "pc/internal/sound_arena.h"

size_t sound_arena_capacity() { return size_t(1) << 30; }

uint8_t* sound_arena_reserve(size_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE));
}

bool sound_arena_commit(uint8_t* start, size_t bytes) {
    return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}
