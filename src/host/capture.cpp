// Capture to video: see capture.h.
#include "host/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "pc/timer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;
constexpr size_t frame_bytes = size_t(screen_width) * screen_height * 4;
// Sound is handed to its pipe in blocks of about a tenth of a second.
constexpr size_t sound_block_frames = sound_mix_rate / 10;

using buffer = std::shared_ptr<std::vector<uint8_t>>;

// Moves a descriptor above the standard ones and above the numbers the child
// will use (3 and 4), close-on-exec, so that the child's dup2 always copies
// it and no pipe end leaks into the child.
int high_fd(int fd) {
    if (fd < 0) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

std::string errno_text(int error) { return std::strerror(error); }

// The full path of `name` found on PATH, or empty.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// The last `count` lines written to a file open as fd.
std::string last_lines(int fd, int count) {
    std::string text;
    char block[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, block, sizeof block, at)) > 0; at += n) text.append(block, size_t(n));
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

std::string clock_text(double seconds) {
    int s = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// Removes the temporary file if the program is interrupted (Ctrl-C, a hang
// up) while a capture runs, then lets the previous handler do its work.
char interrupted_partial[4096];
volatile pid_t interrupted_child = 0;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];

void remove_partial_on_signal(int sig) {
    // ffmpeg first, so that it cannot finish the file after it is removed.
    if (interrupted_child > 0) kill(interrupted_child, SIGKILL);
    if (interrupted_partial[0]) unlink(interrupted_partial);
    for (int i = 0; i < 3; ++i)
        if (cleanup_signals[i] == sig) sigaction(sig, &previous_actions[i], nullptr);
    raise(sig);  // delivered to the previous handler when this one returns
}

void guard_partial(const std::string& path, pid_t child) {
    if (path.size() >= sizeof interrupted_partial) return;
    std::memcpy(interrupted_partial, path.c_str(), path.size() + 1);
    interrupted_child = child;
    struct sigaction action {};
    action.sa_handler = remove_partial_on_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(cleanup_signals[i], &action, &previous_actions[i]);
}

void unguard_partial() {
    if (!interrupted_partial[0]) return;
    for (int i = 0; i < 3; ++i) sigaction(cleanup_signals[i], &previous_actions[i], nullptr);
    interrupted_partial[0] = 0;
    interrupted_child = 0;
}

}  // namespace

// One pipe to the child and the thread that feeds it from a bounded queue.
// The producer blocks only while the queue is full; if the child stops
// reading (it failed), writing stops and later buffers are dropped.
class pipe_writer {
public:
    pipe_writer(int fd, size_t limit_bytes) : fd_(fd), limit_(limit_bytes) {
        // The bigger the pipe, the fewer hand-overs between the two processes.
        fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
        thread_ = std::thread([this] { run(); });
    }
    ~pipe_writer() { close(); }

    void push(buffer data) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return queued_ < limit_ || failed_; });
        if (failed_) return;
        queued_ += data->size();
        queue_.push_back(std::move(data));
        ready_.notify_one();
    }

    // Writes what is queued, then closes the pipe: the child sees its end.
    void close() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            ready_.notify_one();
        }
        thread_.join();
        ::close(fd_);
    }

    // Throws away what is queued (the capture is abandoned).
    void drop() {
        std::lock_guard lock(mutex_);
        failed_ = true;
        queue_.clear();
        queued_ = 0;
        space_.notify_all();
    }

    int error() const { return error_; }

private:
    void run() {
        // A write to a pipe whose reader has gone raises SIGPIPE in the
        // writing thread: keep it blocked here so the write fails with EPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (;;) {
            buffer data;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                data = std::move(queue_.front());
                queue_.pop_front();
            }
            bool ok = write_all(data->data(), data->size());
            std::lock_guard lock(mutex_);
            queued_ -= std::min(queued_, data->size());
            if (!ok) {
                failed_ = true;
                queue_.clear();
                queued_ = 0;
            }
            space_.notify_all();
        }
    }

    bool write_all(const uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t done = ::write(fd_, p, n);
            if (done < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            p += done;
            n -= size_t(done);
        }
        return true;
    }

    int fd_;
    size_t limit_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<buffer> queue_;
    size_t queued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::atomic<int> error_{0};
};

