// The gates the stand-in PC's devices ask (pc/host/gates.h), as the
// viewer's transport answers them: what reaches the host's outputs while
// the show runs on unseen to a target, the console's keys recorded and fed
// back, a key that changes what the program does, --end.
#include <algorithm>
#include <atomic>

#include "pc/host/clock.h"
#include "pc/host/gates.h"
#include "pc/host/keyboard.h"
#include "pc/host/video.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

// A frame is presented at the end of the program's next wait, which on the
// simulated clock runs the timer's events up to the next tick of the
// program's clock: one tick of show time on, with one more for rounding.
// One beyond that to spare; a frame drawn that needs not be costs little.
constexpr int64_t frame_lookahead = 3;

// The adapter set a mode: the first graphics mode starts show time.  False
// when the outputs are not to hear of it (the show is running on unseen).
bool mode_set(int mode) {
    const bool graphics = video_mode_is_graphics(mode);
    // On the grid of the timer's ticks, so that a tick of show time is a
    // timer tick in every run, whenever the viewer answered the menu.
    if (graphics && mark_ns < 0) {
        if (console_replay && first_told_ns > timer_now_ns()) timer_advance_to(first_told_ns);
        mark_ns = timer_grid_ns();
        first_mode_telling = first_told_ns < 0 && !fast_forward;
    }
    // Back in text mode before the target: the show ended on the way (Esc
    // held); its closing line is for the viewer to see.
    if (!graphics && fast_forward && mark_ns >= 0) show_end_fast_forward();
    return !fast_forward;
}

// The outputs have heard of the mode (a window may have opened meanwhile).
// Show time starts again once the outputs have heard of the first graphics
// mode: the time a window took to open is not the show's (the music starts
// after it), so the show's tick is the uninterrupted run's, wherever a seek goes.
void mode_told() {
    if (!first_mode_telling) return;
    first_mode_telling = false;
    if (exact_start) timer_catch_up();  // the time the host took, as a replay lets it pass
    first_told_ns = timer_now_ns();
    mark_ns = timer_grid_ns();
}

// The frame being drawn now: false when it surely will not be shown (the
// show runs on unseen to a target further on than its presentation can
// fall, or has ended).
bool frame_wanted() {
    if (ending || slice != slice_state::none) return false;
    if (!fast_forward || mark_ns < 0) return true;
    const int64_t now = show_machine_ticks();
    // A block's run for backward play draws every frame it keeps: those the
    // display will show (blocks_draw_frame), and the last few, where its run
    // may yet end as a seek to its top.
    const bool collecting = blocks == block_phase::collecting;
    const int64_t first = collecting ? blocks_first_kept() : target.load();
    if (now + frame_lookahead >= first &&
        (!collecting || now + frame_lookahead >= target || blocks_draw_frame(now)))
        return true;
    unseen_until = now + frame_lookahead;
    return false;
}

void frame_done();

// A frame is complete: whether the outputs see it.  The end of a block's
// run for backward play is not shown (its frames are, later, in reverse);
// nor is the frame on screen the machine has gone back to unseen (landed),
// which the outputs have already.
bool frame_shown() {
    if (ending || slice != slice_state::none) return false;
    if (fast_forward) {
        if (mark_ns < 0 || show_machine_ticks() < target) return false;
        if (blocks == block_phase::collecting) {
            blocks_collected();
            return false;
        }
        const bool landed = blocks == block_phase::landing;
        show_end_fast_forward();
        if (landed) {
            // What waited for the machine to be back (a key pressed at the
            // frame on screen) comes now, as the frame is presented.
            show_apply_posted();
            frame_done();
            return false;
        }
    } else if (show_backward_lead_in_frame()) {
        return false;
    }
    first_frame_shown = std::min(first_frame_shown, show_machine_ticks());
    return true;
}

