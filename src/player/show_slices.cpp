// Keyframes made ahead of a viewer on the real clock.  A show played on the
// real clock draws a frame for whatever tick the host's timing reaches, so
// its state is not the uninterrupted show's and keeps no keyframes.  At its
// start it is booted again to where it stands on the simulated clock (a
// seek to there), which keeps the first keyframe.  Then, a slice at a time
// at the program's keyframe points, the viewer's machine is held aside, the
// latest keyframe is restored and the show runs on from it, unseen and
// unheard, to its next keyframe; the viewer's machine is put back and its
// clock catches up the time the slice took.  A slice runs where it fits
// before the next tick falls due; where none does, slices take a fifth of
// the time at most, so the show's frames keep coming.
#include <chrono>
#include <cmath>
#include <mutex>

#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

int64_t slice_from = -1;  // the keyframe the slice runs on from
int64_t viewer_ns = 0;    // the viewer's clock, held
steady::time_point slice_began, slice_ended;
steady::duration last_slice{};

// A slice is worth running: the viewer plays on the real clock, there is a
// keyframe to run on from and show left before the last frame, and the
// last slice's time has been left to the viewer.
bool slice_wanted() {
    if (fast_forward || ending || mark_ns < 0) return false;
    if (timer_played_clock() != clock_kind::real || timer_clock() != clock_kind::real) return false;
    int64_t last;
    {
        std::lock_guard lock(requests_mutex);
        last = last_frame;
    }
    const int64_t from = keyframes_last();
    if (from < 0 || last < 0 || from + 2 * keyframe_interval_ticks >= last) return false;
    if (show_keyframes().bytes >= keyframes_most_bytes) return false;  // no more would be kept
    // A key within the slice's reach (Esc) could run its show out to the end.
    const int64_t mark_tick = mark_ns * show_ticks_per_second / ns_per_second;
    if (keyboard_keys_before(mark_tick + from + 2 * keyframe_interval_ticks)) return false;
    // A slice runs where it fits before the next tick falls due, so that
    // the frame of that tick is not held up by it.  Where none fits (slices
    // longer than a tick, as in the page, or a machine too busy to be ahead
    // of the show) they take a fifth of the time at most: the frames they
    // hold up are a tick late, and the host shows the newest one at its own
    // refresh.
    if (std::chrono::nanoseconds(timer_wall_ns_to_next_event()) > last_slice * 5 / 4) return true;
    return steady::now() - slice_ended >= 4 * last_slice;
}

void begin_slice() {
    timer_pace(clock_kind::simulated);  // the timer's thread stops: the clock stands at now
    viewer_ns = timer_now_ns();
    slice_began = steady::now();  // from here the viewer's clock has time to catch up
    slice_viewer_at = show_ticks();  // the frame on screen (backward play shows a block)
    keyframes_hold_viewer();
    sound_detach_output(true);
    timer_give_host_turns(false);
    timer_pause(false);
    slice = slice_state::running;
    slice_from = keyframes_last();
    keyframe_restore_at_reboot(slice_from);
    throw machine_reboot();
}

// Back in the viewer's machine: its clock, its sound, its pace.
void end_slice() {
    slice = slice_state::none;
    slice_ended = steady::now();
    last_slice = slice_ended - slice_began;
    sound_detach_output(false);
    timer_give_host_turns(true);
    timer_set_speed(show_speed_size());
    timer_pause(show_clock_held());
    if (!show_clock_held()) {
        const double seconds = std::chrono::duration<double>(last_slice).count();
        timer_advance_to(viewer_ns + std::llround(seconds * 1e9 * show_speed_size()));
    }
    keyframes_exact(false);
    timer_pace(clock_kind::real);
}

}  // namespace

void show_slices_reset() { last_slice = {}; }

void show_keyframe_point(bool resumed) {
    switch (slice) {
    case slice_state::running:
        // On from the keyframe until the next one is kept (or, should none
        // be, two intervals on, far from the show's end).
        if (resumed) return;
        if (keyframes_last() <= slice_from &&
            show_machine_ticks() < slice_from + 2 * keyframe_interval_ticks)
            return;
        slice = slice_state::returning;
        keyframe_restore_viewer_at_reboot();
        throw machine_reboot();
    case slice_state::returning:
        if (resumed) end_slice();
        return;
    case slice_state::none:
        break;
    }
    if (resumed) return;
    if (keyframes_last() < 0) {
        // The show's start on the real clock, once: booted again to here.
        if (!start_booted && !fast_forward && !ending && mark_ns >= 0 &&
            timer_played_clock() == clock_kind::real && seek_wanted < 0) {
            start_booted = true;
            seek_wanted = show_machine_ticks();
        }
        return;
    }
    if (slice_wanted()) begin_slice();
}
