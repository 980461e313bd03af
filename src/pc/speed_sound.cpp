// speed_sound.cpp — the exact passage at 1x and -1x, SoundTouch (through
// time_stretch) at the other speeds, each stretch reversed before it goes in
// when the show plays backwards, and every frame out through one queue,
// where a join between the passage and the stretcher is faded.
#include "pc/speed_sound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

speed_sound::speed_sound(int rate) : stretch_(rate), fade_frames_(std::max(1, rate / 200)) {}

void speed_sound::set_speed(double speed) {
    const double size = std::abs(speed);
    if (!(size >= time_stretch::slowest && size <= time_stretch::fastest))
        throw std::invalid_argument("speed_sound: speed out of range");
    if (speed == speed_) return;
    const bool turned = (speed < 0) != (speed_ < 0);
    const bool was_exact = exact();
    speed_ = speed;
    if (!was_exact && !turned && !exact()) {
        stretch_.set_tempo(size);  // the stretcher follows on its own
        return;
    }
    // Into or out of the exact passage, or a turn: what the stretcher has
    // made stays, what it holds goes, and the new sound fades in from the
    // last frame made.
    if (!was_exact) pull();
    stretch_.clear();
    if (!exact()) stretch_.set_tempo(size);
    join();
}

void speed_sound::put(std::span<const int16_t> frames) {
    const size_t samples = frames.size() / 2 * 2;
    if (samples == 0) return;
    std::span<const int16_t> in = frames.first(samples);
    if (speed_ < 0) {
        scratch_.assign(in.begin(), in.end());
        reverse_frames(scratch_);
        in = scratch_;
    }
    if (exact()) {
        append(in);
        return;
    }
    stretch_.put(in);
    pull();
}

size_t speed_sound::take(std::span<int16_t> out) {
    const size_t frames = std::min(out.size() / 2, ready());
    std::copy_n(queue_.begin() + long(queue_read_), frames * 2, out.begin());
    queue_read_ += frames * 2;
    if (frames > 0) {
        last_taken_[0] = queue_[queue_read_ - 2];
        last_taken_[1] = queue_[queue_read_ - 1];
    }
    if (queue_read_ == queue_.size()) {
        queue_.clear();
        queue_read_ = 0;
    }
    return frames;
}

size_t speed_sound::ready() const { return (queue_.size() - queue_read_) / 2; }

void speed_sound::flush() {
    if (exact()) return;
    stretch_.flush();
    pull();
}

void speed_sound::clear() {
    queue_.clear();
    queue_read_ = 0;
    stretch_.clear();
    fade_left_ = 0;
    last_[0] = last_[1] = 0;
    last_taken_[0] = last_taken_[1] = 0;
    made_any_ = false;
}

void speed_sound::drop_last(size_t frames) {
    const size_t dropped = std::min(frames, ready());
    if (dropped == 0) return;
    queue_.resize(queue_.size() - dropped * 2);
    if (queue_.size() >= 2) {
        last_[0] = queue_[queue_.size() - 2];
        last_[1] = queue_[queue_.size() - 1];
    } else {
        last_[0] = last_taken_[0];
        last_[1] = last_taken_[1];
    }
    if (queue_read_ == queue_.size()) {
        queue_.clear();
        queue_read_ = 0;
    }
    join();  // what comes next fades in from the frame now last
}

void speed_sound::reverse_frames(std::span<int16_t> frames) {
    const size_t count = frames.size() / 2;
    for (size_t i = 0, j = count; i + 1 < j--; ++i) {
        std::swap(frames[i * 2], frames[j * 2]);
        std::swap(frames[i * 2 + 1], frames[j * 2 + 1]);
    }
}

void speed_sound::pull() {
    while (const size_t n = stretch_.ready()) {
        made_.resize(n * 2);
        made_.resize(stretch_.take(made_) * 2);
        if (made_.empty()) return;
        append(made_);
    }
}

void speed_sound::append(std::span<const int16_t> frames) {
    if (frames.size() < 2) return;
    const size_t at = queue_.size();
    queue_.insert(queue_.end(), frames.begin(), frames.end());
    for (size_t f = at; fade_left_ > 0 && f < queue_.size(); f += 2, --fade_left_) {
        // From the frame before the join into the new sound.
        const float g = 1.0f - float(fade_left_) / float(fade_frames_ + 1);
        for (int c = 0; c < 2; ++c)
            queue_[f + size_t(c)] =
                int16_t(std::lround(g * float(queue_[f + size_t(c)]) + (1 - g) * fade_from_[c]));
    }
    last_[0] = queue_[queue_.size() - 2];
    last_[1] = queue_[queue_.size() - 1];
    made_any_ = true;
}

// Nothing made yet: nothing to join.
void speed_sound::join() {
    if (!made_any_) return;
    fade_from_[0] = last_[0];
    fade_from_[1] = last_[1];
    fade_left_ = fade_frames_;
}
