// Capture to video (capture.h): what it says while the show runs and when it is done.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "host/files/output_file.h"
#include "host/platform.h"
#include "host/recording/capture_internal.h"
#include "viewer/file_names.h"

namespace fs = std::filesystem;
using namespace capture_detail;

void video_capture::show_progress(int64_t time_ns, bool force) {
    if (!settings.progress) return;
    auto now = std::chrono::steady_clock::now();
    bool terminal = standard_error_is_terminal();
    auto every = terminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    if (!force && now - last_progress < every) return;
    last_progress = now;
    double show_seconds = double(time_ns) / ns_per_second;
    double wall_seconds = std::chrono::duration<double>(now - wall_start).count();
    double speed = wall_seconds > 0 ? show_seconds / wall_seconds : 0.0;
    int percent = int(100 * show_seconds / settings.expected_seconds);
    percent = std::clamp(percent, 0, force ? 100 : 99);
    double left = speed > 0 ? std::max(0.0, settings.expected_seconds - show_seconds) / speed : 0;
    std::fprintf(stderr, "%scapture: %3d%%  %s of ~%s  %.1fx real time  %s elapsed  %s left%s",
                 terminal ? "\r" : "", percent, clock_text(show_seconds).c_str(),
                 clock_text(settings.expected_seconds).c_str(), speed,
                 clock_text(wall_seconds).c_str(), clock_text(force ? 0 : left).c_str(),
                 terminal ? "\x1b[K" : "\n");
    std::fflush(stderr);
    progress_shown = terminal;
}

void video_capture::end_progress_line() {
    if (progress_shown) std::fputc('\n', stderr);
    progress_shown = false;
}


// A clip of a minute or less is made to be posted: one over the 8 MB a chat
// takes whole gets a line naming the quality that fits (--quiet leaves out
// the progress, not this).
void video_capture::say_if_too_big_to_post(double seconds) const {
    std::error_code no_size;
    const uintmax_t bytes = fs::file_size(file_path(final_path), no_size);
    if (settings.share || no_size || seconds > 60 || bytes <= chat_file_bytes) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "capture: %.1f MB is over the 8 MB many chats take; --capture-quality share "
                  "makes a file of this clip that fits\n",
                  double(bytes) / 1e6);
    std::fputs(line, stderr);
}

