// The encoder's process on POSIX systems: found on PATH, started with
// posix_spawn (an argument vector, no shell) with its inputs on descriptors
// 3 and 4, watched with waitpid.  The Windows twin is encoder_process_win32.cpp.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/ffmpeg.h"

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

int spawn_encoder(const std::vector<std::string>& args, int log_fd, int video_fd, int sound_fd,
                  pid_t& pid) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid = 0;
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
    // An encoder without its pipes would only say "no input" at the stall
    // limit: a descriptor that cannot be set up stops the start here.
    int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, video_fd, 3);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, sound_fd, 4);
    if (error == 0) error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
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
