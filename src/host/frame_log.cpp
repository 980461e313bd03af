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
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return path + ": " + std::strerror(errno);
    return {};
}

void frame_log::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void frame_log::frame(const uint32_t*) {
    if (!file_ || !frame_buffer) return;
    uint64_t hash = fnv1a_64(frame_buffer, frame_bytes);
    std::fprintf(file_, "%" PRId64 " %" PRId32 " %016" PRIx64 "\n", platform_ticks(),
                 tick_count.load(), hash);
}
