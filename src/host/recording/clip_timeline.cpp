// The recording's own time: see clip_timeline.h.
#include "host/recording/clip_timeline.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "pc/time_stretch.h"

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;
// The show's sound kept about the place the clip's sound is read from: a
// run back from a keyframe (one a second of show) mixes what a frame back
// needs a second or so before it is read.
constexpr int64_t kept_seconds = 8;

// The clip's sample at `ns`, rounded down: the sound fills the picture's
// time up to there.
int64_t clip_sample(int64_t ns, int rate) { return ns * rate / ns_per_second; }

}  // namespace

clip_timeline::clip_timeline(int rate, int ticks_per_second)
    : rate_(rate),
      ticks_per_second_(ticks_per_second),
      stretcher_(std::make_unique<time_stretch>(rate)) {}

clip_timeline::~clip_timeline() = default;

// The kit's stretches fall on whole samples of show time: to the nearest.
int64_t clip_timeline::sample_at(int64_t ns) const {
    const int64_t scaled = ns * rate_;
    const int64_t half = ns_per_second / 2;
    return scaled >= 0 ? (scaled + half) / ns_per_second : -((half - scaled) / ns_per_second);
}

int64_t clip_timeline::clip_of(const show_moment& now) const {
    // Forwards the outputs' clock, which stands where the show was not
    // shown, over the speed; backwards the show time gone back over it.
    const double gone = forwards() ? double(now.output_ns - segment_.output_ns)
                                   : double(segment_.show_ns - now.show_ns);
    return std::max<int64_t>(segment_.clip_ns + std::llround(gone / size()), last_.clip_ns);
}

void clip_timeline::anchor(const show_moment& now) {
    anchored_ = true;
    speed_ = now.speed;
    // The clip's time so far is the outputs' (black before the picture).
    pad_to(clip_sample(now.output_ns, rate_));
    segment_ = last_ = {now.output_ns, now.output_ns, now.show_ns};
    turn_to(now.speed);
}

// From the last frame on, at `speed`: the sound of the way so far made to
// where the picture reached, the stretcher emptied where its sound ends
// (another way, or no stretch), the clip's sound put back in step with its
// picture, and the reading starts again at the last frame's tick.
void clip_timeline::turn_to(double speed) {
    make_sound();
    const bool was_stretched = stretched(), was_forwards = forwards();
    speed_ = speed;
    segment_ = last_;
    const bool goes_on = was_stretched && stretched() && forwards() == was_forwards;
    if (!goes_on) {
        // The stretcher, where it played, has all it holds out; what it made
        // beyond the picture's time goes, what it made short is filled.
        if (stretcher_used_) empty_stretcher();
        const int64_t in_step = clip_sample(segment_.clip_ns, rate_);
        if (made_ < in_step) {
            pad_to(in_step);
        } else {
            const int64_t over = std::min<int64_t>(made_ - in_step, int64_t(ready_.size() / 2));
            ready_.resize(ready_.size() - size_t(over) * 2);
            made_ -= over;
        }
    }
    // Forwards a frame's sound starts at its tick; backwards it is that
    // tick's sound reversed, read down from the tick's end.
    cursor_ = limit_ = sample_at(last_.show_ns) + (forwards() ? 0 : rate_ / ticks_per_second_);
    if (!stretched()) return;
    if (!goes_on) stretcher_->reset();
    stretcher_->set_tempo(size());
}

int64_t clip_timeline::frame(const show_moment& now) {
    if (!anchored_) {
        if (now.show_ns < 0) {
            pad_to(clip_sample(now.output_ns, rate_));
            return now.output_ns;
        }
        anchor(now);
        return last_.clip_ns;
    }
    if (now.speed != speed_) turn_to(now.speed);
    const int64_t clip_ns = clip_of(now);
    last_ = {clip_ns, now.output_ns, now.show_ns};
    // The sound of the frames before this one, as far as it reaches.
    reach(forwards() ? sample_at(now.show_ns) : sample_at(now.show_ns) + rate_ / ticks_per_second_);
    return clip_ns;
}

int64_t clip_timeline::at(const show_moment& now) {
    if (!anchored_) {
        if (now.show_ns < 0) {
            pad_to(clip_sample(now.output_ns, rate_));
            return now.output_ns;
        }
        anchor(now);
        return last_.clip_ns;
    }
    if (forwards()) return clip_of(now);
    return last_.clip_ns + std::llround(double(ns_per_second) / ticks_per_second_ / size());
}

