// The sound kit's output half: what the host's output is given of the song
// the kit mixes (pc/internal/sound_output.h).
//
// The output plays the kit's frames through a speed_sound at the viewer's
// speed: at 1x exactly as mixed, at 0.25x .. 4x time-stretched with the
// pitch kept.  Its frames are placed on the show's time by an anchor taken
// at every fresh start (a song's start, the end of a silence, another
// speed): output frame j after it is kit frame anchor + j * speed.  The
// anchor leaves out what the output still plays of before (its queue, a
// device's buffer), so that what is heard is where the picture is: the
// show's clock runs at the same speed, and the frames due grow by `speed`
// kit frames for each frame the device plays.  A real device gets its lead
// ahead of that, mixed ahead of the timer (the kit's pending frames, which
// it hands out in turn, so the song is the same sample for sample).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/internal/gates.h"
#include "pc/internal/scheduler.h"
#include "pc/internal/sound_output.h"
#include "pc/speed_sound.h"

namespace {

audio_output* output = nullptr;
bool output_open = false;
// The output follows the gates (pc/host/gates.h): silent while the show
// runs on unseen to a target or plays backwards, held while paused.  The kit
// mixes all the same, so the sound that follows is the uninterrupted song's;
// a returning output starts afresh in step.
bool output_silent = false;
bool output_held = false;
// While keyframes are made ahead of the viewer the kit plays another stretch
// of the song, unheard, and leaves the output as it is: what it holds and
// plays meanwhile is the viewer's.
bool output_detached = false;
// Backwards the output plays reversed blocks (below), not the kit's sound.
bool backwards = false;

// The kit's sound at the viewer's speed, and where it stands.
double speed = 1.0;
// The pace the song plays at: the viewer's speed, or less while the host
// cannot keep up with it (the page at 4x on a busy machine): the frames due
// then move slower than the show's clock, and the picture with them.  The
// sound follows the picture, stretched to the pace the host kept, rather
// than running ahead and being cut back every display frame.
double pace = 1.0;
speed_sound stream(sound_mix_rate);
int64_t anchor = 0;       // the kit frame output frame 0 plays
int64_t anchor_due = 0;   // the frames due at the anchor
int64_t anchor_queue = 0; // output frames still to play of before, at the anchor
int64_t written = 0;      // output frames written since the anchor
int64_t fed = 0;          // the next kit frame for the stream
bool anchored = false;    // written from the anchor on (a song plays, heard)
std::vector<int16_t> out_frames;

// The last frames due, kept for a fresh start at a slow speed: the
// stretcher's windows play a little ahead of their place (content_offset),
// so it is fed from a little before the frame it is to play first.
std::vector<int16_t> history;
int64_t history_end = -1;  // the kit frame after the last one kept
constexpr int64_t history_most = 4096;

bool heard() { return output_open && output && !output_silent && !output_detached; }

// The show's time past the kit's last timer call, in kit frames: the
// frames due are those of that call, and the show's clock has run on since
// (a page runs the calls once a display frame).  The sound is placed by up
// to two display frames' worth of it (at the speed it ran at, or 1x): more
// is a host that cannot keep up, whose picture lags the clock too.
int64_t frames_since_due(bool whole = false) {
    const int64_t since = std::max<int64_t>(0, timer_now_ns() - timer_grid_ns());
    const int64_t frames = since * sound_mix_rate / 1'000'000'000;
    return whole ? frames : std::min<int64_t>(frames, std::llround(std::max(speed, 1.0) * sound_mix_rate / 30));
}

// The share of the show's clock the frames due kept up with, measured over
// half a second of wall time at a time (1: all of it).
int64_t share_from_ns = -1, share_from_due = 0;
double host_share = 1.0;
// Cuts of a sound astray: two at once (a hiccup is mended at once), then two
// a second at most, earned as the show's clock runs (at the viewer's speed).
constexpr double cuts_held_most = 2;
double cuts_left = cuts_held_most;
int64_t cuts_counted_ns = -1;  // the show's clock when cuts_left was last earned

bool may_cut() {
    const int64_t now = timer_now_ns();
    if (cuts_counted_ns >= 0 && now > cuts_counted_ns)
        cuts_left = std::min(cuts_held_most, cuts_left + double(now - cuts_counted_ns) / (speed * 0.5e9));
    cuts_counted_ns = now;
    if (cuts_left < 1) return false;
    cuts_left -= 1;
    return true;
}

void measure_host_share() {
    const int64_t now = timer_now_ns(), due = kit_frames_due();
    if (share_from_ns < 0 || now < share_from_ns || due < share_from_due) {
        share_from_ns = now;
        share_from_due = due;
        return;
    }
    const double span = double(now - share_from_ns);
    if (span < speed * 0.5e9) return;
    host_share = std::clamp(double(due - share_from_due) / (span * sound_mix_rate / 1e9), 0.0, 1.0);
    share_from_ns = now;
    share_from_due = due;
}

void forget_host_share() {
    share_from_ns = -1;
    host_share = 1.0;
}

// A change of speed or of the gates starts the cuts afresh; a restore
// does not (the page returns the viewer's machine after every piece of
// keyframes, and each return gave the cuts back).
void forget_cuts() {
    cuts_left = cuts_held_most;
    cuts_counted_ns = -1;
}

// The viewer's speed while the host keeps up (within a tenth), else the
// share it kept of it; never slower than the stretcher goes.
double pace_wanted() {
    if (host_share >= 0.9) return speed;
    return std::max(speed * host_share, time_stretch::slowest);
}

void keep_history(int64_t first) {
    const int64_t due = kit_frames_due();
    if (first != history_end) history.clear();
    const int16_t* frames = kit_frames_ahead(first, due - first);
    history.insert(history.end(), frames, frames + (due - first) * 2);
    if (history.size() > size_t(history_most) * 2)
        history.erase(history.begin(), history.end() - history_most * 2);
    history_end = due;
}

// A fresh start from the show's place now: nothing held, and output frame 0
// plays the kit frame the show will be at when the output will have played
// what it still holds.
void anchor_here() {
    pace = pace_wanted();
    stream.clear();
    stream.set_speed(pace);
    anchor_queue = output->queued_frames();
    const int64_t due = kit_frames_due();
    anchor_due = due + frames_since_due();
    const int64_t ahead = std::llround(stream.content_offset());
    int64_t start = anchor_due + std::llround(double(anchor_queue) * pace) - ahead;
    fed = std::max(start, due);
    if (start < due) {  // from the frames kept, as far as they go back
        const int64_t kept_from = history_end == due ? due - int64_t(history.size() / 2) : due;
        start = std::max(start, kept_from);
        const size_t skip = size_t(start - kept_from) * 2;
        stream.put({history.data() + skip, history.size() - skip});
    }
    anchor = start + ahead;
    written = 0;
    anchored = true;
}

// Writes on until the output holds its lead beyond the frame due now (and
// beyond what it still played of before at the anchor).
void write_on() {
    if (!heard() || !anchored || !kit_song_playing()) return;
    measure_host_share();
    const int64_t due_out = std::llround(double(kit_frames_due() - anchor_due) / pace);
    // What the device has played against what it should have by now: astray
    // by more than the output allows (it ran dry, a busy host played late),
    // the sound starts again where the picture is.  At 4x a few
    // milliseconds of the device's are a lot of show: never less than 4 ms.
    const int64_t due_now = due_out + std::llround(double(frames_since_due()) / pace);
    const int64_t heard_out = written - output->queued_frames();
    const int64_t astray = std::max<int64_t>(std::llround(output->stray_ms() * sound_mix_rate / 1000 / pace),
                                             sound_mix_rate / 250);
    int64_t wanted = due_out + output->lead_frames() - written;
    // A host that cannot keep up strays again and again: the sound is cut
    // at most twice a second, each time at the pace the host kept.
    if (std::abs(heard_out - (due_now - anchor_queue)) > astray && may_cut()) {
        output->restart();
        anchor_here();  // from the frames due: written from nothing again, once
        wanted = output->lead_frames();
    }
    const bool exact = pace == 1.0;
    int64_t left = wanted;
    while (left > 0) {
        if (stream.ready() == 0) {
            // At 1x exactly the frames wanted; the stretcher a tick at a time.
            const int64_t count = exact ? left : std::max<int64_t>(315, std::llround(double(left) * pace));
            stream.put({kit_frames_ahead(fed, count), size_t(count) * 2});
            fed += count;
            if (stream.ready() == 0) continue;
        }
        out_frames.resize(size_t(std::min<int64_t>(left, int64_t(stream.ready()))) * 2);
        const size_t got = stream.take(out_frames);
        output->write(out_frames.data(), int(got));
        written += int64_t(got);
        left -= int64_t(got);
    }
}

}  // namespace

