// The recording's own time: see clip_timeline.h.
#include "host/recording/clip_timeline.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "pc/speed_sound.h"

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
      sound_(std::make_unique<speed_sound>(rate)) {}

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
    sound_->set_speed(speed_);
    start_reading();
}

// From the last frame on, at `speed`.  Between two stretched speeds the same
// way the stretcher goes on at the new tempo.  Anything else starts the
// sound afresh: the stretcher, where it played, gives out all it holds, what
// it made beyond the picture's time goes, and the new sound fades in from
// the last sample kept (speed_sound joins it).
void clip_timeline::turn_to(double speed) {
    make_sound();
    const bool was_stretched = stretched(), was_forwards = forwards();
    speed_ = speed;
    segment_ = last_;
    if (was_stretched && stretched() && forwards() == was_forwards) {
        sound_->set_speed(speed);
        return;
    }
    sound_->flush();
    const int64_t over = made() - clip_sample(segment_.clip_ns, rate_);
    if (over > 0) sound_->drop_last(size_t(over));
    sound_->set_speed(speed);
    start_reading();
}

// The reading starts at the last frame: forwards a frame's sound starts at
// its tick; backwards it is that tick's sound reversed, read down from the
// tick's end.  It starts earlier (backwards: later) by what the stretcher's
// windows play ahead of their place, and by what the clip's sound is short
// of its picture, so that the sound is in step with the picture from here
// on.  Forwards it goes back no further than the show's start, backwards no
// further than the kit has mixed: the rest of a shortfall stays behind (a
// few milliseconds).
void clip_timeline::start_reading() {
    const int64_t tick = rate_ / ticks_per_second_;
    const int64_t start = sample_at(last_.show_ns) + (forwards() ? 0 : tick);
    const int64_t short_of = std::max<int64_t>(0, clip_sample(last_.clip_ns, rate_) - made());
    const int64_t lead = std::llround(sound_->content_offset() + double(short_of) * size());
    if (forwards())  // not before the show's first sample: there is only silence
        cursor_ = std::max(start - lead, std::min<int64_t>(start, 0));
    else
        cursor_ = std::min(start + lead, std::max(start, newest_show_sample()));
    limit_ = cursor_;
}

// Until the show's first moment anchors the clip: silence up to the output's
// time, then the anchor.  The clip time to answer, or none once anchored.
std::optional<int64_t> clip_timeline::before_anchor(const show_moment& now) {
    if (anchored_) return std::nullopt;
    if (now.show_ns < 0) {
        pad_to(clip_sample(now.output_ns, rate_));
        return now.output_ns;
    }
    anchor(now);
    return last_.clip_ns;
}

int64_t clip_timeline::frame(const show_moment& now) {
    if (const std::optional<int64_t> clip_ns = before_anchor(now)) return *clip_ns;
    if (now.speed != speed_) turn_to(now.speed);
    const int64_t clip_ns = clip_of(now);
    last_ = {clip_ns, now.output_ns, now.show_ns};
    // The sound of the frames before this one, as far as it reaches.
    reach(forwards() ? sample_at(now.show_ns) : sample_at(now.show_ns) + rate_ / ticks_per_second_);
    return clip_ns;
}

int64_t clip_timeline::at(const show_moment& now) {
    if (const std::optional<int64_t> clip_ns = before_anchor(now)) return *clip_ns;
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
    end_sample_ = sample_at(clip_ns);  // to the nearest, as the capture cuts it
    return clip_ns;
}

void clip_timeline::reach(int64_t limit) {
    limit_ = forwards() ? std::max(limit_, limit) : std::min(limit_, limit);
    make_sound();
}

// The show's sound from the cursor to the limit, in the show's order: the
// speed_sound plays it on forwards, reversed backwards, stretched at any
// speed but 1 either way.
void clip_timeline::make_sound() {
    if (forwards() ? limit_ <= cursor_ : limit_ >= cursor_) return;
    std::vector<int16_t> piece;
    read_show(std::min(cursor_, limit_), std::max(cursor_, limit_), piece);
    cursor_ = limit_;
    forget_far_sound();
    sound_->put(piece);
}

int64_t clip_timeline::made() const {
    return made_ + int64_t(silence_.size() / 2) + int64_t(sound_->ready());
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

// The end of the latest sound the kit mixed.
int64_t clip_timeline::newest_show_sample() const {
    if (show_sound_.empty()) return 0;
    const auto& last = *show_sound_.rbegin();
    return last.first + int64_t(last.second.size() / 2);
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

// Silence up to `sample` (before the picture, with nothing in sound_).
void clip_timeline::pad_to(int64_t sample) {
    const int64_t now = made();
    if (now >= sample) return;
    silence_.resize(silence_.size() + size_t(sample - now) * 2, 0);
}

void clip_timeline::take_sound(std::vector<int16_t>& out) {
    make_sound();
    out.insert(out.end(), silence_.begin(), silence_.end());
    made_ += int64_t(silence_.size() / 2);
    silence_.clear();
    const size_t at = out.size();
    out.resize(at + sound_->ready() * 2);
    const size_t got = sound_->take({out.data() + at, out.size() - at});
    out.resize(at + got * 2);
    made_ += int64_t(got);
}

// The stretcher emptied, less what it made past the clip's end (the
// windows it plays ahead of their place).
void clip_timeline::take_last_sound(std::vector<int16_t>& out) {
    make_sound();
    sound_->flush();
    if (end_sample_ >= 0 && made() > end_sample_) sound_->drop_last(size_t(made() - end_sample_));
    take_sound(out);
}
