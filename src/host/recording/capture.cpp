// Capture to video: see capture.h.
//
// One file, over 400 lines: it is one capture's life over one object's
// state, from open (the encoder child and its pipes) through the frames and
// sound fed to it and the progress line to finish (the GIF pass, the
// partial file put in place or removed).
#include "host/recording/capture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;

std::string errno_text(int error) { return std::strerror(error); }

std::string clock_text(double seconds) {
    int s = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

int stall_ms(const capture_settings& settings) { return int(settings.stall_seconds * 1000); }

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

}  // namespace

double encoder_stall_seconds() {
    const char* text = std::getenv("ZAX_ENCODER_TIMEOUT");
    if (text && *text) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        if (*end == 0 && seconds >= 0.1 && seconds <= 3600) return seconds;
    }
    return 30.0;
}

capture_settings capture_settings_for(const std::string& quality, const std::string& size,
                                      picture_look look) {
    capture_settings settings;
    parse_capture_size(size, settings.size);  // checked with the options: 400p if not
    settings.look = look;
    settings.lossless = quality == "lossless";
    settings.small = quality == "small";
    // Measured on a stretch of the show: medium at CRF 18 gives 60 % of
    // ultrafast's file, at CRF 20 45 %, with no loss one can see in the
    // show's flat colours and sharp blocks.
    if (quality == "small") {
        settings.x264_preset = "medium";
        settings.x264_crf = 20;
    }
    // For sharing: the bitrate is capped (ffmpeg_arguments), and a capped
    // bitrate goes further with x264's stronger tools than ultrafast's.
    if (quality == "share") {
        settings.share = true;
        settings.x264_preset = "veryfast";
        settings.x264_crf = 20;
        settings.audio_bitrate = share_audio_bitrate;
    }
    return settings;
}

void draw_crt_frame(crt_look& crt, const uint32_t* screen, const capture_size& size,
                    uint32_t* frame) {
    const size_t width = size_t(size.width);
    const int bottom = size.picture_y + size.picture_height;
    std::fill(frame, frame + width * size_t(size.picture_y), 0u);
    std::fill(frame + width * size_t(bottom), frame + width * size_t(size.height), 0u);
    for (int y = size.picture_y; y < bottom; ++y) {
        uint32_t* row = frame + width * size_t(y);
        std::fill(row, row + size.picture_x, 0u);
        std::fill(row + size.picture_x + size.picture_width, row + width, 0u);
    }
    crt.draw(screen, size.picture_width, size.picture_height,
             frame + width * size_t(size.picture_y) + size_t(size.picture_x), width,
             crt_vector_level());
}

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
    encoder_frame.reset();
    frames_sent = 0;
    samples_sent = 0;
    pending_sound.clear();
    audio_face.written = 0;
    in_show = progress_shown = false;
    wall_start = last_progress = std::chrono::steady_clock::now();
    return {};
}

void video_capture::picture_part::frame(const presented_frame& frame) {
    owner->add_frame(frame.screen(), show_output_ns());
}

void video_capture::audio_part::write(const int16_t* frames, int count) {
    owner->add_sound(frames, count, show_output_ns());
    written += count;
}

void video_capture::mode_set(int mode) {
    // The adapter has scanned the new mode out (black for text mode).
    add_frame(video_screen(), show_output_ns());
    bool graphics = video_mode_is_graphics(mode);
    if (in_show && !graphics) end_progress_line();  // the show's closing lines follow
    in_show = graphics;
}

