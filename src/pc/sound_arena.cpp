// The sound arena: a bump allocator over one block reserved once.
//
// Each block is a 16-byte header (its size, and whether it is live) and its
// bytes, rounded up to 16
// so every block is aligned as malloc's are.  A new block goes at the end of
// the used bytes; freeing the last block gives its bytes back at once, any
// other waits until every block is free, when the arena starts afresh (the
// kit frees its modules on a cold boot, and libxmp frees everything with its
// context).  libxmp allocates when a module is loaded and the player starts,
// little afterwards, so the waste is small.
//
// Calls are serialised: the kit calls libxmp under its interrupt guard
// where the timer could play at the same moment, and the arena takes a lock
// of its own all the same, so a load beside the timer's mixing cannot
// interleave two calls.
#include "pc/internal/sound_arena.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t alignment = 16;

// At the arena's start, inside the used bytes: what a copy must restore.
struct alignas(alignment) arena_state {
    size_t top;          // offset of the end of the last block
    size_t live_blocks;  // blocks allocated and not yet freed
    uint32_t random;     // the player's random numbers (sound_arena_rand)
};
static_assert(sizeof(arena_state) % alignment == 0);

// Where the player's random numbers start, in a fresh arena: the C
// library's own first seed.
constexpr uint32_t first_random = 1;

// A block freed twice, or a pointer into the arena that no block starts at,
// would take a live block's bytes from under it (the count of live blocks
// reaching 0 early starts the arena afresh): the arena stops the program
// then, as the C library's free does.
constexpr size_t live_mark = 0x4C495645;   // "LIVE"
constexpr size_t freed_mark = 0x46524545;  // "FREE"

struct alignas(alignment) block_header {
    size_t bytes;  // as asked for
    size_t mark;   // live_mark while allocated, freed_mark after
};
static_assert(sizeof(block_header) == alignment);

constexpr size_t first_block = sizeof(arena_state);

std::mutex arena_lock;
uint8_t* arena = nullptr;  // null until the first allocation
size_t committed = 0;      // bytes made usable so far (they stay so)
bool reserve_failed = false;

arena_state& state() { return *reinterpret_cast<arena_state*>(arena); }

block_header& header_of(void* block) {
    return *reinterpret_cast<block_header*>(static_cast<uint8_t*>(block) - sizeof(block_header));
}

size_t rounded(size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

// The bytes a block takes (a block of none still has an address of its own),
// and with its header.
size_t room(size_t bytes) { return rounded(bytes == 0 ? 1 : bytes); }
size_t footprint(size_t bytes) { return sizeof(block_header) + room(bytes); }

bool in_arena(const void* block) {
    auto* p = static_cast<const uint8_t*>(block);
    return arena && p >= arena && p < arena + sound_arena_capacity();
}

bool ensure_arena() {
    if (arena) return true;
    if (reserve_failed) return false;
    arena = sound_arena_reserve(sound_arena_capacity());
    if (!arena || !sound_arena_commit(arena, first_block)) {
        arena = nullptr;
        reserve_failed = true;
        return false;
    }
    committed = first_block;
    state() = {first_block, 0, first_random};
    return true;
}

// Makes the arena's first `end` bytes usable, a megabyte at a time.
bool ensure_committed(size_t end) {
    if (end <= committed) return true;
    constexpr size_t step = size_t(1) << 20;
    size_t target = std::min(sound_arena_capacity(), (end + step - 1) / step * step);
    if (!sound_arena_commit(arena, target)) return false;
    committed = target;
    return true;
}

// Room at the end for `bytes`: the block's bytes, or null with ENOMEM.
void* allocate(size_t bytes) {
    if (!ensure_arena() || bytes > sound_arena_capacity()) {
        errno = ENOMEM;
        return nullptr;
    }
    arena_state& s = state();
    size_t need = footprint(bytes);
    if (need > sound_arena_capacity() - s.top || !ensure_committed(s.top + need)) {
        errno = ENOMEM;
        return nullptr;
    }
    uint8_t* block = arena + s.top + sizeof(block_header);
    header_of(block) = {bytes, live_mark};
    s.top += need;
    ++s.live_blocks;
    return block;
}

bool is_last(void* block) {
    return static_cast<uint8_t*>(block) + room(header_of(block).bytes) == arena + state().top;
}

[[noreturn]] void refuse(const char* what) {
    std::fprintf(stderr, "sound arena: %s\n", what);
    std::abort();
}

// The block is one the arena gave and has not taken back.
void check_live(void* block) {
    const block_header& header = header_of(block);
    if (header.mark == freed_mark) refuse("a block freed twice");
    if (header.mark != live_mark) refuse("a pointer freed that no block starts at");
}

void release(void* block) {
    check_live(block);
    header_of(block).mark = freed_mark;
    arena_state& s = state();
    if (is_last(block)) s.top = size_t(static_cast<uint8_t*>(block) - arena) - sizeof(block_header);
    if (--s.live_blocks == 0) s = {first_block, 0, first_random};
}

void* resize(void* block, size_t bytes) {
    check_live(block);
    if (bytes > sound_arena_capacity()) {
        errno = ENOMEM;
        return nullptr;
    }
    block_header& header = header_of(block);
    if (is_last(block)) {
        size_t start = size_t(static_cast<uint8_t*>(block) - arena) - sizeof(block_header);
        size_t need = footprint(bytes);
        if (need > sound_arena_capacity() - start || !ensure_committed(start + need)) {
            errno = ENOMEM;
            return nullptr;
        }
        header.bytes = bytes;
        state().top = start + need;
        return block;
    }
    if (room(bytes) <= room(header.bytes)) {
        header.bytes = bytes;
        return block;
    }
    void* moved = allocate(bytes);
    if (!moved) return nullptr;
    std::memcpy(moved, block, header.bytes);
    release(block);
    return moved;
}

}  // namespace

extern "C" void* sound_arena_malloc(size_t bytes) {
    std::lock_guard lock(arena_lock);
    return allocate(bytes);
}

extern "C" void* sound_arena_calloc(size_t count, size_t bytes) {
    if (bytes != 0 && count > sound_arena_capacity() / bytes) {
        errno = ENOMEM;
        return nullptr;
    }
    std::lock_guard lock(arena_lock);
    void* block = allocate(count * bytes);
    if (block) std::memset(block, 0, count * bytes);  // the bytes may have served before
    return block;
}

extern "C" void* sound_arena_realloc(void* block, size_t bytes) {
    std::lock_guard lock(arena_lock);
    if (!block) return allocate(bytes);
    if (!in_arena(block)) return std::realloc(block, bytes);
    if (bytes == 0) {  // as the C library on Linux: freed, and null
        release(block);
        return nullptr;
    }
    return resize(block, bytes);
}

extern "C" void sound_arena_free(void* block) {
    if (!block) return;
    std::lock_guard lock(arena_lock);
    if (in_arena(block))
        release(block);
    else
        std::free(block);
}

extern "C" char* sound_arena_strdup(const char* text) {
    size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(sound_arena_malloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// The classic linear congruential generator of the C standard's example,
// 15 bits a number (the least RAND_MAX anywhere): the same numbers on
// every platform.
extern "C" int sound_arena_rand() {
    std::lock_guard lock(arena_lock);
    if (!ensure_arena()) return 0;  // nothing allocated: no player to ask
    uint32_t& random = state().random;
    random = random * 1103515245u + 12345u;
    return int(random >> 16 & 0x7fff);
}

sound_arena_extent sound_arena_used() {
    std::lock_guard lock(arena_lock);
    if (!arena) return {nullptr, 0};
    return {arena, state().top};
}
