// The sound kit's output through an SDL2 audio device.
//
// The kit's timer writes each slice of mixed sound into a ring; the device's
// callback drains it.  played_frames() counts what has gone out of the
// device's buffer, so the play status follows what is heard.
#pragma once

#include <SDL.h>

#include <mutex>
#include <vector>

#include "pc/sound_kit.h"

class sdl_audio_output : public audio_output {
public:
    bool open(int rate) override;
    void write(const int16_t* frames, int count) override;
    int64_t played_frames() override;
    void close() override;
    int lead_frames() const override { return 6 * 315; }  // six ticks, 43 ms
    ~sdl_audio_output() override { close(); }

    int64_t underruns() const { return underrun_count; }

private:
    static void callback(void* self, Uint8* stream, int bytes);
    void fill(int16_t* out, int frames);

    SDL_AudioDeviceID device = 0;
    int device_buffer_frames = 0;
    std::mutex ring_mutex;
    std::vector<int16_t> ring;  // stereo frames
    size_t ring_read = 0, ring_fill = 0;
    int64_t frames_consumed = 0;
    int64_t frames_written = 0;
    int64_t underrun_count = 0;
};
