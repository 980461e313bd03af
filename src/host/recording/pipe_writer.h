// One pipe to a child process and the thread that feeds it from a bounded
// queue.  The producer blocks only while the queue is full; if the child
// stops reading (it failed), writing stops and later buffers are dropped.
// A child that is alive but takes nothing for `stall_ms` counts as failed
// too (error ETIMEDOUT), so neither push nor close can wait for ever.
//
//   pipe_writer video(fd, 48 * screen_bytes, 30000);  // takes over fd (when it returns)
//   video.push(buffer);                        // blocks while 48 frames wait
//   video.close();                             // writes the rest, closes fd
//   if (video.error()) ...                     // errno of a failed write
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using pipe_buffer = std::shared_ptr<std::vector<uint8_t>>;

class pipe_writer {
  public:
    pipe_writer(int fd, size_t limit_bytes, int stall_ms);
    ~pipe_writer() { close(); }
    pipe_writer(const pipe_writer&) = delete;
    pipe_writer& operator=(const pipe_writer&) = delete;

    // Queues a buffer; it belongs to the writer until written.
    void push(pipe_buffer data);
    // Writes what is queued, then closes the pipe: the child sees its end.
    void close();
    // Throws away what is queued (the capture is abandoned).
    void drop();
    int error() const { return error_; }

  private:
    void run();
    // The platform's part (pipe_writer_posix.cpp, pipe_writer_win32.cpp).
    void make_writes_return_at_once();
    void enter_writer_thread();
    bool write_all(const uint8_t* p, size_t n);
    bool wait_for_room();  // POSIX

    int fd_;
    size_t limit_;
    int stall_ms_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<pipe_buffer> queue_;
    size_t queued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::atomic<int> error_{0};
};
