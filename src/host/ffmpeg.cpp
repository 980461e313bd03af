// The ffmpeg program as the capture's encoder.  See ffmpeg.h.
#include "host/ffmpeg.h"

#include <fcntl.h>
#ifndef _WIN32  // the processes on Windows: encoder_process_win32.cpp
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "host/capture_format.h"
#include "host/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/video.h"

#ifndef _WIN32
extern char** environ;

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string ffmpeg_missing() { return "ffmpeg not found: install the Debian package ffmpeg"; }
#endif

bool encoder_takes_rgb(const capture_settings& settings, const capture_format& format) {
    return settings.lossless || format.animation;
}

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg,
                                          const capture_settings& settings,
                                          const capture_format& format,
                                          const std::string& output_path) {
    // The capture hands over finished frames at the size of the file: YUV
    // 4:2:0 for the video codecs (host/rgb_to_yuv.h), the same ffmpeg's
    // scaler would make, or RGB where the file keeps RGB (lossless, and the
    // animated pictures, which choose their own colours).  ffmpeg only encodes.
    const capture_size& size = settings.size;
    const bool rgb = encoder_takes_rgb(settings, format);
    const std::string extension = format.extension;
    const std::string video_size = std::to_string(size.width) + "x" + std::to_string(size.height);
    // Players that find no colour tags take pictures under 720 lines for
    // BT.601 and larger ones for BT.709: the capture converts by the same
    // rule and tags it, so every player shows the right colours.
    const bool hd = size.height >= 720;
    const std::string matrix_tag = hd ? "bt709" : "smpte170m";
    const std::string aspect = "setsar=" + std::to_string(size.pixel_aspect_width) + "/" +
                               std::to_string(size.pixel_aspect_height);
    // Both inputs are described in full, so ffmpeg need not read them to
    // find out what they hold: a probe reading one pipe before the other
    // would stall both processes (the big pictures fill their queue long
    // before a tenth of a second of sound is there).
    const std::vector<std::string> unprobed = {"-nofind_stream_info", "-probesize", "32",
                                               "-analyzeduration", "0", "-thread_queue_size",
                                               "64"};
    std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-nostdin",
                                     "-loglevel", "error",        "-y"};
    auto add = [&args](std::initializer_list<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
    };
    // ffmpeg queues up to this many frames read ahead of its encoder: a few
    // dozen small ones, but no more than about 24 MB of the big ones.
    const size_t frame_bytes = rgb ? size_t(size.width) * size.height * 4
                                   : size_t(size.width) * size.height * 3 / 2;
    const size_t read_ahead = std::clamp<size_t>((24u << 20) / frame_bytes, 2, 64);
    add({"-nofind_stream_info", "-probesize", "32", "-analyzeduration", "0",
         "-thread_queue_size", std::to_string(read_ahead)});
    add({"-f", "rawvideo", "-pixel_format", rgb ? "bgr0" : "yuv420p", "-video_size", video_size,
         "-framerate", std::to_string(settings.frame_rate), "-i", "pipe:3"});
    if (format.sound) {
        args.insert(args.end(), unprobed.begin(), unprobed.end());
        add({"-f", "s16le", "-ar", std::to_string(sound_mix_rate), "-ac", "2", "-i", "pipe:4",
             "-map", "0:v:0", "-map", "1:a:0"});
    } else {
        add({"-map", "0:v:0"});
    }
    // The frame rate of the file, which ffmpeg would otherwise guess (as 25)
    // for an input it has not probed; the frames' times are already on it.
    add({"-vf", aspect, "-r", std::to_string(settings.frame_rate)});

    const std::string crf = std::to_string(settings.x264_crf);
    if (extension == ".gif") {
        // The first of two passes: every frame kept exactly, so that the
        // palette can be made for the whole clip before the GIF is written
        // (gif_palette_arguments, gif_arguments).
        add({"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-f", "matroska"});
    } else if (extension == ".webp") {
        // Animated WebP takes RGB with alpha; it loops like a GIF.
        add({"-pix_fmt", "bgra", "-c:v", "libwebp_anim", "-loop", "0"});
        if (settings.lossless)
            add({"-lossless", "1"});
        else
            add({"-lossless", "0", "-quality", settings.small ? "75" : "90"});
        add({"-f", "webp"});
    } else if (settings.lossless) {
        // x264's lossless RGB mode: the picture decodes to exactly the RGB
        // it was given, several times faster than FFV1.
        add({"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0"});
    } else if (extension == ".webm") {
        // VP9 at constant quality; its real-time mode is the only one that
        // keeps up with the show on two cores, a slower one for "small".
        add({"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", settings.small ? "34" : "30", "-row-mt",
             "1", "-deadline", settings.small ? "good" : "realtime", "-cpu-used",
             settings.small ? "2" : "8"});
    } else {
        add({"-c:v", "libx264", "-preset", settings.x264_preset, "-crf", crf});
    }
    if (!rgb)
        add({"-colorspace", matrix_tag, "-color_primaries", "bt709", "-color_trc", "bt709",
             "-color_range", "tv"});
    if (format.sound) {
        if (extension == ".mp4")
            add({"-c:a", "aac", "-b:a", settings.audio_bitrate});
        else if (extension == ".webm")
            // Opus plays at 48 kHz only: resampled once, here, with SoX's resampler.
            add({"-c:a", "libopus", "-b:a", "192k", "-af", "aresample=48000:resampler=soxr"});
        else
            // In blocks of 1024 (23 ms) rather than FLAC's usual 105 ms: ffmpeg
            // takes the picture only as far as the sound has been encoded,
            // and the big pictures leave it little read-ahead.
            add({"-c:a", "flac", "-frame_size", "1024"});
    }
    if (extension == ".mp4") add({"-movflags", "+faststart"});
    if (extension != ".gif") add({"-f", format.muxer});
    // "file:" so that nothing in the name can be read as another protocol or
    // an option; the name itself is absolute.
    args.push_back("file:" + output_path);
    return args;
}

