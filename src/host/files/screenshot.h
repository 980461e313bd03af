// Pictures of the screen as PNG files.
//
// write_screenshot() writes one 320x200 picture (0x00RRGGBB words, as the
// video adapter scans them out) to a PNG; a screenshot key and the --shots
// option share it:
//
//   write_screenshot("shot.png", video_screen());   // what the screen shows now
//
// screen_shots takes the pictures of --shots T1,T2,...: the picture on screen
// at each listed platform tick (1/140 s since start), as shot-T.png in the
// folder that was current when it was made (make it before --data moves the
// program elsewhere).  At tick T the screen shows the last frame presented at
// or before T (black in text mode).
//
//   screen_shots shots(options.shots, start_folder);
//   video_add_output(&shots);          // pc/host/video.h
//   ... the show ...
//   video_remove_output(&shots);
//   shots.finish();                    // the ticks reached but not yet written
//
// Ticks the run never reached are named on standard error at finish() and
// count as failures, as pictures that could not be written do.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pc/host/video.h"
#include "pc/video.h"

// Empty string on success, else the reason.
std::string write_screenshot(const std::string& path, const uint32_t* pixels);

// The screenshot key: what the screen shows now, as
// folder/zaxamator-YYYYMMDD-HHMMSS.png (with -2, -3... when that name is
// taken; never over an existing file).  Returns the path written, or an
// empty string after telling why on standard error; so with no folder (the
// one the program was started in has gone).
std::string save_screenshot_now(const std::string& folder);
// The files the run's other outputs write (output_identity, host/files/output_file.h):
// the screenshot key passes over a name that is one of them.
void screenshots_avoid(std::set<std::string> identities);
// The same for a picture of any size (0x00RRGGBB words): what a window shows.
std::string save_screenshot_now(const std::string& folder, const uint32_t* pixels, int width,
                                int height);

class screen_shots : public picture_output {
  public:
    screen_shots(std::vector<int64_t> ticks, std::string folder);
    ~screen_shots() override { finish(); }
    screen_shots(const screen_shots&) = delete;
    screen_shots& operator=(const screen_shots&) = delete;

    void mode_set(int mode) override;
    // Reads the screen only while a shot is still to come.
    void frame(const presented_frame& frame) override;
    // Writes the shots due by now; reports those never reached.  Once.
    void finish();
    // The files written so far, in order.
    const std::vector<std::string>& written() const { return written_; }
    // How many shots could not be written (each was named on standard error).
    int failures() const { return failures_; }

  private:
    void write_due(int64_t now, bool including_now);

    std::vector<int64_t> pending_;  // sorted, soonest last
    std::string folder_;
    std::array<uint32_t, screen_pixels> on_screen_{};
    std::vector<std::string> written_;
    int failures_ = 0;
    bool finished_ = false;
};
