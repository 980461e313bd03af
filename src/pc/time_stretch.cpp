// time_stretch.cpp — SoundTouch with 16-bit samples at its edges and a
// click-free reset.  SoundTouch is built with float samples (the same in
// every build: tools/build-soundtouch.sh).
#include "pc/time_stretch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Samples become floats over 32768, so -32768 maps to exactly -1.0 and 32767 to just under 1.0.
constexpr float full_scale = 32768.0f;

int16_t to_sample(float v) {
    // Rounds to nearest and clamps, so a stretched peak past full scale saturates instead of
    // wrapping: 1.1 gives 36045, which becomes 32767.
    const float s = std::nearbyint(v * full_scale);
    return int16_t(std::clamp(s, -32768.0f, 32767.0f));
}

}  // namespace

time_stretch::time_stretch(int rate)
    : engine_(std::make_unique<soundtouch::SoundTouch>()), fade_frames_(std::max(1, rate / 200)) {
    if (rate <= 0) throw std::invalid_argument("time_stretch: the rate must be positive");
    engine_->setSampleRate(unsigned(rate));
    engine_->setChannels(2);
    engine_->setTempo(tempo_);
}

time_stretch::~time_stretch() = default;

void time_stretch::set_tempo(double tempo) {
    if (!(tempo >= slowest && tempo <= fastest))
        throw std::invalid_argument("time_stretch: tempo out of range");
    tempo_ = tempo;
    engine_->setTempo(tempo);
}

void time_stretch::put(std::span<const int16_t> samples) {
    const size_t frames = samples.size() / 2;
    scratch_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) scratch_[i] = float(samples[i]) / full_scale;
    engine_->putSamples(scratch_.data(), unsigned(frames));
}

size_t time_stretch::take(std::span<int16_t> out) {
    // Never asks the engine for more than it holds.
    const size_t wanted = std::min(out.size() / 2, ready());
    if (wanted == 0) return 0;
    scratch_.resize(wanted * 2);
    const size_t got = engine_->receiveSamples(scratch_.data(), unsigned(wanted));
    for (size_t f = 0; f < got; ++f) {
        float* frame = &scratch_[f * 2];
        if (fade_left_ > 0) {
            // From the last frame before the reset into the new sound.
            const float g = 1.0f - float(fade_left_) / float(fade_frames_ + 1);
            for (int c = 0; c < 2; ++c) frame[c] = g * frame[c] + (1.0f - g) * last_[c];
            --fade_left_;
        }
        out[f * 2] = to_sample(frame[0]);
        out[f * 2 + 1] = to_sample(frame[1]);
    }
    if (got > 0) {
        // The rounded output is kept, so a later reset fades from the frame actually emitted.
        last_[0] = float(out[got * 2 - 2]) / full_scale;
        last_[1] = float(out[got * 2 - 1]) / full_scale;
    }
    return got;
}

size_t time_stretch::ready() const { return engine_->numSamples(); }

void time_stretch::flush() { engine_->flush(); }

void time_stretch::reset() {
    engine_->clear();
    // Unlike clear(), a reset arms the fade.
    fade_left_ = fade_frames_;
}

void time_stretch::clear() {
    engine_->clear();
    fade_left_ = 0;
}

double time_stretch::content_offset() const {
    const int window = engine_->getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE);
    // Half a window times (1 - tempo): at 0.25x that is 0.375 windows ahead; at 4x it is 1.5
    // windows behind.
    return (1.0 - tempo_) * window / 2;
}
