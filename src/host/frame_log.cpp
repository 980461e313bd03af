// The frame log: see frame_log.h.
#include "host/frame_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "control/tick_clock.h"
#include "display/display.h"
#include "pc/host/clock.h"

uint64_t fnv1a_64(const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

std::string frame_log::open(const std::string& path) {
    close();
    path_ = path;
    write_error_ = 0;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return path + ": " + std::strerror(errno);
    return {};
}

// A full disk or a file that takes no writes shows up at a write, at the
// flush of the last buffer or at the close: the first error is kept.
std::string frame_log::close() {
    if (!file_) return {};
    if (std::fclose(file_) != 0 && write_error_ == 0) write_error_ = errno;
    file_ = nullptr;
    if (write_error_ == 0) return {};
    return "cannot write the frame log " + path_ + ": " + std::strerror(write_error_);
}

void frame_log::frame(const uint32_t*) {
    if (!file_ || !frame_buffer || write_error_ != 0) return;
    uint64_t hash = fnv1a_64(frame_buffer, frame_bytes);
    if (std::fprintf(file_, "%" PRId64 " %" PRId32 " %016" PRIx64 "\n", platform_ticks(),
                     tick_count.load(), hash) < 0)
        write_error_ = errno != 0 ? errno : EIO;
}
