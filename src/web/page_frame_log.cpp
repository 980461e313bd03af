// The frame log on the page: the native log's lines, hashed as it hashes
// them (FNV-1a 64 over the frame buffer's bytes, four frames side by side
// with fnv1a_64_batch of viewer/frame_log_format),
// but on the page's one thread, where the native log's hashing threads cannot
// run.
#include <cerrno>
#include <cstring>

#include "viewer/frame_log_format.h"
#include "pc/host/video.h"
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
        write_frame_log_line(file_, held_[i].platform_tick, held_[i].show_tick, hashes[i]);
    held_count_ = 0;
}

void page_frame_log::flush() {
    if (!file_) return;
    uint64_t hashes[batch];
    const void* frames[batch];
    for (size_t i = 0; i < held_count_; ++i) frames[i] = held_[i].pixels.data();
    if (held_count_ > 0) fnv1a_64_batch(frames, held_count_, screen_bytes, hashes);
    write_held(hashes);
}

void page_frame_log::close() {
    flush();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    for (held_frame& held : held_) held.pixels = {};
}

// Three frames are copied and held; the fourth is hashed with them where it
// is, in the program's memory.
void page_frame_log::frame(const presented_frame& frame) {
    if (!file_ || !frame.drawn) return;
    held_frame& held = held_[held_count_++];
    held.platform_tick = frame.platform_tick;
    held.show_tick = frame.show_tick;
    if (held_count_ < batch) {
        std::memcpy(held.pixels.data(), frame.drawn, screen_bytes);
        return;
    }
    static_assert(batch == fnv1a_batch);
    const void* frames[batch];
    for (size_t i = 0; i + 1 < batch; ++i) frames[i] = held_[i].pixels.data();
    frames[batch - 1] = frame.drawn;
    uint64_t hashes[batch];
    fnv1a_64_batch(frames, batch, screen_bytes, hashes);
    write_held(hashes);
}
