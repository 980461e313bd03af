// The pipe writer's writes on POSIX systems: a non-blocking pipe, a poll
// with a limit while it is full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/recording/pipe_writer.h"

void pipe_writer::make_writes_return_at_once() {
#ifdef F_SETPIPE_SZ  // Linux: the bigger the pipe, the fewer hand-overs between
                     // the two processes.  Elsewhere the pipe keeps its size.
    fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    // Writes never block: the thread waits in poll, with a limit.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

void pipe_writer::enter_writer_thread() {
    // A write to a pipe whose reader has gone raises SIGPIPE in the
    // writing thread: keep it blocked here so the write fails with EPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

bool pipe_writer::write_all(const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd_, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for_room()) continue;
            error_ = errno == EAGAIN ? ETIMEDOUT : errno;
            return false;
        }
        p += done;
        n -= size_t(done);
    }
    return true;
}

// The pipe is full: waits until the child takes something.  False when it
// took nothing for the whole limit (errno stays EAGAIN).
bool pipe_writer::wait_for_room() {
    pollfd room{fd_, POLLOUT, 0};
    for (;;) {
        int ready = ::poll(&room, 1, stall_ms_);
        if (ready > 0) return true;  // room, or the reader has gone (the write says which)
        if (ready < 0 && errno == EINTR) continue;
        errno = EAGAIN;
        return false;
    }
}
