// The ffmpeg program as the capture's encoder.  See ffmpeg.h.
#include "host/ffmpeg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "host/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/video.h"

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

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg,
                                          const capture_settings& settings,
                                          const std::string& container,
                                          const std::string& output_path) {
    // At twice the screen's size the capture hands over finished YUV 4:2:0
    // frames (host/yuv_convert.h), the same ffmpeg's scaler would make:
    // nothing is left for ffmpeg to do before the encoder.
    const bool converted = settings.width == doubled_width && settings.height == doubled_height;
    const std::string size =
        converted ? std::to_string(doubled_width) + "x" + std::to_string(doubled_height)
                  : std::to_string(screen_width) + "x" + std::to_string(screen_height);
    const std::string rate = std::to_string(settings.frame_rate);
    // Nearest neighbour keeps every pixel a sharp block.  Players that find
    // no colour tags take pictures under 720 lines for BT.601 and larger
    // ones for BT.709: convert by the same rule and tag it, so every player
    // shows the right colours.
    const bool hd = settings.height >= 720;
    const std::string matrix = hd ? "bt709" : "bt601";
    const std::string matrix_tag = hd ? "bt709" : "smpte170m";
    const std::string aspect = "setsar=" + std::to_string(settings.pixel_aspect_width) + "/" +
                               std::to_string(settings.pixel_aspect_height);
    const std::string filter = converted ? aspect
                                         : "scale=" + std::to_string(settings.width) + ":" +
                                               std::to_string(settings.height) +
                                               ":flags=neighbor:out_color_matrix=" + matrix +
                                               ":out_range=tv," + aspect + ",format=yuv420p";
    // Both inputs are described in full, so ffmpeg need not read ahead to
    // probe them: a probe reading seconds of one pipe before the other would
    // stall both processes.
    const std::vector<std::string> unprobed = {"-probesize",         "32", "-analyzeduration", "0",
                                               "-thread_queue_size", "64"};
    std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-nostdin",
                                     "-loglevel", "error",        "-y"};
    args.insert(args.end(), unprobed.begin(), unprobed.end());
    const std::vector<std::string> video_input = {"-f",
                                                  "rawvideo",
                                                  "-pixel_format",
                                                  converted ? "yuv420p" : "bgr0",
                                                  "-video_size",
                                                  size,
                                                  "-framerate",
                                                  rate,
                                                  "-i",
                                                  "pipe:3"};
    args.insert(args.end(), video_input.begin(), video_input.end());
    args.insert(args.end(), unprobed.begin(), unprobed.end());
    const std::vector<std::string> rest = {
        "-f",
        "s16le",
        "-ar",
        std::to_string(sound_mix_rate),
        "-ac",
        "2",
        "-i",
        "pipe:4",
        "-map",
        "0:v:0",
        "-map",
        "1:a:0",
        "-vf",
        filter,
        "-c:v",
        "libx264",
        "-preset",
        settings.x264_preset,
        "-crf",
        std::to_string(settings.x264_crf),
        "-colorspace",
        matrix_tag,
        "-color_primaries",
        "bt709",
        "-color_trc",
        "bt709",
        "-color_range",
        "tv",
        "-c:a",
        "aac",
        "-b:a",
        settings.audio_bitrate,
    };
    args.insert(args.end(), rest.begin(), rest.end());
    if (container == "mp4") {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.insert(args.end(), {"-f", container});
    // "file:" so that nothing in the name can be read as another protocol or
    // an option; the name itself is absolute.
    args.push_back("file:" + output_path);
    return args;
}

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
