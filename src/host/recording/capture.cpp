// Capture to video: see capture.h.  Here a capture's life: open (the
// encoder child and its pipes) and finish (the partial file put in place or
// removed).  Beside it: the frames and sound fed to the encoder
// (capture_feed.cpp), the clip's own time at the viewer's speed
// (clip_timeline.*), the progress lines (capture_progress.cpp), the GIF's
// passes (capture_gif.cpp) and the settings (capture_settings.cpp).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/recording/capture_internal.h"
#include "host/recording/ffmpeg.h"
#include "viewer/file_names.h"
#include "host/files/output_file.h"
#include "host/files/partial_file_guard.h"
#include "host/platform.h"
#include "host/recording/pipe_writer.h"
#include "host/recording/rgb_to_yuv.h"
#include "host/recording/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "player/show_clock.h"
#include "pc/host/video.h"
#include "pc/video.h"

namespace fs = std::filesystem;
using namespace capture_detail;

video_capture::video_capture(capture_settings s) : settings(s) {}

video_capture::~video_capture() { abandon(); }

namespace {

// The temporary file a capture claims at its start: removed, and no longer
// guarded, on every way out of open() that does not keep it.
class partial_file_claim {
  public:
    explicit partial_file_claim(const std::string& path) : path_(path) { guard_partial_file(path_); }
    partial_file_claim(const partial_file_claim&) = delete;
    partial_file_claim& operator=(const partial_file_claim&) = delete;
    ~partial_file_claim() {
        if (kept_) return;
        remove_file(path_);
        unguard_partial_file(path_);
    }
    void keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace

// The settings that follow from the file's kind; empty, or why it cannot be.
std::string video_capture::choose_settings(const std::string& path) {
    format = capture_format_for(path);
    if (!format)
        return "cannot capture to " + path + ": the file name must end in " + capture_extensions();
    if (settings.lossless && !format->lossless)
        return "--capture-quality lossless writes Matroska (.mkv) or WebP (.webp)";
    if (std::string why = check_capture_look(settings.look, settings.size); !why.empty())
        return why;
    settings.frame_rate = !format->animation ? 60 : settings.share ? 20 : 50;
    if (settings.look == picture_look::crt && !settings.picture_maker) {
        auto crt = std::make_shared<crt_look>();  // its tables, made once for the size
        const capture_size size = settings.size;
        settings.picture_maker = [crt, size](const uint32_t* shown, uint32_t* picture) {
            draw_crt_frame(*crt, shown, size, picture);
        };
    }
    if (!settings.picture_maker &&
        (!settings.size.doubled() || encoder_takes_rgb(settings, *format)))
        scaler = std::make_unique<sharp_scaler>(settings.size);
    buffers.clear();
    return {};
}

// The file the recording goes to, and the temporary beside it that ffmpeg
// writes (partial_path); empty, or why it cannot be written.
std::string video_capture::claim_file(const std::string& path) {
    // A link is written through to its target and stays a link.  A pipe or
    // a device cannot take the video: ffmpeg goes back over its file (an
    // MP4's index, a GIF's palette pass), and a stream can only be written on.
    output_target resolved;
    if (std::string why = find_output_target(path, resolved); !why.empty())
        return "cannot write " + path + ": " + why;
    if (resolved.stream)
        return "cannot write " + path + ": a recording is written to a file, and this is a "
               "pipe or a device";
    fs::path target = file_path(resolved.file);
    std::error_code error;
    fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, error))
        return "cannot write " + path + ": no folder " + file_name_text(folder);

    // The temporary file is made here, a new file of this run's own, so a
    // path that cannot be written fails now, before the show; ffmpeg then
    // writes it.
    std::string partial;
    int probe = create_beside(file_name_text(target), partial);
    if (probe < 0) return "cannot write " + path + ": " + errno_text(errno);
    close_descriptor(probe);
    final_path = file_name_text(target);
    partial_path = partial;
    if (std::string(format->extension) == ".gif") note_gif_passes(settings, folder);
    return {};
}