// The last frame to be seen, shown while the viewer has the show paused,
// stays on screen as every paused frame does: the program would go on to
// its shut-down, which waits for no tick.  The waits meanwhile take the
// viewer's requests: a step back or a seek leaves from here, play goes on
// to the shut-down.
void hold_last_frame() {
    if (!viewer_paused || ending || fast_forward || slice != slice_state::none) return;
    const int64_t last = show_last_frame_shown();
    if (last < 0 || show_machine_ticks() < last) return;
    static const std::atomic<int32_t> standing{0};
    while (viewer_paused && !ending) timer_idle(standing, 0);
}

// After the outputs have had a frame: the last one held while paused, and
// where --end takes effect.
void frame_done() {
    if (slice != slice_state::none) return;  // a frame of the keyframes made ahead
    hold_last_frame();
    if (ending || fast_forward) return;
    if (run_ends_backwards) {
        // Backwards, the frame at the floor (or the one shown for it, where
        // the floor's tick has no frame of its own) is the last.
        const int64_t floor = show_backward_floor();
        if (show_backwards() && (show_machine_ticks() <= floor || backwards_at == floor))
            show_end_here();
        return;
    }
    if (end_tick < 0 || show_machine_ticks() < end_tick) return;
    show_end_here();
}

// The kit's own sound is heard forwards at every speed (stretched, its pitch
// kept); backwards the show's sound is its blocks' reversed.  Seeks in a row
// bring grains, not the music.  The song starts to be heard once the start
// on the simulated clock is over, as after a replay.
bool sound_silent() {
    return fast_forward || exact_start || ending || viewer_speed < 0 ||
           steady_ns() < quiet_until_ns;
}

bool sound_held() { return viewer_paused; }

double sound_speed() { return show_speed_size(); }

bool console_muted() { return console_replay; }

// The console's next key: true with `key` set while a replay feeds back the
// recorded ones (the clock first runs on to when the key came).
bool console_replayed_key(int& key) {
    if (!console_replay || console_next >= console_keys.size()) return false;
    const console_key& k = console_keys[console_next++];
    timer_advance_to(k.ns);
    key = k.key;
    return true;
}

// A key the console read from the viewer, kept for replays.
void console_key_read(int key) {
    if (exact_start) timer_catch_up();  // when it came, as a replay feeds it back
    console_keys.push_back({timer_now_ns(), key});
    console_next = console_keys.size();
}

// A key reached port 60h.  The keyframes kept from its tick on did not
// have it: they go, if it can change what the program does.  Esc ends the
// show: played backwards, it goes forwards (each frame's seek back would
// forget the key).
void key_pressed(uint8_t code, int64_t tick, bool program_sees_it) {
    if (program_sees_it && blocks != block_phase::none) {
        // The machine stands elsewhere than the frame on screen (backward
        // play makes or shows a block): it goes back to that frame first,
        // and the key comes again there (after Esc's turn forwards).
        keyboard_forget_keys(tick);
        if (const double speed = viewer_speed; speed < 0 && code == scan_escape)
            show_post({show_request::speed, 0, -speed});
        show_post({show_request::key, code});
        blocks_leave();
        return;
    }
    if (program_sees_it) keyframes_key_pressed(tick);
    if (code != scan_escape) return;
    if (const double speed = viewer_speed; speed < 0) show_post({show_request::speed, 0, -speed});
}

// At the program's keyframe points: the keyframe policy.
void keyframe_point(bool resumed) {
    keyframes_at_point(resumed);
    show_keyframe_point(resumed);
}

}  // namespace

void show_install_gates() {
    machine_gates gates;
    gates.mode_set = mode_set;
    gates.mode_told = mode_told;
    gates.frame_wanted = frame_wanted;
    gates.frame_complete = blocks_keep_frame;
    gates.frame_shown = frame_shown;
    gates.frame_done = frame_done;
    gates.sound_silent = sound_silent;
    gates.sound_held = sound_held;
    gates.sound_speed = sound_speed;
    gates.sound_mixed = blocks_keep_sound;
    gates.console_muted = console_muted;
    gates.console_replayed_key = console_replayed_key;
    gates.console_key_read = console_key_read;
    gates.key_pressed = key_pressed;
    gates.keyframe_point = keyframe_point;
    machine_set_gates(gates);
}
