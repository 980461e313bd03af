// A figure measured in a process of its own, as the program runs the show
// once from power-on: the child runs `measure` and writes its plain result
// back through a pipe.  A child that fails gives a value-initialised result.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>

template <typename Result, typename Measure>
Result in_fresh_process(Measure measure) {
    static_assert(std::is_trivially_copyable_v<Result>);
    Result result{};
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Result child = measure();
        ssize_t ignored = ::write(fds[1], &child, sizeof child);
        (void)ignored;
        _exit(0);
    }
    ::close(fds[1]);
    size_t n = 0;
    char* p = reinterpret_cast<char*>(&result);
    while (pid > 0 && n < sizeof result) {
        ssize_t got = ::read(fds[0], p + n, sizeof result - n);
        if (got <= 0) break;
        n += size_t(got);
    }
    ::close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (n != sizeof result) result = Result{};
    return result;
}
