// The sound arena: every byte libxmp allocates, in one contiguous block.
//
// libxmp is compiled with its memory calls renamed to the four (five with
// strdup) below, so the player's whole state (its context, the module, the
// channels, the voices, the mixer's buffers) lives at fixed addresses in one
// block.  Copying the block's used bytes saves the player; writing them back
// later puts it back as it was, every pointer inside still valid, and the
// music that follows is the same, sample for sample.
//
// Its rand() is renamed too (random waveforms, the random volume and panning
// of instruments, a loader's noise): the generator's state is in the arena's
// bookkeeping, so it comes back with the player, and a fresh arena starts it
// afresh (the same module sounds the same on every load).
//
// The allocator's own bookkeeping (the end of the used bytes, the count of
// live blocks) sits at the arena's start, inside those bytes, so a copy
// written back restores the bookkeeping with the player.  Memory libxmp
// hands to free that the arena did not give (none, as libxmp is built; any
// a C library call might return) goes to the C library's free.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void* sound_arena_malloc(size_t bytes);
void* sound_arena_calloc(size_t count, size_t bytes);
void* sound_arena_realloc(void* block, size_t bytes);
void sound_arena_free(void* block);
char* sound_arena_strdup(const char* text);
int sound_arena_rand();  // 0 to 32767
}

struct sound_arena_extent {
    uint8_t* start;
    size_t bytes;
};

// The bytes from the arena's start to the end of its last live block (the
// bookkeeping only, when nothing is allocated); empty before the first
// allocation.  The start never moves once the arena exists.
sound_arena_extent sound_arena_used();

// How many bytes the arena can hold on this platform.
size_t sound_arena_capacity();

// ---- the platform's half (sound_arena_posix.cpp, sound_arena_win32.cpp) ----

// Reserves `bytes` of address space for the arena, aligned to 64 bytes at
// least; null when the system refuses.  Called once.
uint8_t* sound_arena_reserve(size_t bytes);

// Makes the reservation's first `bytes` usable: Windows commits the pages;
// elsewhere the system supplies them when first touched.  False when the
// system has no memory for them.
bool sound_arena_commit(uint8_t* start, size_t bytes);
