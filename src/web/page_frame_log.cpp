// The frame log on the page: the native log's lines, hashed as it hashes
// them (FNV-1a 64 over the frame buffer's bytes, fnv1a_64 of host/frame_log),
// but on the page's one thread, where the native log's hashing threads cannot
// run.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "control/tick_clock.h"
#include "display/display.h"
#include "host/frame_log.h"
#include "pc/host/clock.h"
#include "pc/video.h"
#include "web/page.h"

namespace {

// fnv1a_64 of four buffers at once.  Each chain waits on its own multiply at
// every byte; side by side, the four multiplies overlap in the processor
// (and unrolled, the loop's own counting costs little beside them).
void fnv1a_64_four(const uint8_t* const data[4], size_t bytes, uint64_t hashes[4]) {
    constexpr uint64_t basis = 0xCBF29CE484222325ull, prime = 0x100000001B3ull;
    uint64_t h0 = basis, h1 = basis, h2 = basis, h3 = basis;
    const uint8_t *p0 = data[0], *p1 = data[1], *p2 = data[2], *p3 = data[3];
#pragma clang loop unroll_count(4)
    for (size_t i = 0; i < bytes; ++i) {
        h0 = (h0 ^ p0[i]) * prime;
        h1 = (h1 ^ p1[i]) * prime;
        h2 = (h2 ^ p2[i]) * prime;
        h3 = (h3 ^ p3[i]) * prime;
    }
    hashes[0] = h0;
    hashes[1] = h1;
    hashes[2] = h2;
    hashes[3] = h3;
}

}  // namespace

std::string page_frame_log::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return path + ": " + std::strerror(errno);
    for (size_t i = 0; i + 1 < batch; ++i) held_[i].pixels.resize(screen_pixels);
    return {};
}

// Writes the lines of the held frames, after `hashes` for them.
void page_frame_log::write_held(const uint64_t* hashes) {
    for (size_t i = 0; i < held_count_; ++i)
        std::fprintf(file_, "%" PRId64 " %" PRId32 " %016" PRIx64 "\n", held_[i].platform_tick,
                     held_[i].show_tick, hashes[i]);
    held_count_ = 0;
}

void page_frame_log::flush() {
    if (!file_) return;
    uint64_t hashes[batch];
    for (size_t i = 0; i < held_count_; ++i)
        hashes[i] = fnv1a_64(held_[i].pixels.data(), frame_bytes);
    write_held(hashes);
}

void page_frame_log::close() {
    flush();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    for (held_frame& held : held_) held.pixels = {};
}

// Three frames are copied and held; the fourth is hashed with them where it
// is, in the frame buffer.
void page_frame_log::frame(const uint32_t*) {
    if (!file_ || !frame_buffer) return;
    held_frame& held = held_[held_count_++];
    held.platform_tick = platform_ticks();
    held.show_tick = tick_count.load();
    if (held_count_ < batch) {
        std::memcpy(held.pixels.data(), frame_buffer, frame_bytes);
        return;
    }
    static_assert(batch == 4);
    const uint8_t* data[batch];
    for (size_t i = 0; i + 1 < batch; ++i)
        data[i] = reinterpret_cast<const uint8_t*>(held_[i].pixels.data());
    data[batch - 1] = reinterpret_cast<const uint8_t*>(frame_buffer);
    uint64_t hashes[batch];
    fnv1a_64_four(data, frame_bytes, hashes);
    write_held(hashes);
}