video_capture::video_capture(capture_settings s) : settings(s) {}

video_capture::~video_capture() { abandon(); }

std::string video_capture::open(const std::string& path) {
    if (is_open()) return "a capture is already running";
    fs::path target = fs::absolute(path);
    std::string extension = lower(target.extension().string());
    const char* container = nullptr;
    if (extension == ".mp4") container = "mp4";
    if (extension == ".mkv") container = "matroska";
    if (!container) return "cannot capture to " + path + ": the file name must end in .mp4 or .mkv";

    std::string ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) return "ffmpeg not found: install the Debian package ffmpeg";

    std::error_code error;
    if (fs::is_directory(target, error)) return "cannot write " + path + ": it is a folder";
    fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, error)) return "cannot write " + path + ": no folder " + folder.string();

    // The temporary file is made here, so a path that cannot be written fails
    // now, before the show; ffmpeg then overwrites it.
    fs::path partial = folder / ("." + target.stem().string() + ".partial" + target.extension().string());
    int probe = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (probe < 0) return "cannot write " + path + ": " + errno_text(errno);
    ::close(probe);
    final_path = target.string();
    partial_path = partial.string();

    // ffmpeg's own messages go to a log; its last lines explain a failure.
    // The log has no name once made, so nothing is left of it however the
    // program ends.
    std::string log_template = (fs::temp_directory_path(error) / "zaxamator-ffmpeg-XXXXXX").string();
    std::vector<char> log_name(log_template.begin(), log_template.end());
    log_name.push_back(0);
    log_fd = high_fd(mkstemp(log_name.data()));
    if (log_fd < 0) {
        unlink(partial_path.c_str());
        return "cannot make a log file for ffmpeg: " + errno_text(errno);
    }
    unlink(log_name.data());

    int video_fds[2], sound_fds[2];
    if (pipe2(video_fds, O_CLOEXEC) != 0 || pipe2(sound_fds, O_CLOEXEC) != 0) {
        ::close(log_fd);
        log_fd = -1;
        unlink(partial_path.c_str());
        return "cannot make pipes for ffmpeg: " + errno_text(errno);
    }
    for (int* fd : {&video_fds[0], &video_fds[1], &sound_fds[0], &sound_fds[1]}) *fd = high_fd(*fd);

    const std::string size = std::to_string(screen_width) + "x" + std::to_string(screen_height);
    const std::string rate = std::to_string(settings.frame_rate);
    // Nearest neighbour keeps every pixel a sharp block.  Players that find
    // no colour tags take pictures under 720 lines for BT.601 and larger
    // ones for BT.709: convert by the same rule and tag it, so every player
    // shows the right colours.
    const bool hd = settings.height >= 720;
    const std::string matrix = hd ? "bt709" : "bt601";
    const std::string matrix_tag = hd ? "bt709" : "smpte170m";
    const std::string filter = "scale=" + std::to_string(settings.width) + ":" + std::to_string(settings.height) +
                               ":flags=neighbor:out_color_matrix=" + matrix + ":out_range=tv,setsar=" +
                               std::to_string(settings.pixel_aspect_width) + "/" +
                               std::to_string(settings.pixel_aspect_height) + ",format=yuv420p";
    std::vector<std::string> args = {
        ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // Both inputs are described in full, so ffmpeg need not read ahead to
        // probe them: a probe reading seconds of one pipe before the other
        // would stall both processes.
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
        "-f", "rawvideo", "-pixel_format", "bgr0", "-video_size", size, "-framerate", rate, "-i", "pipe:3",
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
        "-f", "s16le", "-ar", std::to_string(sound_mix_rate), "-ac", "2", "-i", "pipe:4",
        "-map", "0:v:0", "-map", "1:a:0",
        "-vf", filter,
        "-c:v", "libx264", "-preset", settings.x264_preset, "-crf", std::to_string(settings.x264_crf),
        "-colorspace", matrix_tag, "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
        "-c:a", "aac", "-b:a", settings.audio_bitrate,
    };
    if (std::string(container) == "mp4") {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.insert(args.end(), {"-f", container});
    // "file:" so that nothing in the name can be read as another protocol or
    // an option; the name itself is absolute.
    args.push_back("file:" + partial_path);

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    posix_spawn_file_actions_adddup2(&actions, video_fds[0], 3);
    posix_spawn_file_actions_adddup2(&actions, sound_fds[0], 4);
    pid_t pid = 0;
    int spawn_error = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(video_fds[0]);
    ::close(sound_fds[0]);
    if (spawn_error != 0) {
        ::close(video_fds[1]);
        ::close(sound_fds[1]);
        ::close(log_fd);
        log_fd = -1;
        unlink(partial_path.c_str());
        return "cannot start " + ffmpeg + ": " + errno_text(spawn_error);
    }
    child = pid;
    guard_partial(partial_path, pid);

    // Bounded queues: a few dozen frames, and sound for many seconds, so the
    // sound can run well ahead of what ffmpeg has read of the picture.
    video_pipe = std::make_unique<pipe_writer>(video_fds[1], 48 * frame_bytes);
    sound_pipe = std::make_unique<pipe_writer>(sound_fds[1], size_t(sound_mix_rate) * 4 * 30);

    screen = std::make_shared<std::vector<uint8_t>>(frame_bytes, 0);  // text mode: black
    frames_sent = 0;
    samples_sent = 0;
    pending_sound.clear();
    audio_face.written = 0;
    in_show = progress_shown = false;
    wall_start = last_progress = std::chrono::steady_clock::now();
    return {};
}

