// The sound kit's output while the show plays backwards: reversed blocks of
// the show's forward sound (pc/host/audio.h, sound_backwards_*), placed on
// the backward clock and started again there when they stray from it.  The
// forward half (sound_output.cpp) hands the host's output over and takes it
// back (pc/internal/sound_output.h).
//
// The output plays the blocks it is given reversed through `stream` at the
// viewer's (negative) speed.  Output frame j after the anchor plays show
// frame back_anchor - j * |speed| (show frames: 315 a tick).  `back_low` is
// the show frame the sound fed to the stream reaches down to, where the
// next block must end to go on without a seam.  The latest block is kept,
// to start again from inside it.
//
// Where the sound sits is checked against the backward clock (where the
// show is now, between two pictures) at every follow, as forwards: a frame
// written now is heard once the output has played what it holds, when the
// clock will be that many frames of the output times |speed| lower.  At -4x
// a page's output holds a tenth of a second or more: nearly half a second of
// show.  The sound that far below the clock may not be given yet (a block
// is made when the picture reaches the end of the one before); then the
// output stays silent until it is, and starts there, in step, rather than
// playing what was given from a place the picture has left.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "pc/host/audio.h"
#include "pc/internal/scheduler.h"
#include "pc/internal/sound_output.h"
#include "pc/speed_sound.h"

namespace {

bool backwards = false;
// The host's output, while it is open (null: none).
audio_output* device() { return sound_output_host(); }
speed_sound stream(sound_mix_rate);
int64_t written = 0;  // output frames written since the anchor
std::vector<int16_t> out_frames;

double back_speed = -1.0;
int64_t back_anchor = 0, back_low = 0;
double back_clock = 0;     // the show frame the backward clock stood at, the last follow
std::chrono::steady_clock::time_point back_clock_at;  // and when
bool back_fed = false;     // the stream was fed from the anchor on
std::vector<int16_t> back_block;  // the latest block given
int64_t back_block_first = 0;     // its first show frame
constexpr int64_t frames_per_tick = sound_mix_rate / 140;
// Backwards the blocks come a second of show at a time, each made while the
// one after plays: the output holds a quarter of a second, to play on while
// the next is made.
constexpr int64_t backwards_lead = sound_mix_rate / 4;

int64_t back_block_end() { return back_block_first + int64_t(back_block.size() / 2); }

void back_put(int64_t from, int64_t to) {  // show frames [from, to) of the latest block
    from = std::max(from, back_block_first);
    to = std::min(to, back_block_end());
    if (to <= from) return;
    stream.put({back_block.data() + (from - back_block_first) * 2, size_t(to - from) * 2});
    back_low = from;
    back_fed = true;
}

// A cut starts the sound again where the clock is: not twice where it still
// stands with no new block (the picture stands while the block before is
// made, the output drains what it holds, and a cut at every wait played the
// same stretch again from nothing each time).
double back_cut_clock = -1;
int64_t back_blocks_given = 0, back_cut_blocks = -1;

bool back_may_cut(double clock) {
    if (clock == back_cut_clock && back_blocks_given == back_cut_blocks) return false;
    back_cut_clock = clock;
    back_cut_blocks = back_blocks_given;
    return true;
}

// How far, in show frames, the sound may stray from the clock before it is
// started again there: the output's own allowance, never under 4 ms of the
// output (at -4x a few milliseconds of the output are a lot of show).
double back_astray() {
    return std::max(device()->stray_ms() * sound_mix_rate / 1000, -back_speed * sound_mix_rate / 250);
}

// The output cut, and played from where the clock will be when what is
// written next is heard: the show frame `frame` now, less what the output
// holds after the cut times |speed|.  A stretcher plays a little ahead of
// its place (content_offset): it is fed from that much later in the show.
// Only from the latest block: below it, nothing is fed and the stream waits
// for the next block (sound_backwards_give).
void back_anchor_at(double frame) {
    device()->restart();
    stream.clear();
    stream.set_speed(back_speed);
    back_fed = false;
    const int64_t target = std::llround(frame - double(device()->queued_frames()) * -back_speed);
    const int64_t ahead = std::llround(stream.content_offset());
    int64_t start = target + ahead;
    if (back_block_first <= target && target <= back_block_end()) start = std::min(start, back_block_end());
    back_anchor = start - ahead;
    back_low = start;
    written = 0;
    if (target >= back_block_first) back_put(back_block_first, start);
}

// The show frame heard now (what the output has played of what it was written).
double back_heard_frame() {
    const int64_t heard_out = written - device()->queued_frames();
    return double(back_anchor) - double(heard_out) * -back_speed;
}

void back_write_on(double clock) {
    const double size = -back_speed;
    // Where the frame written next plays against where it should: astray
    // (the output ran dry while a block was made, a busy page fed it late),
    // the sound starts again where the clock will be.  The same test as
    // heard-against-picture while the output plays, and the one that
    // still holds once it has run dry.
    const double next = double(back_anchor) - double(written) * size;
    const double wanted = clock - double(device()->queued_frames()) * size;
    const bool can_start = back_block_first <= wanted && wanted <= double(back_block_end());
    if (std::abs(next - wanted) > back_astray() && (can_start || back_fed) && back_may_cut(clock)) {
        back_anchor_at(clock);
        if (!back_fed) return;  // silent until the block below is given
    }
    // Written on to the lead beyond what is heard now.
    const int64_t heard_out = std::llround((double(back_anchor) - clock) / size);
    int64_t left = heard_out + std::max<int64_t>(backwards_lead, device()->lead_frames()) - written;
    while (left > 0 && stream.ready() > 0) {
        out_frames.resize(size_t(std::min<int64_t>(left, int64_t(stream.ready()))) * 2);
        const size_t got = stream.take(out_frames);
        device()->write(out_frames.data(), int(got));
        written += int64_t(got);
        left -= int64_t(got);
    }
}

bool back_heard() { return device() && !sound_output_detached() && backwards; }

}  // namespace

