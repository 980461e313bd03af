// The sound arena's block on POSIX systems and in the browser.
//
// Natively a gigabyte of address space is reserved once, without backing:
// Linux supplies each page when it is first touched, so the arena costs what
// libxmp uses, and it holds the largest module the kit accepts (64 MB, with
// the player's expanded patterns and samples) many times over.
//
// In the browser the block is taken from the heap, whose memory only grows,
// once and for good: 32 MB.  The page plays only the show's own module,
// which takes under a megabyte of it.  A module that does not fit is refused
// as out of memory, as on a PC without enough of it.
#include "pc/internal/sound_arena.h"

#ifdef __EMSCRIPTEN__
#include <cstdlib>
#else
#include <sys/mman.h>
#endif

#ifdef __EMSCRIPTEN__

size_t sound_arena_capacity() { return size_t(32) << 20; }

uint8_t* sound_arena_reserve(size_t bytes) {
    constexpr size_t alignment = 64;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes + alignment));  // kept for good
    if (!block) return nullptr;
    return block + (alignment - reinterpret_cast<uintptr_t>(block) % alignment) % alignment;
}

#else

size_t sound_arena_capacity() { return size_t(1) << 30; }

uint8_t* sound_arena_reserve(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

#endif

bool sound_arena_commit(uint8_t*, size_t) { return true; }
