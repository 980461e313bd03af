// The show's time in the viewer's hands: see player/show_clock.h.  Here
// the run (its start and end, where the show is), the seek that leaves the
// program at its wait, and the cold boot.  Beside it: the requests that
// change the clock (show_requests.cpp), the gates the devices ask
// (show_gates.cpp), the keyframes (keyframe_store.cpp) and those made
// ahead of a show on the real clock (show_slices.cpp), the key script
// (show_script.cpp), the time syntax (show_time_syntax.cpp) and the
// outputs' clip time (show_clip_clock.cpp).
//
// Threads: everything that changes the state runs on the show's own thread
// (its waits, the devices, the cold boot).  Other threads only post
// requests and read the atomics (where the show is, paused, the speed).
#include "player/show_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/machine_state.h"
#include "pc/host/runtime.h"
#include "player/player_internal.h"

using namespace show_state;

namespace {

// The script's controls, the viewer's requests, backward play, then a
// seek, which leaves the program.  Returns how soon it wants the next
// wait's call (backward play's next frame).
int64_t serve_requests() {
    if (!ending) show_script_run();
    show_apply_posted();
    if (ending) return timer_no_hurry;
    const int64_t soon = show_go_backwards();
    show_backwards_sound_follow();
    int64_t wanted = seek_wanted.exchange(-1);
    if (wanted < 0 || mark_ns < 0) return soon;
    // A seek of the viewer's puts the machine where it goes: backward
    // play's block, and the way back to its frame on screen, are forgotten.
    const bool blocks_seek = blocks_own_seek();
    if (!blocks_seek) blocks_drop();
    const int64_t now = show_machine_ticks();
    // Forward the show may run on from here, unseen, as it would have; no
    // input lies beyond now, so nothing is to be forgotten.  A frame on its
    // way to the screen undrawn (told unseen, bound for an earlier target)
    // must not become the target's: then it is the way back instead.
    const bool onward = wanted > now && wanted > unseen_until;
    if (!onward) {
        // Keys the viewer pressed from the target on are forgotten, and
        // with them the keyframes that saw them.
        forget_keys_from = platform_ticks() - now + wanted;
        const int64_t first_forgotten = keyboard_forget_keys(forget_keys_from);
        if (first_forgotten != INT64_MAX) keyframes_erase_from(first_forgotten);
    }
    // A keyframe is the way back, and the way on when the show here is not
    // the uninterrupted one (it played on the real clock) or when one lies
    // between here and the target.
    keyframes_forget_pressed();  // those a key made stale go first
    const int64_t kept = latest_keyframe_before(wanted);
    if (kept >= 0 && (!onward || !keyframes_are_exact() || kept > now)) {
        if (blocks_seek) blocks_run_from(kept, wanted);
        show_begin_fast_forward(wanted);
        keyframe_restore_at_reboot(kept);
        throw machine_reboot();
    }
    if (blocks_seek) blocks_run_from(onward ? now : -1, wanted);
    show_begin_fast_forward(wanted);
    if (onward) return timer_no_hurry;
    console_replay = true;
    throw machine_reboot();
}

// At every wait of the program (the show's thread): the viewer's requests
// and a seek first, then, where the wait leaves time, a piece of the
// keyframes made ahead.
int64_t service() {
    if (slice != slice_state::none) return timer_no_hurry;  // requests wait for the viewer's machine
    const int64_t soon = serve_requests();
    show_slice_in_wait();
    return soon;
}

// Held paused with no viewer (no host takes keys) and no time control left
// in the key script: nothing could ever lift the pause.  On the simulated
// clock it is lifted, and the script's run plays on; on the real clock the
// show would stand for ever, so it ends there, as --end ends it.
void idle() {
    if (idle_hook) {
        idle_hook();
        return;
    }
    if (!show_script_done()) return;
    if (timer_clock() == clock_kind::simulated) {
        // The viewer's pause is lifted; the clock stays held while backward
        // play shows its frames.
        if (!viewer_paused) return;
        viewer_paused = false;
        timer_pause(show_clock_held());
        return;
    }
    if (!viewer_paused || ending || fast_forward || mark_ns < 0) return;
    const int64_t at = show_ticks();
    std::fprintf(stderr,
                 "zaxamator: the show stands paused at %s (%lldt) and nothing can resume it "
                 "(no window or terminal, no time control left in --keys): it ends here\n",
                 format_show_time(at).c_str(), (long long)at);
    show_end_here();
}

// The show's own power-on, at a cold boot: show time starts again at the
// next graphics mode, the console's keys are fed back from the first.
void clock_power_on() {
    exact_start = false;  // a replay: play goes on on the host's clock at its target
    console_next = 0;
    forget_keys_from = INT64_MAX;
    mark_ns = -1;
    unseen_until = -1;
    keyframes_forget_all();
}

// rt_run at a machine_reboot: a keyframe (or the viewer's machine) put
// back, or a cold boot, the keys from the seek's target on forgotten.
bool put_back() {
    if (restore_asked_keyframe()) return true;
    show_count_restore();
    keyboard_forget_keys(forget_keys_from);
    clock_power_on();
    return false;
}

struct hooks_installed {
    hooks_installed() {
        timer_set_service_hook(service);
        timer_set_idle_hook(idle);
        timer_set_sleep_hook(show_slice_before_sleep);
        show_install_gates();
    }
} install_hooks;

}  // namespace