// ffmpeg started on its two pipes, their writing ends in `video_fd` and
// `sound_fd` (-1 until then), its process in `pid`; empty, or why not.
std::string video_capture::start_encoder(const std::string& ffmpeg, int& video_fd, int& sound_fd,
                                         pid_t& pid) {
    // ffmpeg's own messages go to a log; its last lines explain a failure.
    log_fd = anonymous_log_file();
    if (log_fd < 0) return "cannot make a log file for ffmpeg: " + errno_text(errno);

    int video_fds[2] = {-1, -1}, sound_fds[2] = {-1, -1};
    if (make_encoder_pipe(video_fds) != 0 || make_encoder_pipe(sound_fds) != 0) {
        std::string why = errno_text(errno);
        for (int fd : {video_fds[0], video_fds[1], log_fd})
            close_descriptor(fd);
        log_fd = -1;
        return "cannot make pipes for ffmpeg: " + why;
    }
    for (int* fd : {&video_fds[0], &video_fds[1], &sound_fds[0], &sound_fds[1]}) *fd = high_fd(*fd);

    int spawn_error = spawn_encoder(ffmpeg_arguments(ffmpeg, settings, *format, partial_path),
                                    log_fd, video_fds[0], sound_fds[0], pid);
    close_descriptor(video_fds[0]);
    close_descriptor(sound_fds[0]);
    if (spawn_error != 0) {
        close_descriptor(video_fds[1]);
        close_descriptor(sound_fds[1]);
        close_descriptor(log_fd);
        log_fd = -1;
        return "cannot start " + ffmpeg + ": " + errno_text(spawn_error);
    }
    video_fd = video_fds[1];
    sound_fd = sound_fds[1];
    return {};
}

// The two writers that feed ffmpeg's pipes; empty, or why not (then the
// encoder is stopped and collected, and no descriptor is left open).
std::string video_capture::start_writers(int video_fd, int sound_fd, pid_t pid) {
    // Bounded queues: a few dozen frames, and sound for many seconds, so the
    // sound can run well ahead of what ffmpeg has read of the picture.  The
    // capture is open only once both writers stand; a writer that cannot
    // start (no thread to be had) leaves nothing running and no descriptor open.
    try {
        // (At least three of the big pictures.)
        video_pipe = std::make_unique<pipe_writer>(
            video_fd, std::max<size_t>(48 * screen_bytes, 3 * encoder_frame_bytes()),
            stall_ms(settings));
        video_fd = -1;  // the writer's now
        sound_pipe = std::make_unique<pipe_writer>(sound_fd, size_t(sound_mix_rate) * 4 * 30,
                                                   stall_ms(settings));
        sound_fd = -1;
    } catch (const std::exception& failure) {
        for (int fd : {video_fd, sound_fd})
            close_descriptor(fd);
        video_pipe.reset();
        sound_pipe.reset();
        stop_encoder(pid);
        child = pid;
        std::string ignored;
        collect_child(ignored);
        return std::string("cannot start the capture: ") + failure.what();
    }
    return {};
}

std::string video_capture::open(const std::string& path) {
    if (is_open()) return "a capture is already running";
    if (std::string why = choose_settings(path); !why.empty()) return why;
    std::string ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) return ffmpeg_missing();
    if (std::string why = claim_file(path); !why.empty()) return why;
    partial_file_claim claim(partial_path);
    int video_fd = -1, sound_fd = -1;
    pid_t pid = 0;
    if (std::string why = start_encoder(ffmpeg, video_fd, sound_fd, pid); !why.empty()) return why;
    guard_partial_file(partial_path, pid);
    if (std::string why = start_writers(video_fd, sound_fd, pid); !why.empty()) return why;
    claim.keep();
    child = pid;
    encoder_stalled = false;

    screen = std::make_shared<std::vector<uint8_t>>(screen_bytes, 0);  // text mode: black
    later_screens.clear();
    encoder_frame.reset();
    timeline = std::make_unique<clip_timeline>(sound_mix_rate, int(show_ticks_per_second));
    sound_set_listener(&sound_face);
    frames_sent = 0;
    samples_sent = 0;
    pending_sound.clear();
    audio_face.written = 0;
    in_show = progress_shown = false;
    wall_start = last_progress = std::chrono::steady_clock::now();
    return {};
}

// A pipe that took nothing for the limit: ffmpeg has hung.  Stopping it now
// lets the other pipe fail at once instead of waiting out its own limit;
// the show then runs on without encoding and finish() reports the failure.
void video_capture::stop_if_stalled() {
    if (encoder_stalled || child == 0) return;
    if (video_pipe->error() != ETIMEDOUT && sound_pipe->error() != ETIMEDOUT) return;
    encoder_stalled = true;
    stop_encoder(child);
}

