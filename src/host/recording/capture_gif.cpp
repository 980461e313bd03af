// Capture to video (capture.h): the GIF, made after the show in two passes over the frames the
// encoder kept.
#include <chrono>
#include <filesystem>

#include "host/files/output_file.h"
#include "host/files/partial_file_guard.h"
#include "host/platform.h"
#include "host/recording/capture_internal.h"
#include "viewer/file_names.h"
#include "host/recording/ffmpeg.h"

namespace fs = std::filesystem;
using namespace capture_detail;

namespace capture_detail {

// A GIF is made after the show, in two passes over every frame the encoder
// kept exactly (its palette, then the picture): a long one says so up
// front, with the space the kept frames and the GIF take beside it.
// Measured at 400p: the kept frames take 0.79 bytes a pixel over the whole
// show, 1.04 over its busiest stretches, the GIF 0.17 (larger sizes, the same
// flat blocks, take less): 1.25 in all is the most a clip needs.
void note_gif_passes(const capture_settings& settings, const fs::path& folder) {
    constexpr double long_gif_seconds = 30;
    if (!settings.progress || settings.expected_seconds < long_gif_seconds) return;
    const double frames = settings.expected_seconds * settings.frame_rate;
    const double gigabytes =
        frames * settings.size.width * settings.size.height * 1.25 / 1e9;
    char text[400];
    int length = std::snprintf(
        text, sizeof text,
        "capture: a GIF of %s (%.0f frames) is made after the show in two passes over every "
        "frame (its palette, then the picture), which take longer than the show; they need "
        "up to about %.1f GB free beside it",
        clock_text(settings.expected_seconds).c_str(), frames, gigabytes);
    std::error_code unknown;
    const fs::space_info space = fs::space(folder, unknown);
    if (!unknown && double(space.available) < gigabytes * 1e9 && length > 0 &&
        size_t(length) < sizeof text)
        std::snprintf(text + length, sizeof text - size_t(length), ", and %.1f GB are free there",
                      double(space.available) / 1e9);
    std::fprintf(stderr, "%s. A .webm or .webp of it is far smaller and quicker to make.\n", text);
}


}  // namespace capture_detail

// How far a GIF pass has read the kept frames, where the system says.
void video_capture::show_pass_progress() {
    if (!settings.progress || child == 0) return;
    auto now = std::chrono::steady_clock::now();
    bool terminal = standard_error_is_terminal();
    auto every = terminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    if (now - last_progress < every) return;
    last_progress = now;
    uint64_t read = 0;
    std::error_code unknown;
    const uintmax_t size = fs::file_size(file_path(gif_frames), unknown);
    if (unknown || size == 0 || !encoder_read_position(child, gif_frames, read)) return;
    const int percent = int(std::min<uint64_t>(read * 100 / size, 99));
    double wall = std::chrono::duration<double>(now - wall_start).count();
    std::fprintf(stderr, "%scapture: GIF pass %d of 2: %3d%%  %s elapsed%s", terminal ? "\r" : "",
                 gif_pass, percent, clock_text(wall).c_str(), terminal ? "\x1b[K" : "\n");
    std::fflush(stderr);
    progress_shown = terminal;
}


// The GIF's second and third steps: the palette made from the frames the
// encoder kept exactly, then the GIF written with it under the temporary
// name.  Empty string, or what failed.
std::string video_capture::make_gif() {
    std::string ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) return ffmpeg_missing();
    // Beside the temporary file, guarded as it is.
    const std::string frames = partial_path + ".frames", palette = partial_path + ".palette";
    guard_partial_file(frames);
    guard_partial_file(palette);
    std::error_code renamed;
    fs::rename(file_path(partial_path), file_path(frames), renamed);
    if (renamed) {
        unguard_partial_file(frames);
        unguard_partial_file(palette);
        return "cannot rename the frames: " + renamed.message();
    }
    std::string failure;
    gif_frames = frames;
    gif_pass = 0;
    for (const std::vector<std::string>& step :
         {gif_palette_arguments(ffmpeg, frames, palette),
          gif_arguments(ffmpeg, frames, palette, partial_path)}) {
        ++gif_pass;
        if (settings.progress)
            std::fprintf(stderr, "capture: GIF pass %d of 2 (%s) over %lld frames\n", gif_pass,
                         gif_pass == 1 ? "the palette" : "the picture", (long long)frames_sent);
        last_progress = std::chrono::steady_clock::now();
        log_fd = anonymous_log_file();
        int none[2] = {-1, -1};
        if (log_fd < 0 || make_encoder_pipe(none) != 0) {
            failure = "cannot start ffmpeg: " + errno_text(errno);
            break;
        }
        for (int& fd : none) fd = high_fd(fd);
        // The steps read files: their descriptors 3 and 4 see an end at once.
        close_descriptor(none[1]);
        pid_t pid = 0;
        int spawn_error = spawn_encoder(step, log_fd, none[0], none[0], pid);
        close_descriptor(none[0]);
        if (spawn_error != 0) {
            failure = "cannot start " + ffmpeg + ": " + errno_text(spawn_error);
            break;
        }
        child = pid;
        guard_partial_file(partial_path, pid);
        std::string log_tail;
        failure = collect_child(log_tail);
        end_progress_line();
        if (!failure.empty()) {
            failure += log_tail;
            break;
        }
    }
    gif_pass = 0;
    if (log_fd >= 0) {
        close_descriptor(log_fd);
        log_fd = -1;
    }
    remove_file(frames);
    remove_file(palette);
    unguard_partial_file(frames);
    unguard_partial_file(palette);
    return failure;
}

