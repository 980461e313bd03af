#include "host/audio_sdl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool sdl_audio_output::open(int rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zaxamator: no sound device (%s); the show plays silently.\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;  // 23 ms at 44100 Hz
    want.callback = callback;
    want.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        std::fprintf(stderr, "zaxamator: no sound device (%s); the show plays silently.\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_buffer_frames = have.samples;
    ring.assign(size_t(rate) * 2 * 2, 0);  // two seconds of room
    ring_read = ring_fill = 0;
    frames_consumed = frames_written = 0;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void sdl_audio_output::write(const int16_t* frames, int count) {
    std::lock_guard lock(ring_mutex);
    size_t capacity = ring.size() / 2;
    for (int i = 0; i < count; ++i) {
        if (ring_fill == capacity) break;  // the device has stopped draining: drop
        size_t at = (ring_read + ring_fill) % capacity;
        ring[2 * at] = frames[2 * i];
        ring[2 * at + 1] = frames[2 * i + 1];
        ++ring_fill;
    }
    frames_written += count;
}

void sdl_audio_output::fill(int16_t* out, int frames) {
    std::lock_guard lock(ring_mutex);
    size_t capacity = ring.size() / 2;
    int available = int(std::min<size_t>(ring_fill, size_t(frames)));
    for (int i = 0; i < available; ++i) {
        out[2 * i] = ring[2 * ring_read];
        out[2 * i + 1] = ring[2 * ring_read + 1];
        ring_read = (ring_read + 1) % capacity;
    }
    ring_fill -= size_t(available);
    if (available < frames) {
        std::memset(out + 2 * available, 0, size_t(frames - available) * 4);
        if (frames_written > 0) ++underrun_count;
    }
    frames_consumed += available;
}

void sdl_audio_output::callback(void* self, Uint8* stream, int bytes) {
    static_cast<sdl_audio_output*>(self)->fill(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

int64_t sdl_audio_output::played_frames() {
    std::lock_guard lock(ring_mutex);
    // What left the ring is still in the device's buffer for up to one buffer.
    return std::max<int64_t>(0, frames_consumed - device_buffer_frames);
}

void sdl_audio_output::close() {
    if (!device) return;
    SDL_CloseAudioDevice(device);
    if (underrun_count > 0)
        std::fprintf(stderr, "zaxamator: the sound device ran dry %lld times (the machine fell behind).\n",
                     static_cast<long long>(underrun_count));
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
