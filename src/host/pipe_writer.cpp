// A pipe fed by its own thread.  See pipe_writer.h.
#include "host/pipe_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

pipe_writer::pipe_writer(int fd, size_t limit_bytes) : fd_(fd), limit_(limit_bytes) {
#ifndef _WIN32
    // The bigger the pipe, the fewer hand-overs between the two processes.
    fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    thread_ = std::thread([this] { run(); });
}

void pipe_writer::push(pipe_buffer data) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return queued_ < limit_ || failed_; });
    if (failed_) return;
    queued_ += data->size();
    queue_.push_back(std::move(data));
    ready_.notify_one();
}

void pipe_writer::close() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        ready_.notify_one();
    }
    thread_.join();
    ::close(fd_);
}

void pipe_writer::drop() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    queue_.clear();
    queued_ = 0;
    space_.notify_all();
}

void pipe_writer::run() {
#ifndef _WIN32
    // A write to a pipe whose reader has gone raises SIGPIPE in the
    // writing thread: keep it blocked here so the write fails with EPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
#endif
    for (;;) {
        pipe_buffer data;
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

bool pipe_writer::write_all(const uint8_t* p, size_t n) {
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