void sound_backwards_start(double speed_wanted, double tick) {
    interrupt_guard guard;
    if (!device() || sound_output_detached()) return;
    if (!(speed_wanted < 0 && -speed_wanted >= time_stretch::slowest &&
          -speed_wanted <= time_stretch::fastest))
        return;
    backwards = true;
    back_speed = speed_wanted;
    back_clock = tick * frames_per_tick;
    back_clock_at = std::chrono::steady_clock::now();
    back_cut_clock = back_clock;
    back_cut_blocks = back_blocks_given;
    back_anchor_at(back_clock);
    sound_output_leave_to_backwards();
}

void sound_backwards_give(const int16_t* frames, int64_t count, int64_t first_tick) {
    interrupt_guard guard;
    if (count <= 0) return;
    const int64_t first = first_tick * frames_per_tick;
    // A block made ahead is given again when its first frame is shown: the
    // output holds it already, with what it kept of the block above (which
    // a cut there, the clock still above the block, starts from).
    if (!back_block.empty() && first >= back_block_first && first + count <= back_block_end()) return;
    if (!back_block.empty() && first < back_block_first && first + count >= back_block_first) {
        // The block below the latest, given while the latest plays: kept
        // below it, with at most a block's length of it above, so that the
        // sound plays on into it with no wait and a cut can still start in
        // either.
        const int64_t below = back_block_first - first;
        const int64_t above = std::min<int64_t>(count, back_block_end() - back_block_first);
        std::vector<int16_t> joined(frames, frames + below * 2);
        joined.insert(joined.end(), back_block.begin(), back_block.begin() + above * 2);
        back_block.swap(joined);
    } else {
        back_block.assign(frames, frames + count * 2);
    }
    ++back_blocks_given;
    back_block_first = first;
    if (!back_heard()) return;  // kept for the start
    // The stream goes on from where it reached down to: from this block's
    // end when it does not reach up there (a gap), from inside it when the
    // stream waits below it.
    const int64_t end = back_block_end();
    if (end < back_low) back_low = end;
    back_put(back_block_first, back_low);
}

void sound_backwards_follow(double tick) {
    interrupt_guard guard;
    back_clock = tick * frames_per_tick;
    back_clock_at = std::chrono::steady_clock::now();
    if (back_heard()) back_write_on(back_clock);
}

// Backwards the sound is behind the picture when it plays a later moment;
// 0 while nothing is heard (it waits for a block).  Against the clock now:
// it has run on since the last follow (a page follows once a display
// frame), by up to two display frames' worth, as forwards.
int64_t backwards_heard_behind() {
    if (!device() || !device()->sounding()) return 0;
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - back_clock_at).count();
    const double clock = back_clock - std::min(since, 1.0 / 30) * sound_mix_rate * -back_speed;
    return std::llround(back_heard_frame() - clock);
}

void sound_backwards_stop() {
    interrupt_guard guard;
    if (!backwards) return;
    backwards = false;
    // Its block is of where backward play was: played again from elsewhere,
    // it was heard there, and the stream reached below the next block given.
    back_block.clear();
    back_block_first = 0;
    stream.clear();
    sound_output_back_from_backwards();
}

bool sound_backwards_playing() { return backwards; }
