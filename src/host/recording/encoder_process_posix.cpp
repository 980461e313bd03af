// The encoder's process on POSIX systems: found on PATH, started with fork
// and exec (an argument vector, no shell) with its inputs on descriptors 3
// and 4, watched with waitpid.  The Windows twin is encoder_process_win32.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/recording/ffmpeg.h"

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

// Linux shows a process's processor time in /proc/PID/stat; other systems
// are not asked (the output's growth alone says the encoder works).
#ifndef __linux__
bool encoder_processor_time(pid_t, uint64_t&) { return false; }
#else
bool encoder_processor_time(pid_t child, uint64_t& time) {
    std::ifstream stat_file("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return false;
    size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    time = 0;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) time += std::strtoull(field.c_str(), nullptr, 10);
    return true;
}
#endif

// Linux shows each open file of a process in /proc/PID/fd and its offset in
// /proc/PID/fdinfo; other systems are not asked (the passes show no share).
#ifndef __linux__
bool encoder_read_position(pid_t, const std::string&, uint64_t&) { return false; }
#else
bool encoder_read_position(pid_t child, const std::string& path, uint64_t& position) {
    const std::string process = "/proc/" + std::to_string(child);
    std::error_code error;
    for (std::filesystem::directory_iterator it(process + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unread;
        if (std::filesystem::read_symlink(it->path(), unread).string() != path || unread) continue;
        std::ifstream info(process + "/fdinfo/" + it->path().filename().string());
        for (std::string field; info >> field;)
            if (field == "pos:") return bool(info >> position);
    }
    return false;
}
#endif

std::string ffmpeg_missing() { return "ffmpeg not found: install the Debian package ffmpeg"; }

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

namespace {

// In the child, between fork and exec: system calls only (the other
// threads' locks may be held), and _exit on any failure with the reason
// written to `report`.
[[noreturn]] void become_encoder(char* const* argv, pid_t parent, int log_fd, int video_fd,
                                 int sound_fd, int report) {
    int error = 0;
#if defined(__linux__)
    // The encoder dies with the program, however that ends (kill -9 too): a
    // file nobody will put in place is only work and disk space.  (The
    // program started it from its main thread, which lives as long as it.)
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    if (getppid() != parent) _exit(127);  // it ended before the line above
#else
    (void)parent;
#endif
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    // log_fd and the pipes are numbered 10 and up (high_fd): none is overwritten here.
    if (error == 0 && (in < 0 || out < 0)) error = errno;
    if (error == 0 && (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(log_fd, 2) < 0 ||
                       dup2(video_fd, 3) < 0 || dup2(sound_fd, 4) < 0))
        error = errno;
    if (error == 0) {
        if (in > 4) ::close(in);
        if (out > 4) ::close(out);
        execve(argv[0], argv, environ);
        error = errno;
    }
    while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

}  // namespace

int spawn_encoder(const std::vector<std::string>& args, int log_fd, int video_fd, int sound_fd,
                  pid_t& pid) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child writes why it could not start here; exec closes it.
    int report[2];
    if (make_encoder_pipe(report) != 0) return errno;
    const pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        int error = errno;
        pid = 0;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (pid == 0) become_encoder(argv.data(), parent, log_fd, video_fd, sound_fd, report[1]);
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {  // exec failed: the child has ended
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
        return error;
    }
    return 0;
}

#ifdef __linux__
int make_encoder_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC); }
#else
// Without pipe2 (macOS): close-on-exec set just after, before any encoder
// is started from this thread.
int make_encoder_pipe(int fds[2]) {
    if (pipe(fds) != 0) return -1;
    for (int i = 0; i < 2; ++i) fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return 0;
}
#endif

void stop_encoder(pid_t child) { kill(child, SIGKILL); }

bool encoder_ended(pid_t child, int wait_ms, std::string& how) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done < 0 && errno != EINTR) {
        how = "lost track of ffmpeg: " + std::string(std::strerror(errno));
        return true;
    }
    if (done != child) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        return false;
    }
    if (WIFSIGNALED(status))
        how = "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        how = "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    else
        how.clear();
    return true;
}
