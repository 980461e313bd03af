// The frame log (--frame-log FILE): one line for every presented frame,
//
//   <platform tick> <tick_count> <hash>
//
// the platform tick (1/140 s since start, pc/host/clock.h) and the show's
// tick_count when the frame was presented, and the frame's FNV-1a 64 hash
// over the 256000 bytes of frame_buffer as 16 lower-case hex digits.  Two
// runs under the simulated clock give the same log.
//
//   frame_log log;
//   if (std::string error = log.open(path); !error.empty()) ...  // report, stop
//   video_add_output(&log);                                      // pc/host/video.h
//   ... the show ...
//   video_remove_output(&log);
//   if (std::string error = log.close(); !error.empty()) ...      // a write failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/host/video.h"

// FNV-1a, 64 bits.
uint64_t fnv1a_64(const void* data, size_t bytes);

class frame_log : public picture_output {
  public:
    frame_log() = default;
    ~frame_log() override { close(); }
    frame_log(const frame_log&) = delete;
    frame_log& operator=(const frame_log&) = delete;

    // Creates (or empties) the file.  Empty string on success, else the reason.
    std::string open(const std::string& path);
    // Finishes the file.  Empty string when every line reached it, else the
    // first write error, naming the file.
    std::string close();

    void mode_set(int) override {}
    void frame(const uint32_t* pixels) override;  // logs frame_buffer, not the scan-out

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int write_error_ = 0;  // errno of the first failed write
};