int64_t clip_timeline::end(const show_moment& now) {
    const int64_t clip_ns = at(now);
    if (!anchored_) return clip_ns;
    // Forwards, the show's sound as far as the outputs' clock went past the
    // last frame; backwards, the last frame's own tick reversed.
    reach(forwards() ? sample_at(segment_.show_ns + (now.output_ns - segment_.output_ns))
                     : sample_at(last_.show_ns));
    return clip_ns;
}

void clip_timeline::reach(int64_t limit) {
    limit_ = forwards() ? std::max(limit_, limit) : std::min(limit_, limit);
    make_sound();
}

// The show's sound from the cursor to the limit, reversed backwards,
// stretched at any speed but 1, into the clip's sound.
void clip_timeline::make_sound() {
    if (forwards() ? limit_ <= cursor_ : limit_ >= cursor_) return;
    std::vector<int16_t> piece;
    read_show(std::min(cursor_, limit_), std::max(cursor_, limit_), piece);
    cursor_ = limit_;
    if (!forwards())
        for (size_t a = 0, b = piece.size() - 2; a < b; a += 2, b -= 2) {
            std::swap(piece[a], piece[b]);
            std::swap(piece[a + 1], piece[b + 1]);
        }
    forget_far_sound();
    if (!stretched()) {
        ready_.insert(ready_.end(), piece.begin(), piece.end());
        made_ += int64_t(piece.size() / 2);
        return;
    }
    stretcher_used_ = true;
    stretcher_->put(piece);
    std::vector<int16_t> out;
    while (const size_t frames = stretcher_->ready()) {
        out.resize(frames * 2);
        const size_t got = stretcher_->take(out);
        if (got == 0) break;
        ready_.insert(ready_.end(), out.begin(), out.begin() + std::ptrdiff_t(got * 2));
        made_ += int64_t(got);
    }
}

// What the stretcher holds comes out (at the end, or where its sound
// ends), and it starts afresh.
void clip_timeline::empty_stretcher() {
    stretcher_->flush();
    std::vector<int16_t> out(stretcher_->ready() * 2);
    const size_t got = stretcher_->take(out);
    ready_.insert(ready_.end(), out.begin(), out.begin() + std::ptrdiff_t(got * 2));
    made_ += int64_t(got);
    stretcher_->reset();
    stretcher_used_ = false;
}

// Show samples [from, to), silence where the kit mixed none.
void clip_timeline::read_show(int64_t from, int64_t to, std::vector<int16_t>& out) const {
    out.assign(size_t(to - from) * 2, 0);
    auto it = show_sound_.upper_bound(from);
    if (it != show_sound_.begin()) --it;
    for (; it != show_sound_.end() && it->first < to; ++it) {
        const int64_t start = it->first;
        const int64_t a = std::max(from, start);
        const int64_t b = std::min(to, start + int64_t(it->second.size() / 2));
        if (a < b)
            std::copy(it->second.begin() + (a - start) * 2, it->second.begin() + (b - start) * 2,
                      out.begin() + (a - from) * 2);
    }
}

void clip_timeline::forget_far_sound() {
    const int64_t centre = cursor_, keep = kept_seconds * rate_;
    while (!show_sound_.empty()) {
        auto first = show_sound_.begin();
        if (first->first + int64_t(first->second.size() / 2) >= centre - keep) break;
        show_sound_.erase(first);
    }
    show_sound_.erase(show_sound_.upper_bound(centre + keep), show_sound_.end());
}

void clip_timeline::show_sound(const int16_t* frames, int count, int64_t show_ns) {
    if (show_ns < 0 || count <= 0) return;
    const int64_t end = sample_at(show_ns), start = end - count;
    show_sound_[start].assign(frames, frames + size_t(count) * 2);
    // Before the clip begins (a run on unseen to --start) only the latest is
    // kept: the clip starts where it stops.
    if (!anchored_) {
        const int64_t keep = kept_seconds * rate_;
        while (!show_sound_.empty() && show_sound_.begin()->first < start - keep)
            show_sound_.erase(show_sound_.begin());
    }
}

void clip_timeline::pad_to(int64_t sample) {
    if (made_ >= sample) return;
    ready_.resize(ready_.size() + size_t(sample - made_) * 2, 0);
    made_ = sample;
}

void clip_timeline::take_sound(std::vector<int16_t>& out) {
    make_sound();
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
}

void clip_timeline::take_last_sound(std::vector<int16_t>& out) {
    make_sound();
    if (stretcher_used_) empty_stretcher();
    take_sound(out);
}