std::string video_capture::finish(bool show_completed, int64_t end_ns) {
    if (!is_open()) return {};
    sound_set_listener(nullptr);
    if (!show_completed) {
        end_progress_line();
        std::string name = file_name_text(file_path(final_path).filename());
        abandon();
        return "the show did not run to its end: no video written to " + name;
    }
    // Sound cut or filled to the end of the show, then the picture up to it.
    // To the nearest sample: a clip's end falls on a tick, a whole number of
    // samples, give or take a nanosecond of rounding either way.
    int64_t sound_end = (end_ns * sound_mix_rate + ns_per_second / 2) / ns_per_second;
    int64_t excess = sound_frames() - sound_end;
    if (excess > 0)
        pending_sound.resize(pending_sound.size() -
                             size_t(std::min<int64_t>(excess, int64_t(pending_sound.size() / 2))) *
                                 2);
    else
        pending_sound.resize(pending_sound.size() + size_t(-excess) * 2, 0);
    if (settings.fade_out) fade_out_pending();
    flush_sound();
    emit_frames_before(end_ns);
    if (in_show) show_progress(end_ns, true);
    end_progress_line();

    video_pipe->close();
    sound_pipe->close();
    stop_if_stalled();
    int write_error = video_pipe->error() ? video_pipe->error() : sound_pipe->error();
    std::string log_tail;
    std::string failure = collect_child(log_tail);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", settings.stall_seconds);
    if (encoder_stalled)
        failure = "ffmpeg took no input for " + std::string(seconds) + " and was stopped";
    else if (failure.empty() && write_error)
        failure = "ffmpeg stopped reading: " + errno_text(write_error);
    std::string name = file_name_text(file_path(final_path).filename());
    if (failure.empty() && format->animation && std::string(format->extension) == ".gif")
        failure = make_gif();
    // An encoder that ended well and wrote nothing has failed all the same.
    std::error_code unknown_size;
    if (failure.empty() && fs::file_size(file_path(partial_path), unknown_size) == 0 &&
        !unknown_size)
        failure = "ffmpeg wrote an empty file";
    if (failure.empty())
        if (std::string why = move_into_place(partial_path, final_path); !why.empty())
            failure = "cannot rename the video to " + name + ": " + why;
    if (!failure.empty()) {
        remove_file(partial_path);
        unguard_partial_file(partial_path);
        return "capture failed, no video written to " + name + ": " + failure + log_tail;
    }
    unguard_partial_file(partial_path);
    if (settings.progress) {
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        double length = double(end_ns) / ns_per_second;
        std::error_code no_size;
        double megabytes = double(fs::file_size(file_path(final_path), no_size)) / 1e6;
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      ": %.1f MB, %s (%lld frames at %d a second) in %.1f s, %.1fx real time\n",
                      megabytes, clock_text(length).c_str(), (long long)frames_sent,
                      settings.frame_rate, wall, wall > 0 ? length / wall : 0.0);
        print_utf8(stderr, "capture: wrote " + final_path + figures);
    }
    say_if_too_big_to_post(double(end_ns) / ns_per_second);
    return {};
}

// Waits for ffmpeg.  Empty string if it succeeded, else how it ended, with
// the last lines it wrote in log_tail.
std::string video_capture::collect_child(std::string& log_tail) {
    std::string failure = wait_for_encoder(child, stall_ms(settings), [this] {
        if (gif_pass != 0) show_pass_progress();
        return output_progress();
    });
    child = 0;
    forget_guarded_child(partial_path);  // the number may be given to another process now
    if (!failure.empty()) log_tail = last_lines(log_fd, 8);
    close_descriptor(log_fd);
    log_fd = -1;
    return failure;
}

// A mark that changes whenever ffmpeg writes its file or its messages (a
// hash: unsigned, wrapping).
uint64_t video_capture::output_progress() const {
    uint64_t mark = 0;
    std::error_code size_error, time_error;
    uintmax_t size = fs::file_size(file_path(partial_path), size_error);
    // As finely as the system says.
    auto written = fs::last_write_time(file_path(partial_path), time_error);
    if (!size_error && !time_error)
        mark = uint64_t(size) * 1'000'003u + uint64_t(written.time_since_epoch().count());
    if (int64_t log_size = descriptor_file_size(log_fd); log_size >= 0)
        mark = mark * 31u + uint64_t(log_size);
    // An encoder that thinks is at work too, though it writes only at the end
    // (the GIF's palette is made from the whole clip): its processor time.
    if (uint64_t cpu = 0; child != 0 && encoder_processor_time(child, cpu)) mark = mark * 31u + cpu;
    return mark;
}

// Stops everything without keeping a file.
void video_capture::abandon() {
    if (!is_open()) return;
    sound_set_listener(nullptr);
    for (pipe_writer* pipe : {video_pipe.get(), sound_pipe.get()})
        if (pipe) pipe->drop();
    stop_encoder(child);  // the file is thrown away: no need for an orderly end
    for (pipe_writer* pipe : {video_pipe.get(), sound_pipe.get()})
        if (pipe) pipe->close();
    std::string ignored;
    collect_child(ignored);
    remove_file(partial_path);
    unguard_partial_file(partial_path);
}
