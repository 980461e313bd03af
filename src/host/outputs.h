// Where the show goes: the window, the sound device, the frame log, the
// screenshots and the capture, as the command line asks.  The adapter and
// the sound kit see one picture output and one audio output; this fans them
// out to every consumer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/frame_log.h"
#include "host/screenshot.h"
#include "host/window.h"
#include "host/options.h"
#include "pc/sound_kit.h"
#include "pc/video.h"

class picture_fanout : public picture_output {
public:
    void add(picture_output* output) { outputs.push_back(output); }
    void mode_set(int mode) override {
        for (picture_output* o : outputs) o->mode_set(mode);
    }
    void frame(const uint32_t* pixels) override {
        for (picture_output* o : outputs) o->frame(pixels);
    }

private:
    std::vector<picture_output*> outputs;
};

class show_outputs {
public:
    show_outputs();
    ~show_outputs();
    // Opens what the options ask for.  Empty string, or what went wrong.
    std::string open(const host_options& options, const std::string& start_dir);
    // Finishes files (frame log, capture).  Empty string, or what went wrong.
    std::string close(int status);

    picture_output* picture() { return &fanout; }
    audio_output* audio() { return capture ? capture->audio() : sound.get(); }

private:
    picture_fanout fanout;
    std::unique_ptr<audio_output> sound;
    std::unique_ptr<video_capture> capture;  // --capture
    std::unique_ptr<sdl_window> window;
    std::unique_ptr<frame_log> log;          // --frame-log
    std::unique_ptr<screen_shots> shots;     // --shots
};
