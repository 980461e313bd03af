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

// The events run on the simulated clock while the host plays on the real
// one: the viewer's clock catching up the time a piece of keyframes took,
// its events run one after the other at once.  The device plays on by the
// wall's time meanwhile, which the events reach only when they are through:
// compared with each of them on the way, the sound was ahead of the picture
// by what was still to catch up, and a cut there placed it that far behind.
bool clock_catching_up() {
    return timer_clock() == clock_kind::simulated && timer_played_clock() == clock_kind::real;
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
    if (!clock_catching_up() && std::abs(heard_out - (due_now - anchor_queue)) > astray && may_cut()) {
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
    if (heard() && anchored && !sound_backwards_playing()) anchor_here();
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

// Against the show's time now: the frames due are those of the kit's last
// timer call, and the show's clock has run on since (a page runs the calls
// once a display frame).
int64_t sound_heard_behind() {
    interrupt_guard guard;
    if (sound_backwards_playing()) return backwards_heard_behind();
    if (!heard() || !anchored) return 0;
    return kit_frames_due() + frames_since_due(true) - sound_output_audible_frame();
}

void sound_follow_gates() {
    interrupt_guard guard;
    if (!(output_open && output) || output_detached) return;
    if (sound_backwards_playing()) {  // the reversed blocks play, unless paused
        sound_output_follow_hold();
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

// ---- for the backward half ----

audio_output* sound_output_host() { return output_open ? output : nullptr; }

void sound_output_follow_hold() {
    if (gate_sound_held() != output_held) {
        output_held = !output_held;
        output->pause(output_held);
    }
}

void sound_output_leave_to_backwards() {
    anchored = false;
    output_silent = true;  // the kit's own sound: the gates' answer, once backwards ends
    sound_output_follow_hold();
}

void sound_output_back_from_backwards() {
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
