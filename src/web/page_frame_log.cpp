// The frame log on the page: the native log's lines, hashed as it hashes
// them (FNV-1a 64 over the frame buffer's bytes, four frames side by side
// with fnv1a_64_batch of host/frame_log),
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
    const void* frames[batch];
    for (size_t i = 0; i < held_count_; ++i) frames[i] = held_[i].pixels.data();
    if (held_count_ > 0) fnv1a_64_batch(frames, held_count_, frame_bytes, hashes);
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
    static_assert(batch == fnv1a_batch);
    const void* frames[batch];
    for (size_t i = 0; i + 1 < batch; ++i) frames[i] = held_[i].pixels.data();
    frames[batch - 1] = frame_buffer;
    uint64_t hashes[batch];
    fnv1a_64_batch(frames, batch, frame_bytes, hashes);
    write_held(hashes);
}