std::vector<std::string> gif_palette_arguments(const std::string& ffmpeg,
                                               const std::string& frames_path,
                                               const std::string& palette_path) {
    // One palette for the whole clip, from every pixel of every frame.
    // (The progress reports on standard error show the capture it is at work.)
    return {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-progress", "pipe:2", "-y",
            "-i", "file:" + frames_path, "-vf", "palettegen=stats_mode=full:max_colors=256",
            "-f", "image2", "-c:v", "png", "file:" + palette_path};
}

std::vector<std::string> gif_arguments(const std::string& ffmpeg, const std::string& frames_path,
                                       const std::string& palette_path,
                                       const std::string& output_path) {
    // No dithering: flat areas stay flat, each colour its nearest in the
    // palette.  Each frame lasts 2/100 s: 50 frames a second, as GIF counts.
    return {ffmpeg,
            "-hide_banner",
            "-nostdin",
            "-loglevel",
            "error",
            "-progress",
            "pipe:2",
            "-y",
            "-i",
            "file:" + frames_path,
            "-i",
            "file:" + palette_path,
            "-lavfi",
            "[0:v][1:v]paletteuse=dither=none:diff_mode=rectangle",
            "-loop",
            "0",
            "-f",
            "gif",
            "file:" + output_path};
}

#ifndef _WIN32
int high_fd(int fd) {
    if (fd < 0) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

int anonymous_log_file() {
    std::error_code error;
    std::string log_template =
        (std::filesystem::temp_directory_path(error) / "zaxamator-ffmpeg-XXXXXX").string();
    std::vector<char> log_name(log_template.begin(), log_template.end());
    log_name.push_back(0);
    int fd = high_fd(mkstemp(log_name.data()));
    if (fd >= 0) unlink(log_name.data());
    return fd;
}

int spawn_encoder(const std::vector<std::string>& args, int log_fd, int video_fd, int sound_fd,
                  pid_t& pid) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    posix_spawn_file_actions_adddup2(&actions, video_fd, 3);
    posix_spawn_file_actions_adddup2(&actions, sound_fd, 4);
    pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

namespace {

enum class wait_result { ended, lost, hung };

// Waits for the child to end; kills it when its progress mark stayed the
// same for stall_ms.
wait_result wait_bounded(pid_t child, int& status, int stall_ms,
                         const std::function<uint64_t()>& progress, int& wait_error) {
    using clock = std::chrono::steady_clock;
    uint64_t mark = progress();
    clock::time_point changed = clock::now();
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return wait_result::ended;
        if (done < 0 && errno != EINTR) {
            wait_error = errno;
            return wait_result::lost;
        }
        if (uint64_t now_mark = progress(); now_mark != mark) {
            mark = now_mark;
            changed = clock::now();
        } else if (clock::now() - changed > std::chrono::milliseconds(stall_ms)) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            return wait_result::hung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string wait_for_encoder(pid_t child, int stall_ms, const std::function<uint64_t()>& progress) {
    int status = 0, wait_error = 0;
    switch (wait_bounded(child, status, stall_ms, progress, wait_error)) {
    case wait_result::lost:
        return "lost track of ffmpeg: " + std::string(std::strerror(wait_error));
    case wait_result::hung: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g s", stall_ms / 1000.0);
        return "ffmpeg wrote nothing for " + std::string(seconds) +
               " after its input ended and was stopped";
    }
    case wait_result::ended:
        break;
    }
    if (WIFSIGNALED(status))
        return "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    return {};
}

#endif

std::string last_lines(int fd, int count) {
    std::string text;
    char block[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, block, sizeof block, at)) > 0; at += n)
        text.append(block, size_t(n));
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    std::string tail;
    for (size_t i = lines.size() > size_t(count) ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += "\n  " + lines[i];
    return tail;
}