void sound_set_output(audio_output* o) { output = o; }

bool sound_output_open(int rate) {
    // A cold boot leaves the host's device open: it is the host's, not the PC's.
    if (!output_open) {
        output_open = output && output->open(rate);
        output_silent = output_held = false;
    }
    anchored = false;
    sound_follow_gates();
    return output_open;
}

bool sound_output_present() { return output_open && output; }

bool sound_output_detached() { return output_detached; }

void sound_output_close() {
    if (output_open && output) output->close();
    output_open = false;
    anchored = false;
}

void sound_output_song_started() {
    interrupt_guard guard;
    if (!heard()) return;
    anchor_here();
    write_on();
}

void sound_output_restored() {
    history.clear();
    history_end = -1;
    forget_host_share();
    if (heard() && anchored && !backwards) anchor_here();
}

void sound_output_frames_due(int64_t first) {
    if (sound_output_present()) keep_history(first);
    write_on();
}

int64_t sound_output_audible_frame() {
    if (!heard() || !anchored) return kit_frames_due();
    const int64_t heard_out = written - output->queued_frames();
    return anchor + std::llround(double(heard_out) * pace);
}

int64_t backwards_heard_behind();

// Against the show's time now: the frames due are those of the kit's last
// timer call, and the show's clock has run on since (a page runs the calls
// once a display frame).
int64_t sound_heard_behind() {
    interrupt_guard guard;
    if (backwards) return backwards_heard_behind();
    if (!heard() || !anchored) return 0;
    return kit_frames_due() + frames_since_due(true) - sound_output_audible_frame();
}