void video_capture::picture_part::frame(const uint32_t* pixels) { owner->add_frame(pixels, timer_now_ns()); }

void video_capture::audio_part::write(const int16_t* frames, int count) {
    owner->add_sound(frames, count, timer_now_ns());
    written += count;
}

void video_capture::mode_set(int mode) {
    // The adapter has scanned the new mode out (black for text mode).
    add_frame(video_screen(), timer_now_ns());
    bool graphics = mode != 0x03;
    if (in_show && !graphics) end_progress_line();  // the show's closing lines follow
    in_show = graphics;
}

// Queues every video frame due before time_ns: they show the screen as it
// was until then.
void video_capture::emit_frames_before(int64_t time_ns) {
    while (frames_sent * ns_per_second < time_ns * settings.frame_rate) {
        video_pipe->push(screen);
        ++frames_sent;
    }
}

void video_capture::add_frame(const uint32_t* pixels, int64_t time_ns) {
    if (!is_open()) return;
    emit_frames_before(time_ns);
    // Until the music plays the kit hands out no sound, but ffmpeg reads
    // both inputs in step: give it silence up to the picture's time.
    int64_t silent_until = time_ns * sound_mix_rate / ns_per_second;
    if (silent_until > sound_frames()) {
        pending_sound.resize(size_t(silent_until - samples_sent) * 2, 0);
        if (pending_sound.size() / 2 >= sound_block_frames) flush_sound();
    }
    // A buffer already queued belongs to the writer until it is written.
    if (screen.use_count() > 1) screen = std::make_shared<std::vector<uint8_t>>(frame_bytes);
    // 0x00RRGGBB words in memory are the bytes B, G, R, 0: ffmpeg's bgr0.
    std::memcpy(screen->data(), pixels, frame_bytes);
    if (in_show) show_progress(time_ns, false);
}

void video_capture::add_sound(const int16_t* frames, int count, int64_t time_ns) {
    if (!is_open() || count <= 0) return;
    // The kit hands out the slice of time that ends now; sound before the
    // music started is silence.
    int64_t first = time_ns * sound_mix_rate / ns_per_second - count;
    int64_t have = sound_frames();
    if (first > have) pending_sound.resize(pending_sound.size() + size_t(first - have) * 2, 0);
    // The newest slice stays pending, so finish() can cut the sound at the
    // show's end exactly.
    if (pending_sound.size() / 2 >= sound_block_frames) flush_sound();
    pending_sound.insert(pending_sound.end(), frames, frames + size_t(count) * 2);
}

void video_capture::flush_sound() {
    if (pending_sound.empty()) return;
    auto block = std::make_shared<std::vector<uint8_t>>(pending_sound.size() * 2);
    std::memcpy(block->data(), pending_sound.data(), block->size());  // s16le, stereo interleaved
    samples_sent += int64_t(pending_sound.size() / 2);
    pending_sound.clear();
    sound_pipe->push(std::move(block));
}

