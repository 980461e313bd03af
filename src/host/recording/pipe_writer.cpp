// A pipe fed by its own thread.  See pipe_writer.h; the writes themselves
// are the platform's (pipe_writer_posix.cpp, pipe_writer_win32.cpp).
#include "host/recording/pipe_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

pipe_writer::pipe_writer(int fd, size_t limit_bytes, int stall_ms)
    : fd_(fd), limit_(limit_bytes), stall_ms_(stall_ms) {
    // The pipe is switched to writes that return at once before the thread starts, so no write in
    // run() can wait on a child that reads nothing.
    make_writes_return_at_once();
    thread_ = std::thread([this] { run(); });
}

void pipe_writer::push(pipe_buffer data) {
    std::unique_lock lock(mutex_);
    // Only the bytes already queued are checked, so one buffer may go past the limit: with a limit
    // of 100 and 90 queued, a push of 50 makes 140.
    space_.wait(lock, [&] { return queued_ < limit_ || failed_; });
    // After a failed write or a drop, the buffer is discarded without a word.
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
    enter_writer_thread();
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
        // drop() may have set queued_ to 0 while this buffer was being written; min keeps the
        // count from wrapping below zero.
        queued_ -= std::min(queued_, data->size());
        if (!ok) {
            failed_ = true;
            queue_.clear();
            queued_ = 0;
        }
        space_.notify_all();
    }
}