void sound_follow_gates() {
    interrupt_guard guard;
    if (!(output_open && output) || output_detached) return;
    if (backwards) {  // the reversed blocks play, unless paused
        if (gate_sound_held() != output_held) {
            output_held = !output_held;
            output->pause(output_held);
        }
        return;
    }
    const bool silent = gate_sound_silent();
    const bool hold = silent || gate_sound_held();
    double wanted = gate_sound_speed();
    if (!(wanted >= time_stretch::slowest && wanted <= time_stretch::fastest)) wanted = 1.0;
    if (silent != output_silent || (!silent && wanted != speed)) {
        output_silent = silent;
        speed = wanted;
        forget_host_share();
        forget_cuts();
        output->restart();  // silence at once, or a fresh start in step
        anchored = false;
        if (!silent && kit_song_playing()) {
            anchor_here();
            write_on();
        }
    }
    if (hold != output_held) {
        output_held = hold;
        output->pause(hold);
    }
}

void sound_detach_output(bool on) {
    interrupt_guard guard;
    output_detached = on;
}

// Half a sine's rise over the first frames, and its fall over the last.
void sound_grain() {
    interrupt_guard guard;
    if (!(output_open && output) || output_detached || !kit_song_playing()) return;
    constexpr int rise = sound_mix_rate / 200, fall = sound_mix_rate / 50;  // 5 ms, 20 ms
    const int16_t* song = kit_frames_ahead(kit_frames_due(), sound_grain_frames);
    std::vector<int16_t> grain(song, song + size_t(sound_grain_frames) * 2);
    for (int f = 0; f < sound_grain_frames; ++f) {
        double gain = 1.0;
        if (f < rise) gain = std::sin(std::numbers::pi / 2 * (f + 0.5) / rise);
        const int from_end = sound_grain_frames - 1 - f;
        if (from_end < fall) gain = std::min(gain, std::sin(std::numbers::pi / 2 * (from_end + 0.5) / fall));
        for (int c = 0; c < 2; ++c)
            grain[size_t(f) * 2 + size_t(c)] = int16_t(std::lround(grain[size_t(f) * 2 + size_t(c)] * gain));
    }
    output->play_grain(grain.data(), sound_grain_frames);
}

