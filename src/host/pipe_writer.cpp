// A pipe fed by its own thread.  See pipe_writer.h.
#include "host/pipe_writer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

pipe_writer::pipe_writer(int fd, size_t limit_bytes, int stall_ms)
    : fd_(fd), limit_(limit_bytes), stall_ms_(stall_ms) {
#ifdef _WIN32
    // Writes never block: a full pipe takes nothing and the thread waits
    // for room, with a limit.  (Without the mode the writes block as before.)
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(HANDLE(_get_osfhandle(fd_)), &mode, nullptr, nullptr);
#else
    // The bigger the pipe, the fewer hand-overs between the two processes.
    fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    // Writes never block: the thread waits in poll, with a limit.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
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

#ifdef _WIN32

// A pipe in no-wait mode takes what fits and says how much; a full one takes
// nothing.  The reader gone fails the write (EPIPE).
bool pipe_writer::write_all(const uint8_t* p, size_t n) {
    HANDLE pipe = HANDLE(_get_osfhandle(fd_));
    ULONGLONG last_progress = GetTickCount64();
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(pipe, p, DWORD(std::min<size_t>(n, 1 << 20)), &done, nullptr)) {
            DWORD error = GetLastError();
            error_ = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : EIO;
            return false;
        }
        if (done > 0) {
            p += done;
            n -= done;
            last_progress = GetTickCount64();
            continue;
        }
        if (GetTickCount64() - last_progress > ULONGLONG(stall_ms_)) {
            error_ = ETIMEDOUT;
            return false;
        }
        Sleep(1);  // the child is busy with what it has: room comes soon
    }
    return true;
}

#else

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

#endif
