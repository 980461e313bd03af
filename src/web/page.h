// The page, as the browser host's C++ sees it: the calls into page.js and the
// stand-in PC's devices plugged into the page's text screen, canvas and Web
// Audio.  page.js holds the other half (keys, drawing, sound scheduling).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    // A key read before any from the page (the address's key= setting).
    void give_key(int key) { given_key_ = key; }

  private:
    int given_key_ = -1;
    bool asked_ = false;  // the program has asked for a key (the menu)
};

// The canvas: the adapter's mode changes go to the page at once; frames only
// mark the screen as changed, and the page converts the latest one when it
// next paints, so a fast simulated clock draws nothing it will not show.
// The page reads the screen when it paints (video_screen), at most once a
// display frame: no scan-out for the frames it never shows.
class page_canvas : public picture_output {
  public:
    void mode_set(int mode) override;
    void frame(const presented_frame& frame) override;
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
    int64_t queued_frames() override;
    double stray_ms() const override;
    bool sounding() override;
    void restart() override;
    void pause(bool held) override;
    void play_grain(const int16_t* frames, int count) override;
};

// The frame log (--frame-log), in the page's file system for frameLog().
// The hash is a serial chain through every byte, and the page has one
// thread: frames are held back and hashed four at a time, their chains
// interleaved, so the processor multiplies for four frames in the time one
// chain takes.  flush() writes the lines of the frames held back.
class page_frame_log : public picture_output {
  public:
    static constexpr size_t batch = 4;

    ~page_frame_log() override { close(); }
    std::string open(const std::string& path);  // empty, or what went wrong
    void flush();
    void close();
    void frame(const presented_frame& frame) override;  // logs the program's frame
    bool reads_drawn() const override { return true; }

  private:
    struct held_frame {
        std::vector<uint32_t> pixels;
        int64_t platform_tick = 0;
        int32_t show_tick = 0;
    };
    void write_held(const uint64_t* hashes);

    std::FILE* file_ = nullptr;
    std::array<held_frame, batch> held_;  // the last one is hashed where the program drew it
    size_t held_count_ = 0;
};

// The timer's waits hand control to the browser (see timer_set_host_wait).
void page_wait(int64_t ns);
// The rest of the display frame lent to the program (see timer_set_host_spare).
int64_t page_spare();

// The program has ended with `status`: the page shows it and tells tests.
void page_finished(int status);