// ---- backwards ----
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

namespace {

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
    return std::max(output->stray_ms() * sound_mix_rate / 1000, -back_speed * sound_mix_rate / 250);
}

// The output cut, and played from where the clock will be when what is
// written next is heard: the show frame `frame` now, less what the output
// holds after the cut times |speed|.  A stretcher plays a little ahead of
// its place (content_offset): it is fed from that much later in the show.
// Only from the latest block: below it, nothing is fed and the stream waits
// for the next block (sound_backwards_give).
void back_anchor_at(double frame) {
    output->restart();
    stream.clear();
    stream.set_speed(back_speed);
    back_fed = false;
    const int64_t target = std::llround(frame - double(output->queued_frames()) * -back_speed);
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
    const int64_t heard_out = written - output->queued_frames();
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
    const double wanted = clock - double(output->queued_frames()) * size;
    const bool can_start = back_block_first <= wanted && wanted <= double(back_block_end());
    if (std::abs(next - wanted) > back_astray() && (can_start || back_fed) && back_may_cut(clock)) {
        back_anchor_at(clock);
        if (!back_fed) return;  // silent until the block below is given
    }
    // Written on to the lead beyond what is heard now.
    const int64_t heard_out = std::llround((double(back_anchor) - clock) / size);
    int64_t left = heard_out + std::max<int64_t>(backwards_lead, output->lead_frames()) - written;
    while (left > 0 && stream.ready() > 0) {
        out_frames.resize(size_t(std::min<int64_t>(left, int64_t(stream.ready()))) * 2);
        const size_t got = stream.take(out_frames);
        output->write(out_frames.data(), int(got));
        written += int64_t(got);
        left -= int64_t(got);
    }
}

bool back_heard() { return output_open && output && !output_detached && backwards; }

}  // namespace

void sound_backwards_start(double speed_wanted, double tick) {
    interrupt_guard guard;
    if (!(output_open && output) || output_detached) return;
    if (!(speed_wanted < 0 && -speed_wanted >= time_stretch::slowest &&
          -speed_wanted <= time_stretch::fastest))
        return;
    backwards = true;
    back_speed = speed_wanted;
    anchored = false;
    back_clock = tick * frames_per_tick;
    back_clock_at = std::chrono::steady_clock::now();
    back_cut_clock = back_clock;
    back_cut_blocks = back_blocks_given;
    back_anchor_at(back_clock);
    output_silent = true;  // the kit's own sound: the gates' answer, once backwards ends
    if (output_held != gate_sound_held()) {
        output_held = !output_held;
        output->pause(output_held);
    }
}

void sound_backwards_give(const int16_t* frames, int64_t count, int64_t first_tick) {
    interrupt_guard guard;
    if (count <= 0) return;
    const int64_t first = first_tick * frames_per_tick;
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
    if (!(output_open && output) || !output->sounding()) return 0;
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
    if (!(output_open && output)) return;
    output->restart();
    output_silent = true;
    stream.clear();
    stream.set_speed(1.0);
    speed = pace = 1.0;
    forget_host_share();
    forget_cuts();
    sound_follow_gates();
}

bool sound_backwards_playing() { return backwards; }
