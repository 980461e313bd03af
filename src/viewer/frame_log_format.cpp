// The frame log's hash and lines: see frame_log_format.h.
#include "viewer/frame_log_format.h"

#include <cinttypes>

uint64_t fnv1a_64(const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// The hash is a chain through every byte: each step waits for the multiply
// before it, so one frame alone keeps the processor's multiplier a quarter
// busy.  Four frames' chains side by side keep it full.
void fnv1a_64_batch(const void* const* frames, size_t count, size_t bytes, uint64_t* hashes) {
    const uint8_t* p[fnv1a_batch];
    for (size_t k = 0; k < fnv1a_batch; ++k)
        p[k] = static_cast<const uint8_t*>(frames[k < count ? k : 0]);
    constexpr uint64_t prime = 0x100000001B3ull;
    uint64_t a = 0xCBF29CE484222325ull, b = a, c = a, d = a;
    // Unrolled, the loop's own counting costs little beside the multiplies
    // (WebAssembly has no addressing modes to hide it in).
#if defined(__clang__)
#pragma clang loop unroll_count(4)
#endif
    for (size_t i = 0; i < bytes; ++i) {
        a = (a ^ p[0][i]) * prime;
        b = (b ^ p[1][i]) * prime;
        c = (c ^ p[2][i]) * prime;
        d = (d ^ p[3][i]) * prime;
    }
    const uint64_t all[fnv1a_batch] = {a, b, c, d};
    for (size_t k = 0; k < count && k < fnv1a_batch; ++k) hashes[k] = all[k];
}

int write_frame_log_line(std::FILE* file, int64_t platform_tick, int32_t show_tick, uint64_t hash) {
    return std::fprintf(file, "%" PRId64 " %" PRId32 " %016" PRIx64 "\n", platform_tick, show_tick,
                        hash);
}