// ---- the clock's state ----

bool show_backwards() { return viewer_speed < 0; }

double show_speed_size() {
    const double speed = viewer_speed;
    return speed < 0 ? -speed : speed;
}

bool show_clock_held() {
    return viewer_paused || blocks_hold_viewer() ||
           (show_backwards() && timer_played_clock() == clock_kind::real);
}

// The target is reached: play goes on as the host chose, as the viewer wishes.
void show_end_fast_forward() {
    blocks_drop();
    fast_forward = false;
    console_replay = false;
    // Pause and speed first: the real clock must not run a tick before them.
    timer_set_speed(show_speed_size());
    timer_pause(show_clock_held());
    // From here the real clock draws what its timing lets it: no longer the
    // uninterrupted show, whose keyframes only the simulated clock keeps.
    if (timer_played_clock() == clock_kind::real) keyframes_exact(false);
    timer_pace(timer_played_clock());
    show_clip_go();
    show_sound_follow();
    // The viewer scrubs (seeks in a row, or one while paused): the picture
    // comes with a grain of its moment's sound.
    if (timer_played_clock() == clock_kind::real && !show_backwards() &&
        (viewer_paused || steady_ns() < quiet_until_ns))
        sound_grain();
}

void show_begin_fast_forward(int64_t ticks) {
    target = ticks < 0 ? 0 : ticks;
    fast_forward = true;
    show_clip_stop();
    timer_pace(clock_kind::simulated);
    timer_pause(false);
    timer_set_speed(1.0);
}

void show_sound_follow() { sound_follow_gates(); }

void show_end_here() {
    blocks_drop();
    show_clip_end_after_tick();
    ending = true;
    keyboard_hold_escape_forever();
    timer_pace(clock_kind::simulated);  // nothing left to see: no need to wait
    timer_pause(false);
    show_sound_follow();
}

// ---- the run ----

void show_set_viewer(bool can_seek) { viewer_can_seek = can_seek; }

int show_run(int (*program)(), void (*program_power_on)()) {
    // Keyframes serve seeks: with no viewer, no time control in the key
    // script and forwards (backwards each frame is a seek), nothing seeks,
    // and none is kept.
    keyframes_wanted(viewer_can_seek || !show_script_done() || show_backwards());
    show_slices_set_program(program);
    // On the real clock its keyframes need a start that is the uninterrupted
    // show: the machine booted cold on the simulated clock, as a replay is.
    exact_start = keyframes_are_wanted() && timer_clock() == clock_kind::real &&
                  !fast_forward && !ending;
    if (exact_start) machine_power_on();
    keyframes_forget_all();
    keyframes_exact(timer_clock() == clock_kind::simulated);
    return rt_run(program, program_power_on, put_back);
}

void show_set_start(int64_t ticks) {
    if (ticks > 0) show_begin_fast_forward(ticks);
}

void show_set_end(int64_t ticks) { end_tick = ticks; }

void show_set_run_speed(double times) {
    run_ends_backwards = times < 0;
    show_set_speed(times);
    // Backward play on the real clock counts its wall time from its first
    // frame, not from any request.
    backwards_since = steady::time_point::max();
}

bool show_started() { return mark_ns >= 0; }

int64_t show_ticks() { return blocks_hold_viewer() ? viewer_frame.load() : show_machine_ticks(); }

int64_t show_platform_ticks() {
    return blocks_hold_viewer() ? viewer_platform_tick.load() : platform_ticks();
}

void show_count_restore() { ++restores; }

int64_t show_machine_ticks() {
    int64_t mark = mark_ns;
    if (mark < 0) return 0;
    int64_t since = timer_now_ns() - mark;
    // As the platform tick: event k of the 140 Hz source is tick k.
    return since <= 0 ? 0 : (since * show_ticks_per_second + 999) / ns_per_second;
}

int64_t show_time_ns() {
    const int64_t mark = mark_ns;
    return mark < 0 ? -1 : timer_now_ns() - mark;
}

bool show_fast_forwarding() { return fast_forward && !blocks_making_ahead(); }

int64_t show_position() {
    if (slice != slice_state::none) return slice_viewer_at;  // not the slice's own time
    if (int64_t wanted = seek_wanted; wanted >= 0) return wanted;
    if (fast_forward && !blocks_making_ahead()) return target;
    return show_ticks();
}

bool show_paused() { return viewer_paused; }

double show_speed() { return viewer_speed; }

void show_set_idle_hook(void (*hook)()) { idle_hook = hook; }

void show_reset() {
    fast_forward = false;
    console_replay = false;
    target = 0;
    unseen_until = -1;
    end_tick = -1;
    run_ends_backwards = false;
    ending = false;
    viewer_paused = false;
    viewer_speed = 1.0;
    seek_wanted = -1;
    quiet_until_ns = 0;
    backwards_at = -1;
    first_frame_shown = INT64_MAX;
    blocks_reset();
    restores = 0;
    slice = slice_state::none;
    exact_start = false;
    viewer_can_seek = true;
    show_slices_reset();
    {
        std::lock_guard lock(requests_mutex);
        requests.clear();
    }
    console_keys.clear();
    console_next = 0;
    first_told_ns = -1;
    first_mode_telling = false;
    show_clip_reset();
    show_script_reset();
    mark_ns = -1;
    forget_keys_from = INT64_MAX;
    timer_pause(false);
    timer_set_speed(1.0);
}
