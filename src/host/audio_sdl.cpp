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
    SDL_PauseAudioDevice(device, 0);  // for good: a hold plays silence
    return {};
}

void sdl_audio_output::reset_ring(int rate) {
    std::lock_guard lock(ring_mutex);
    ring.assign(size_t(rate) * 2 * 2, 0);  // two seconds of room
    ring_rate = rate;
    ring_read = ring_fill = 0;
    frames_consumed = frames_written = 0;
    underrun_count = 0;
    lead = least_lead;
    played_since_dry = 0;
    level_average = -1;
    take_carry = 0;
    fade_frames = std::max(1, rate / 200);
    hold_faded = release_fade_left = write_fade_left = 0;
    grain.clear();
    grain_at = 0;
}

namespace {

// The gain of frame i of a fade of n frames in (out: 1 - it), never 0 or 1.
double fade_in_gain(int i, int n) { return double(i + 1) / double(n + 1); }

int16_t scaled(int16_t v, double gain) { return int16_t(std::lround(double(v) * gain)); }

}  // namespace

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
        if (write_fade_left > 0) {  // just after a restart
            const double gain = fade_in_gain(fade_frames - write_fade_left--, fade_frames);
            ring[2 * at] = scaled(ring[2 * at], gain);
            ring[2 * at + 1] = scaled(ring[2 * at + 1], gain);
        }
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
        // Released from a hold: fading in again.
        const double gain =
            release_fade_left > 0 ? fade_in_gain(fade_frames - release_fade_left--, fade_frames) : 1.0;
        for (int channel = 0; channel < 2; ++channel)
            out[2 * i + channel] = int16_t(std::lround(
                (at(whole, channel) * (1 - part) + at(whole + 1, channel) * part) * gain));
    }
    ring_read = (ring_read + size_t(take)) % capacity;
    ring_fill -= size_t(take);
    frames_consumed += take;
}

void sdl_audio_output::fill(int16_t* out, int frames) {
    std::lock_guard lock(ring_mutex);
    if (ring.empty() || frames <= 0) return;
    const int grained = play_grain_into(out, frames);
    out += 2 * grained;
    frames -= grained;
    if (frames == 0) return;
    if (held) {
        fill_held(out, frames);
        return;
    }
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
        lead_after_play(frames);
        return;
    }
    // Ran dry: what there is at the plain rate, then silence.
    int available = int(ring_fill);
    if (available > 0) read_frames(out, available, available);
    release_fade_left = 0;
    std::memset(out + 2 * available, 0, size_t(frames - available) * 4);
    ++underrun_count;
    take_carry = 0;
    lead_after_dry();
}

// Under ring_mutex, from the device's side.
void sdl_audio_output::lead_after_dry() {
    lead = std::min(2 * lead.load(), most_lead);
    played_since_dry = 0;
}

void sdl_audio_output::lead_after_play(int frames) {
    played_since_dry += frames;
    if (played_since_dry < 2 * int64_t(ring_rate) || lead.load() <= least_lead) return;
    lead = std::max(lead.load() - tick_frames, least_lead);
    played_since_dry = 0;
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

// Held: the frames about to play fade out (they play again, whole, on
// release), then silence; nothing leaves the ring.
void sdl_audio_output::fill_held(int16_t* out, int frames) {
    const size_t capacity = ring.size() / 2;
    for (int i = 0; i < frames; ++i, ++hold_faded) {
        const bool fading = hold_faded < fade_frames && size_t(hold_faded) < ring_fill;
        const size_t at = (ring_read + size_t(hold_faded)) % capacity;
        const double gain = 1 - fade_in_gain(hold_faded, fade_frames);
        out[2 * i] = fading ? scaled(ring[2 * at], gain) : 0;
        out[2 * i + 1] = fading ? scaled(ring[2 * at + 1], gain) : 0;
    }
}

// The grain playing, as far as it goes in `frames`: how many frames it gave.
int sdl_audio_output::play_grain_into(int16_t* out, int frames) {
    const int left = int((grain.size() - grain_at) / 2);
    const int count = std::min(left, frames);
    std::copy_n(grain.begin() + long(grain_at), 2 * count, out);
    grain_at += size_t(2 * count);
    if (grain_at == grain.size()) {
        grain.clear();
        grain_at = 0;
    }
    return count;
}

int64_t sdl_audio_output::queued_frames() {
    std::lock_guard lock(ring_mutex);
    return int64_t(ring_fill) + (device ? device_buffer_frames : 0);
}

// The ring holds sound (the device's own buffer is counted as queued even
// when it plays silence).
bool sdl_audio_output::sounding() {
    std::lock_guard lock(ring_mutex);
    return ring_fill > 0;
}

// What is queued is dropped but for the frames about to play, which fade
// out; what is written next fades in.  A grain playing fades out too.
void sdl_audio_output::restart() {
    std::lock_guard lock(ring_mutex);
    const size_t capacity = ring.size() / 2;
    const int tail = held ? 0 : std::min(int(ring_fill), fade_frames);
    for (int i = 0; i < tail; ++i) {
        const size_t at = (ring_read + size_t(i)) % capacity;
        const double gain = 1 - fade_in_gain(i, tail);
        ring[2 * at] = scaled(ring[2 * at], gain);
        ring[2 * at + 1] = scaled(ring[2 * at + 1], gain);
    }
    ring_fill = size_t(tail);
    write_fade_left = fade_frames;
    release_fade_left = 0;
    level_average = -1;
    take_carry = 0;
    const int grain_left = int((grain.size() - grain_at) / 2);
    const int grain_tail = std::min(grain_left, fade_frames);
    std::vector<int16_t> faded(size_t(grain_tail) * 2);
    for (int i = 0; i < grain_tail; ++i)
        for (int c = 0; c < 2; ++c)
            faded[size_t(2 * i + c)] = scaled(grain[grain_at + size_t(2 * i + c)], 1 - fade_in_gain(i, grain_tail));
    grain = std::move(faded);
    grain_at = 0;
}

void sdl_audio_output::pause(bool on) {
    std::lock_guard lock(ring_mutex);
    if (on == held) return;
    held = on;
    hold_faded = 0;
    release_fade_left = on ? 0 : fade_frames;
}

// A new grain over the end of the one playing: that one fades out as this
// one comes in (a grain fades itself in).
void sdl_audio_output::play_grain(const int16_t* frames, int count) {
    std::lock_guard lock(ring_mutex);
    if (ring.empty() || count <= 0) return;
    std::vector<int16_t> next(frames, frames + 2 * count);
    const int old_left = int((grain.size() - grain_at) / 2);
    for (int i = 0; i < std::min({old_left, fade_frames, count}); ++i)
        for (int c = 0; c < 2; ++c) {
            const size_t k = size_t(2 * i + c);
            const int mixed = next[k] + scaled(grain[grain_at + k], 1 - fade_in_gain(i, fade_frames));
            next[k] = int16_t(std::clamp(mixed, -32768, 32767));
        }
    grain = std::move(next);
    grain_at = 0;
}
