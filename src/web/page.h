// The page, as the browser host's C++ sees it: the calls into page.js and the
// stand-in PC's devices plugged into the page's text screen, canvas and Web
// Audio.  page.js holds the other half (keys, drawing, sound scheduling).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/host/audio.h"
#include "pc/host/console.h"
#include "pc/host/video.h"

// The console: text to the page's 80x25 text screen, keys from its queue
// (pressed, clicked or tapped, or given in the address).
class page_console : public console_screen {
  public:
    void write(const char* text, size_t length) override;
    int read_key() override;  // yields to the browser until a key comes
    void clear() override;
};

// The canvas: the adapter's mode changes go to the page at once; frames only
// mark the screen as changed, and the page converts the latest one when it
// next paints, so a fast simulated clock draws nothing it will not show.
class page_canvas : public picture_output {
  public:
    void mode_set(int mode) override;
    void frame(const uint32_t* pixels) override;
};

// The sound: PCM to Web Audio, scheduled back to back; the played position
// is what the audio context has actually played.
class page_audio : public audio_output {
  public:
    bool open(int rate) override;
    void write(const int16_t* frames, int count) override;
    int64_t played_frames() override;
    void close() override;
    int lead_frames() const override;
};

// The frame log (--frame-log), in the page's file system for frameLog().
class page_frame_log : public picture_output {
  public:
    ~page_frame_log() override { close(); }
    std::string open(const std::string& path);  // empty, or what went wrong
    void close();
    void mode_set(int) override {}
    void frame(const uint32_t* pixels) override;  // logs frame_buffer, not the scan-out

  private:
    std::FILE* file_ = nullptr;
};

// The timer's waits hand control to the browser (see timer_set_host_wait).
void page_wait(int64_t ns);

// The program has ended with `status`: the page shows it and tells tests.
void page_finished(int status);
