// Where the show goes: the window, the sound device, the frame log, the
// screenshots and the capture, as the command line asks.  Every picture
// output is added to the video adapter, which hands each frame to all of
// them; the sound kit sees one audio output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/audio_sdl.h"
#include "host/files/frame_log.h"
#include "host/files/screenshot.h"
#include "host/recording/capture.h"
#include "viewer/options.h"
#include "host/window/window.h"
#include "pc/host/audio.h"

// An output that names one of the show's data files (ZEDAV.XM, a picture)
// in the data folder, which is the current folder: what it names, or an
// empty string.  Checked before anything is opened: such a run is refused.
std::string output_naming_data_file(const host_options& options, const std::string& start_dir);

// Two outputs of the run (--frame-log, --capture, each of --shots' pictures)
// that are one file, whatever their names (a link, a hard link, "a/../b"):
// what they are, or an empty string.  Checked before anything is opened:
// such a run is refused, as an output option given twice is.
std::string outputs_naming_one_file(const host_options& options, const std::string& start_dir);

// Says what the sound device held back (there is none) as the picture is
// about to start: added to the adapter before the terminal's picture.
class notice_before_picture : public picture_output {
  public:
    explicit notice_before_picture(sdl_audio_output* output) : device(output) {}
    void mode_set(int mode) override;
    void frame(const presented_frame&) override {}

  private:
    sdl_audio_output* device;
};

class show_outputs {
  public:
    show_outputs();
    ~show_outputs();
    // Opens what the options ask for and adds the picture outputs to the
    // video adapter.  Empty string, or what went wrong.
    std::string open(const host_options& options, const std::string& start_dir);
    // Takes the picture outputs off the adapter and finishes files (frame
    // log, capture): they are kept only after a complete show.  What went
    // wrong, each output's failure on its own line; none when all went well.
    std::vector<std::string> close(int status);

    audio_output* audio() { return capture ? capture->audio() : sound.get(); }

  private:
    std::unique_ptr<audio_output> sound;
    std::unique_ptr<picture_output> sound_notice;  // --terminal with sound
    std::unique_ptr<video_capture> capture;  // --capture
    std::unique_ptr<sdl_window> window;
    std::unique_ptr<picture_output> terminal;  // --terminal
    std::unique_ptr<show_frame_log> log;  // --frame-log
    std::unique_ptr<screen_shots> shots;  // --shots
};