void video_capture::show_progress(int64_t time_ns, bool force) {
    if (!settings.progress) return;
    auto now = std::chrono::steady_clock::now();
    bool terminal = isatty(STDERR_FILENO);
    auto every = terminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    if (!force && now - last_progress < every) return;
    last_progress = now;
    double show_seconds = double(time_ns) / ns_per_second;
    double wall_seconds = std::chrono::duration<double>(now - wall_start).count();
    int percent = int(100 * show_seconds / settings.expected_seconds);
    percent = std::clamp(percent, 0, force ? 100 : 99);
    std::fprintf(stderr, "%scapture: %3d%%  %s of ~%s  %lld frames  %.1fx real time%s", terminal ? "\r" : "",
                 percent, clock_text(show_seconds).c_str(), clock_text(settings.expected_seconds).c_str(),
                 (long long)frames_sent, wall_seconds > 0 ? show_seconds / wall_seconds : 0.0,
                 terminal ? "\x1b[K" : "\n");
    std::fflush(stderr);
    progress_shown = terminal;
}

void video_capture::end_progress_line() {
    if (progress_shown) std::fputc('\n', stderr);
    progress_shown = false;
}

std::string video_capture::finish(bool show_completed) { return finish(show_completed, timer_now_ns()); }

std::string video_capture::finish(bool show_completed, int64_t end_ns) {
    if (!is_open()) return {};
    if (!show_completed) {
        end_progress_line();
        std::string name = fs::path(final_path).filename().string();
        abandon();
        return "the show did not run to its end: no video written to " + name;
    }
    // Picture up to the end of the show; sound cut or filled to the same end.
    emit_frames_before(end_ns);
    int64_t sound_end = end_ns * sound_mix_rate / ns_per_second;
    int64_t excess = sound_frames() - sound_end;
    if (excess > 0)
        pending_sound.resize(pending_sound.size() - size_t(std::min<int64_t>(excess, int64_t(pending_sound.size() / 2))) * 2);
    else
        pending_sound.resize(pending_sound.size() + size_t(-excess) * 2, 0);
    flush_sound();
    if (in_show) show_progress(end_ns, true);
    end_progress_line();

    video_pipe->close();
    sound_pipe->close();
    int write_error = video_pipe->error() ? video_pipe->error() : sound_pipe->error();
    std::string log_tail;
    std::string failure = collect_child(log_tail);
    if (failure.empty() && write_error) failure = "ffmpeg stopped reading: " + errno_text(write_error);
    std::string name = fs::path(final_path).filename().string();
    if (failure.empty() && std::rename(partial_path.c_str(), final_path.c_str()) != 0)
        failure = "cannot rename the video to " + name + ": " + errno_text(errno);
    if (!failure.empty()) {
        unlink(partial_path.c_str());
        unguard_partial();
        return "capture failed, no video written to " + name + ": " + failure + log_tail;
    }
    unguard_partial();
    if (settings.progress) {
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        std::fprintf(stderr, "capture: wrote %s (%s, %lld frames at %d per second) in %.1f s\n", final_path.c_str(),
                     clock_text(double(end_ns) / ns_per_second).c_str(), (long long)frames_sent, settings.frame_rate,
                     wall);
    }
    return {};
}

// Waits for ffmpeg.  Empty string if it succeeded, else how it ended, with
// the last lines it wrote in log_tail.
std::string video_capture::collect_child(std::string& log_tail) {
    int status = 0;
    pid_t done;
    do done = waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    child = 0;
    interrupted_child = 0;  // the number may be given to another process now
    std::string failure;
    if (done < 0)
        failure = "lost track of ffmpeg: " + errno_text(errno);
    else if (WIFSIGNALED(status))
        failure = "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        failure = "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    if (!failure.empty()) log_tail = last_lines(log_fd, 8);
    ::close(log_fd);
    log_fd = -1;
    return failure;
}

// Stops everything without keeping a file.
void video_capture::abandon() {
    if (!is_open()) return;
    video_pipe->drop();
    sound_pipe->drop();
    kill(child, SIGKILL);  // the file is thrown away: no need for an orderly end
    video_pipe->close();
    sound_pipe->close();
    std::string ignored;
    collect_child(ignored);
    unlink(partial_path.c_str());
    unguard_partial();
}
