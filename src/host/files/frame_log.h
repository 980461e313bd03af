// The frame log's writer (--frame-log FILE): one line for every presented
// frame, in the format and with the hash of viewer/frame_log_format.h,
// which the page writes its log with too.
//
// frame_log writes the lines for whatever frames it is handed; the hash, a
// serial chain through every byte, is taken on threads of the log's own
// while the show draws on, four frames at a time, and the lines go out in
// the order the frames came in.  show_frame_log is the picture output that
// hands it the program's frame at every presented frame:
//
//   show_frame_log log;
//   if (std::string error = log.open(path); !error.empty()) ...  // report, stop
//   video_add_output(&log);                                      // pc/host/video.h
//   ... the show ...
//   video_remove_output(&log);
//   if (std::string error = log.close(true); !error.empty()) ...  // a write failed
//
// The lines go to a temporary file of the log's own beside `path`
// (host/files/output_file.h), renamed to `path` when the log is closed complete:
// two runs logging to one name never mix their lines, and a run that fails
// leaves an existing log as it was.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer/frame_log_format.h"
#include "pc/host/video.h"

class frame_log {
  public:
    static constexpr size_t frame_words = screen_pixels;

    frame_log() = default;
    ~frame_log() { close(false); }
    frame_log(const frame_log&) = delete;
    frame_log& operator=(const frame_log&) = delete;

    // Starts the log's temporary file.  Empty string on success, else the reason.
    std::string open(const std::string& path);
    // Finishes the file and, with keep and every line written, puts it in
    // place under its name; otherwise the temporary file is removed and an
    // existing file of that name stays as it was.  Empty string when every
    // line reached the file and it was put in place (or not kept), else the
    // first error, naming the file.
    std::string close(bool keep = true);

    // One line for this frame of frame_words pixels, copied before the call
    // returns.  Waits only when the hashing has fallen a few frames behind.
    void record(int64_t platform_tick, int32_t show_tick, const uint32_t* frame);

  private:
    struct slot {
        std::vector<uint32_t> pixels = std::vector<uint32_t>(frame_words);
        int64_t platform_tick = 0;
        int32_t show_tick = 0;
        uint64_t hash = 0;
        bool hashed = false;
    };
    void hash_frames();
    void write_hashed_lines();  // with the mutex held

    std::FILE* file_ = nullptr;
    std::string path_, target_, temporary_;  // as given, with links followed, the temporary
    int write_error_ = 0;      // errno of the first failed write
    std::vector<slot> slots_;  // a ring: frame n in slots_[n % size]
    uint64_t recorded_ = 0;    // frames handed over
    uint64_t claimed_ = 0;     // frames a hashing thread has taken
    uint64_t written_ = 0;     // lines written
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable work_;   // a frame to hash, or stop
    std::condition_variable space_;  // a slot came free
    std::vector<std::thread> hashers_;
};

// The log as the show's picture output: at each presented frame it hands the
// log the program's own frame (not the scan-out: the log covers all 256000
// bytes the show drew, top bytes too) with both clocks.  A frame presented
// without the program's picture is not logged.
class show_frame_log : public picture_output {
  public:
    std::string open(const std::string& path) { return log_.open(path); }
    std::string close(bool keep = true) { return log_.close(keep); }

    void frame(const presented_frame& frame) override;
    bool reads_drawn() const override { return true; }

  private:
    frame_log log_;
};
