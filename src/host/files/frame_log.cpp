// The frame log: see frame_log.h.
#include "host/files/frame_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "host/files/output_file.h"
#include "host/files/partial_file_guard.h"
#include "host/platform.h"
#include "viewer/file_names.h"

std::string frame_log::open(const std::string& path) {
    close(false);
    path_ = path;
    write_error_ = 0;
    // A pipe or a device (/dev/stdout, a FIFO) takes the lines as they come:
    // it has no contents to keep and cannot be renamed over.
    output_target target;
    if (std::string why = find_output_target(path, target); !why.empty()) return path + ": " + why;
    target_ = target.file;
    const bool stream = target.stream;
    int fd = open_output(target, temporary_);
    if (fd < 0) return path + ": " + std::strerror(errno);
    file_ = fdopen(fd, "wb");  // the same bytes on every system
    if (!file_) {
        std::string why = std::strerror(errno);
        ::close(fd);
        if (!stream) remove_file(temporary_);
        return path + ": " + why;
    }
    // Whole lines: a stream may be shared with the program's own output.
    if (stream) std::setvbuf(file_, nullptr, _IOLBF, 4096);
    if (!stream) guard_partial_file(temporary_);
    // Frames are independent: with more cores, more of them hash at once.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    slots_.resize(fnv1a_batch * (threads + 2));
    recorded_ = claimed_ = written_ = 0;
    stopping_ = false;
    for (size_t i = 0; i < threads; ++i) hashers_.emplace_back([this] { hash_frames(); });
    return {};
}

// A full disk or a file that takes no writes shows up at a write, at the
// flush of the last buffer or at the close: the first error is kept.
std::string frame_log::close(bool keep) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& hasher : hashers_) hasher.join();
    hashers_.clear();
    slots_.clear();
    if (!file_) return {};
    if (std::fclose(file_) != 0 && write_error_ == 0) write_error_ = errno;
    file_ = nullptr;
    std::string error;
    if (write_error_ != 0)
        error = "cannot write the frame log " + path_ + ": " + std::strerror(write_error_);
    if (temporary_.empty()) return error;  // a stream: nothing to put in place
    if (error.empty() && keep)
        if (std::string why = move_into_place(temporary_, target_); !why.empty())
            error = "cannot put the frame log in place as " + path_ + ": " + why;
    if (!error.empty() || !keep) remove_file(temporary_);
    unguard_partial_file(temporary_);
    temporary_.clear();
    return error;
}

void frame_log::record(int64_t platform_tick, int32_t show_tick, const uint32_t* frame) {
    std::unique_lock lock(mutex_);
    if (!file_) return;
    space_.wait(lock, [this] { return recorded_ - written_ < slots_.size(); });
    // The slot is free: no hashing thread looks at it until recorded_ moves.
    slot& s = slots_[recorded_ % slots_.size()];
    lock.unlock();
    std::memcpy(s.pixels.data(), frame, frame_words * sizeof(uint32_t));
    s.platform_tick = platform_tick;
    s.show_tick = show_tick;
    s.hashed = false;
    lock.lock();
    ++recorded_;
    const bool batch_ready = recorded_ - claimed_ >= fnv1a_batch;
    lock.unlock();
    if (batch_ready) work_.notify_one();
}

// Takes frames in order, a batch at a time (the last batch may be short),
// hashes them outside the lock, and writes every line that is ready, oldest
// first.  Ends once stopping and nothing is left.  The ring holds a batch
// more than the threads can take, so a full ring always has one to hash.
void frame_log::hash_frames() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || recorded_ - claimed_ >= fnv1a_batch; });
        if (claimed_ == recorded_) return;  // stopping, and all taken
        const size_t count = size_t(std::min<uint64_t>(recorded_ - claimed_, fnv1a_batch));
        slot* batch[fnv1a_batch];
        const void* pixels[fnv1a_batch];
        for (size_t k = 0; k < count; ++k) {
            batch[k] = &slots_[claimed_++ % slots_.size()];
            pixels[k] = batch[k]->pixels.data();
        }
        lock.unlock();
        uint64_t hashes[fnv1a_batch];
        fnv1a_64_batch(pixels, count, frame_words * sizeof(uint32_t), hashes);
        lock.lock();
        for (size_t k = 0; k < count; ++k) {
            batch[k]->hash = hashes[k];
            batch[k]->hashed = true;
        }
        write_hashed_lines();
    }
}

void frame_log::write_hashed_lines() {
    bool freed = false;
    while (written_ < claimed_) {
        slot& s = slots_[written_ % slots_.size()];
        if (!s.hashed) break;
        if (write_error_ == 0 &&
            write_frame_log_line(file_, s.platform_tick, s.show_tick, s.hash) < 0)
            write_error_ = errno != 0 ? errno : EIO;
        s.hashed = false;
        ++written_;
        freed = true;
    }
    if (freed) space_.notify_one();
}

void show_frame_log::frame(const presented_frame& frame) {
    if (frame.drawn) log_.record(frame.platform_tick, frame.show_tick, frame.drawn);
}
