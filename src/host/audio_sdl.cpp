#include "host/audio_sdl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/platform.h"

// Once refused, the device is not asked again (the show's machine boots
// again for a seek or a start, and would ask each time).  What the system's
// sound library prints on the way goes nowhere: the program says why.
bool sdl_audio_output::open(int rate) {
    if (device && rate == device_rate) return true;
    if (refused) return false;
    close();
    std::string why;
    {
        quiet_standard_error quiet;
        why = open_device(rate);
    }
    if (why.empty()) return true;
    refused = true;
    notice = "zaxamator: no sound device (" + why + "); the show plays silently.\n";
    if (!hold_notice) std::fputs(take_notice().c_str(), stderr);
    return false;
}

std::string sdl_audio_output::open_device(int rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;  // 23 ms at 44100 Hz
    want.callback = callback;
    want.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return why;
    }
    device_rate = rate;
    device_buffer_frames = have.samples;
    reset_ring(rate);
    SDL_PauseAudioDevice(device, 0);
    return {};
}

void sdl_audio_output::reset_ring(int rate) {
    std::lock_guard lock(ring_mutex);
    ring.assign(size_t(rate) * 2 * 2, 0);  // two seconds of room
    ring_read = ring_fill = 0;
    frames_consumed = frames_written = 0;
    underrun_count = 0;
    level_average = -1;
    take_carry = 0;
}

void sdl_audio_output::write(const int16_t* frames, int count) {
    std::lock_guard lock(ring_mutex);
    size_t capacity = ring.size() / 2;
    if (capacity == 0) return;  // never opened: nowhere to play
    for (int i = 0; i < count; ++i) {
        if (ring_fill == capacity) {
            // The device has stopped draining.  Its oldest frame is lost and
            // counts as gone by, so that what is played stays in step with
            // what the kit wrote: after the stall the device plays the newest
            // two seconds and the play status follows them.
            ring_read = (ring_read + 1) % capacity;
            --ring_fill;
            ++frames_consumed;
        }
        size_t at = (ring_read + ring_fill) % capacity;
        ring[2 * at] = frames[2 * i];
        ring[2 * at + 1] = frames[2 * i + 1];
        ++ring_fill;
    }
    frames_written += count;
}

// Reads `take` frames of the ring into `frames` output frames, linearly
// interpolated (take and frames differ by at most half a percent).
void sdl_audio_output::read_frames(int16_t* out, int frames, int take) {
    size_t capacity = ring.size() / 2;
    auto at = [&](int i, int channel) {
        return double(
            ring[2 * ((ring_read + size_t(std::min(i, take - 1))) % capacity) + size_t(channel)]);
    };
    double step = frames > 1 ? double(take - 1) / double(frames - 1) : 0.0;
    for (int i = 0; i < frames; ++i) {
        double position = i * step;
        int whole = int(position);
        double part = position - whole;
        for (int channel = 0; channel < 2; ++channel)
            out[2 * i + channel] = int16_t(
                std::lround(at(whole, channel) * (1 - part) + at(whole + 1, channel) * part));
    }
    ring_read = (ring_read + size_t(take)) % capacity;
    ring_fill -= size_t(take);
    frames_consumed += take;
}

void sdl_audio_output::fill(int16_t* out, int frames) {
    std::lock_guard lock(ring_mutex);
    if (ring.empty() || frames <= 0) return;
    if (frames_written == 0) {  // nothing playing yet
        std::memset(out, 0, size_t(frames) * 4);
        return;
    }
    // Steer the ring towards the kit's lead: a level above it means the
    // device is slower than the timer, below it faster.
    double level = double(ring_fill);
    level_average = level_average < 0 ? level : level_average + (level - level_average) / 16;
    double speed = std::clamp((level_average - lead_frames()) * 1e-5, -0.005, 0.005);
    double wanted = frames * (1 + speed) + take_carry;
    int take = int(wanted);
    take_carry = wanted - take;

    if (size_t(take) <= ring_fill) {
        read_frames(out, frames, take);
        return;
    }
    // Ran dry: what there is at the plain rate, then silence.
    int available = int(ring_fill);
    if (available > 0) read_frames(out, available, available);
    std::memset(out + 2 * available, 0, size_t(frames - available) * 4);
    ++underrun_count;
    take_carry = 0;
}

void sdl_audio_output::callback(void* self, Uint8* stream, int bytes) {
    static_cast<sdl_audio_output*>(self)->fill(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

int64_t sdl_audio_output::played_frames() {
    std::lock_guard lock(ring_mutex);
    // What left the ring is still in the device's buffer for up to one buffer.
    return std::max<int64_t>(0, frames_consumed - device_buffer_frames);
}

size_t sdl_audio_output::ring_level() {
    std::lock_guard lock(ring_mutex);
    return ring_fill;
}

void sdl_audio_output::close() {
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (underrun_count > 0)
        std::fprintf(stderr,
                     "zaxamator: the sound device ran dry %lld times (the machine fell behind).\n",
                     static_cast<long long>(underrun_count));
}

// What is queued is dropped; what left the ring counts as played.
void sdl_audio_output::restart() {
    std::lock_guard lock(ring_mutex);
    ring_read = ring_fill = 0;
    level_average = -1;
    take_carry = 0;
}

// A paused device takes nothing from the ring, so it neither runs dry nor
// moves on: play resumes with the very next sample.
void sdl_audio_output::pause(bool on) {
    if (device) SDL_PauseAudioDevice(device, on ? 1 : 0);
}
