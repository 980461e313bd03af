// Running a piece of a test where memory runs out: in a child process whose
// address space may grow by little more than `margin` bytes (a new thread's
// stack of several megabytes cannot be had, a small allocation still can).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

// True in a build with the address sanitizer, whose shadow memory takes no limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool memory_limits_work = false;
#else
inline constexpr bool memory_limits_work = true;
#endif

// The child's exit status after body() (its return value), or 128 + the
// signal that ended it.
inline int in_child_with_little_memory(size_t margin, const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        size_t size_kb = 0;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::strncmp(line, "VmSize:", 7) == 0) size_kb = std::strtoul(line + 7, nullptr, 10);
            std::fclose(status);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = size_kb * 1024 + margin;
        if (size_kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