// Queues every video frame due before time_ns: they show the screen as it
// was until then.
void video_capture::emit_frames_before(int64_t time_ns) {
    while (frames_sent * ns_per_second < time_ns * settings.frame_rate) {
        video_pipe->push(frame_for_encoder());
        ++frames_sent;
    }
    stop_if_stalled();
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

size_t video_capture::encoder_frame_bytes() const {
    const capture_size& size = settings.size;
    if (format && encoder_takes_rgb(settings, *format)) return size_t(size.width) * size.height * 4;
    return i420_bytes(size.width, size.height);
}

// A buffer for a frame: one the pipe writer has finished with, or a new one.
pipe_buffer video_capture::spare_buffer(size_t bytes) {
    for (pipe_buffer& buffer : buffers)
        if (buffer.use_count() == 1 && buffer->size() == bytes) return buffer;
    buffers.push_back(std::make_shared<std::vector<uint8_t>>(bytes));
    return buffers.back();
}

// The screen as ffmpeg reads it: scaled to the file's size and converted
// here once per picture, however many video frames show it (see
// ffmpeg_arguments).
pipe_buffer video_capture::frame_for_encoder() {
    if (encoder_frame) return encoder_frame;
    const capture_size& size = settings.size;
    const auto* pixels = reinterpret_cast<const uint32_t*>(screen->data());
    encoder_frame = spare_buffer(encoder_frame_bytes());
    if (settings.picture_maker) {
        if (encoder_takes_rgb(settings, *format)) {
            settings.picture_maker(pixels, reinterpret_cast<uint32_t*>(encoder_frame->data()));
        } else {
            made_picture.resize(size_t(size.width) * size.height);
            settings.picture_maker(pixels, made_picture.data());
            rgb_to_i420(made_picture.data(), size.width, size.height,
                        matrix_for_height(size.height), encoder_frame->data());
        }
    } else if (encoder_takes_rgb(settings, *format))
        scaler->scale(pixels, reinterpret_cast<uint32_t*>(encoder_frame->data()));
    else if (!scaler)
        double_to_i420(pixels, encoder_frame->data());
    else
        scaler->scale_to_i420(pixels, matrix_for_height(size.height), encoder_frame->data());
    return encoder_frame;
}

void video_capture::add_frame(const uint32_t* pixels, int64_t time_ns) {
    if (!is_open()) return;
    // Until the music plays the kit hands out no sound, but ffmpeg reads
    // both inputs in step: give it silence up to the picture's time, before
    // the picture, whose queue may be full: at once, as ffmpeg reads some
    // of both inputs (a tenth of a second of sound) before it starts.
    int64_t silent_until = time_ns * sound_mix_rate / ns_per_second;
    if (silent_until > sound_frames()) {
        pending_sound.resize(size_t(silent_until - samples_sent) * 2, 0);
        // A fade-out at the cut needs the music's last fade_frames held
        // too, behind the silence of a tick or two not mixed yet.
        const int64_t gap = std::min<int64_t>(silent_until - music_end, sound_mix_rate / 10);
        flush_sound(settings.fade_out ? size_t(gap + fade_frames) : 0);
    }
    emit_frames_before(time_ns);
    // A buffer already queued belongs to the writer until it is written.
    if (screen.use_count() > 1) screen = std::make_shared<std::vector<uint8_t>>(screen_bytes);
    // 0x00RRGGBB words in memory are the bytes B, G, R, 0: ffmpeg's bgr0.
    std::memcpy(screen->data(), pixels, screen_bytes);
    encoder_frame.reset();
    if (in_show) show_progress(time_ns, false);
}

void video_capture::add_sound(const int16_t* frames, int count, int64_t time_ns) {
    if (!is_open() || count <= 0) return;
    // The kit hands out the slice of time that ends now; sound before the
    // music started is silence.
    int64_t first = time_ns * sound_mix_rate / ns_per_second - count;
    int64_t have = sound_frames();
    if (first > have) pending_sound.resize(pending_sound.size() + size_t(first - have) * 2, 0);
    pending_sound.insert(pending_sound.end(), frames, frames + size_t(count) * 2);
    music_end = sound_frames();
    // The newest slice stays pending, so finish() can cut the sound at the
    // show's end exactly (and the fade's length before it, to fade out to
    // there); the older ones go now: ffmpeg takes the picture only as far
    // as it has the sound, and a big picture's queue is short.
    flush_sound(size_t(count) + (settings.fade_out ? fade_frames : 0));
}

namespace {

// The gain of the fade at `frames` from the cut, of `length`: a half
// cosine, smooth at both ends, in Q15.
int32_t fade_gain(int64_t frames, int length) {
    if (frames >= length) return 1 << 15;
    const double x = (double(frames) + 0.5) / length;
    return int32_t(std::lround((1 << 15) * 0.5 * (1 - std::cos(x * 3.14159265358979))));
}

void apply_gain(int16_t* pair, int32_t gain) {
    for (int c = 0; c < 2; ++c) pair[c] = int16_t((int32_t(pair[c]) * gain) >> 15);
}

}  // namespace

// Sends all the pending sound but its last keep_frames, faded in where it
// is the recording's first.
void video_capture::flush_sound(size_t keep_frames) {
    const size_t frames = pending_sound.size() / 2;
    if (frames <= keep_frames) return;
    const size_t send = frames - keep_frames;
    if (settings.fade_in)
        for (int64_t s = samples_sent; s < fade_frames && s < samples_sent + int64_t(send); ++s)
            apply_gain(&pending_sound[size_t(s - samples_sent) * 2], fade_gain(s, fade_frames));
    // An animated picture has no sound: its time is counted, nothing sent.
    if (format->sound) {
        auto block = std::make_shared<std::vector<uint8_t>>(send * 4);
        std::memcpy(block->data(), pending_sound.data(), block->size());  // s16le, stereo
        sound_pipe->push(std::move(block));
    }
    samples_sent += int64_t(send);
    pending_sound.erase(pending_sound.begin(), pending_sound.begin() + std::ptrdiff_t(send * 2));
    if (format->sound) stop_if_stalled();
}

// The music at the end of the pending sound faded out to silence at its
// last frame: the silence after it (the time the kit had not mixed) stays.
void video_capture::fade_out_pending() {
    const int64_t frames =
        std::clamp<int64_t>(music_end - samples_sent, 0, int64_t(pending_sound.size() / 2));
    for (int64_t i = 0; i < frames && i < fade_frames; ++i)
        apply_gain(&pending_sound[size_t(frames - 1 - i) * 2], fade_gain(i, fade_frames));
}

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

void video_capture::end_progress_line() {
    if (progress_shown) std::fputc('\n', stderr);
    progress_shown = false;
}

std::string video_capture::finish(bool show_completed) {
    return finish(show_completed, show_output_ns());
}

std::string video_capture::finish(bool show_completed, int64_t end_ns) {
    if (!is_open()) return {};
    if (!show_completed) {
        end_progress_line();
        std::string name = file_name_text(file_path(final_path).filename());
        abandon();
        return "the show did not run to its end: no video written to " + name;
    }
    // Sound cut or filled to the end of the show, then the picture up to it.
    int64_t sound_end = end_ns * sound_mix_rate / ns_per_second;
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
