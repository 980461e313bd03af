// The frame log on the page: the native log's lines, hashed as it hashes
// them (fnv1a_64 of host/frame_log), but on the page's one thread, where the
// native log's hashing threads cannot run.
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
    return {};
}

void page_frame_log::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void page_frame_log::frame(const uint32_t*) {
    if (!file_ || !frame_buffer) return;
    uint64_t hash = fnv1a_64(frame_buffer, screen_pixels * sizeof(uint32_t));
    std::fprintf(file_, "%" PRId64 " %" PRId32 " %016" PRIx64 "\n", platform_ticks(),
                 tick_count.load(), hash);
}
