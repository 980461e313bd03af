// Keyframes made ahead of a viewer on the real clock.  A show played on the
// real clock draws a frame for whatever tick the host's timing reaches, so
// its state is not the uninterrupted show's and keeps no keyframes.  Its
// start, up to the first keyframe point, is played on the simulated clock
// as a replay plays it (exact_start), and keeps the first keyframe there;
// from then on it plays on the real clock.  The rest are made in the
// time the viewer's show spends waiting for its next tick, a piece at a
// time: inside that wait the viewer's machine is held aside (the program
// stays in its wait, its stack untouched), the slice's machine is put back
// (the latest keyframe, or where the last piece stopped) and the show runs
// on from there unseen and unheard, on the simulated clock, frame by frame,
// keeping keyframes as it goes, until the viewer's next tick comes near; the
// slice's machine is then held aside at that frame, the viewer's is put
// back, and its clock catches up the time the piece took.  A piece starts
// only where going in, one frame and coming out fit before the viewer's
// next tick, by what they last took, and only within a share of the
// viewer's time that a busy machine makes smaller (see piece_share): however
// busy the machine, the viewer's frames are not held up by the keyframes.  A
// page, whose program has no thread of its own, runs a piece once a turn of
// the browser's instead (see room_for_a_piece).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/machine_state.h"
#include "pc/host/runtime.h"
#include "player/piece_share.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

// A piece is also cut at this length while nothing is due soon (the show
// paused, or slowed down), so that the host's turns keep coming: a page's
// task then stays far under the 50 ms a browser counts as long.
constexpr auto longest_piece = std::chrono::milliseconds(8);

int (*program)() = nullptr;  // the program the run plays (show_run)
int64_t slice_from = -1;     // the keyframe the slice runs on from
kept_machine slice_held;     // the slice between its pieces, at one of its frames
kept_machine viewer;         // the viewer's machine during a piece, at its wait
int64_t viewer_ns = 0;       // the viewer's clock, standing during a piece
steady::time_point piece_began, piece_deadline, last_point, leaving;
int64_t sleeps_at_last_piece = -1;  // the host's sleeps when the last piece ran (a page)
// What the pieces took lately: one unseen frame of the slice (the longest,
// slowly forgotten), and going into or out of a piece (each a machine kept
// and one put back).
steady::duration frame_cost = std::chrono::microseconds(200);
steady::duration switch_cost = std::chrono::milliseconds(1);

// The share of the viewer's time the pieces may take, natively.
piece_share shared_time;

// The end of a piece, thrown at a frame of the slice's run and caught in
// the viewer's wait.
struct piece_over {};

steady::duration lately(steady::duration measured, steady::duration before) {
    return std::max(measured, before - before / 8);
}

// No piece fitted: what the pieces took is slowly forgotten, so that one
// slowed down by the machine's load (the process put aside in the middle of
// a piece) does not keep them out for good.
void forget_slowly() {
    constexpr auto least_frame = std::chrono::microseconds(50);
    constexpr auto least_switch = std::chrono::microseconds(200);
    frame_cost = std::max<steady::duration>(frame_cost - frame_cost / 32, least_frame);
    switch_cost = std::max<steady::duration>(switch_cost - switch_cost / 32, least_switch);
}

// More keyframes are wanted on from the one at `from`: show left before the
// last frame, memory left, and no key within the slice's reach (Esc could
// run its show out to the end).
bool more_wanted(int64_t from) {
    int64_t last;
    {
        std::lock_guard lock(requests_mutex);
        last = last_frame;
    }
    if (from < 0 || last < 0 || from + 2 * keyframe_interval_ticks >= last) return false;
    if (show_keyframes().bytes >= keyframes_most_bytes) return false;  // no more would be kept
    const int64_t mark_tick = mark_ns * show_ticks_per_second / ns_per_second;
    return !keyboard_keys_before(mark_tick + from + 2 * keyframe_interval_ticks);
}

// A slice is worth running: the viewer plays forwards on the real clock,
// something can seek, and more keyframes are wanted.
bool slice_wanted() {
    if (!program || !keyframes_are_wanted()) return false;
    if (fast_forward || ending || mark_ns < 0 || show_backwards()) return false;
    if (timer_played_clock() != clock_kind::real || timer_clock() != clock_kind::real) return false;
    return more_wanted(keyframes_last());
}

// The time a piece may take from now, or none.  With a timer thread: until
// the viewer's next tick falls due.  A host without threads (a page) runs the
// ticks that fell due in a burst when its turn comes and shows the newest
// frame: there a piece runs once a turn of the host's, when no tick is due.
steady::duration room_for_a_piece() {
    const int64_t to_tick = timer_wall_ns_to_next_event();
    const int64_t sleeps = timer_host_sleeps();
    if (sleeps < 0)
        return std::min<steady::duration>(std::chrono::nanoseconds(to_tick), longest_piece);
    if (to_tick <= 0 || sleeps == sleeps_at_last_piece) return {};
    sleeps_at_last_piece = sleeps;
    return longest_piece;
}

// Into the slice's machine: the viewer's held aside, the clock standing.
void go_in() {
    timer_pace(clock_kind::simulated);  // the timer's thread stops: the clock stands at now
    viewer_ns = timer_now_ns();
    slice_viewer_at = show_ticks();  // the frame on screen (backward play shows a block)
    viewer = keyframes_keep_aside();
    sound_detach_output(true);
    timer_give_host_turns(false);
    timer_pause(false);
    timer_set_speed(1.0);
    slice = slice_state::running;
    const bool resumed =
        slice_held && slice_from == keyframes_last() && keyframes_resume(slice_held);
    slice_held = nullptr;
    if (!resumed) {
        slice_from = keyframes_last();
        keyframes_restore_latest();
    }
    last_point = steady::now();
    switch_cost = lately(last_point - piece_began, switch_cost);
}

// Back in the viewer's machine, at its wait: its clock, its sound, its pace.
void come_out() {
    machine_return_to(viewer);
    viewer = nullptr;
    keyframes_exact(false);
    slice = slice_state::none;
    sound_detach_output(false);
    timer_give_host_turns(true);
    timer_set_speed(show_speed_size());
    timer_pause(show_clock_held());
    if (!show_clock_held()) {
        const double seconds = std::chrono::duration<double>(steady::now() - piece_began).count();
        timer_advance_to(viewer_ns + std::llround(seconds * 1e9 * show_speed_size()));
    }
    timer_pace(clock_kind::real);
    switch_cost = lately(steady::now() - leaving, switch_cost);
}

}  // namespace

void show_slices_set_program(int (*run)()) { program = run; }

void show_slices_reset() {
    slice_held = nullptr;
    slice_from = -1;
    sleeps_at_last_piece = -1;
    frame_cost = std::chrono::microseconds(200);
    switch_cost = std::chrono::milliseconds(1);
    shared_time = {};
}

void show_slice_in_wait() {
    if (slice != slice_state::none || !slice_wanted()) return;
    piece_began = steady::now();
    const steady::duration room = room_for_a_piece();
    if (room <= steady::duration{}) return;
    const steady::time_point due = piece_began + room;
    if (room < 2 * switch_cost + frame_cost) {
        forget_slowly();
        return;
    }
    // Natively, within the pieces' share of the viewer's time.
    const bool shared = timer_host_sleeps() < 0;
    piece_deadline = due;
    if (shared) {
        const steady::duration earned = shared_time.earn(piece_began, longest_piece);
        piece_deadline = std::min(due, piece_began + earned);
    }
    if (piece_deadline - piece_began < 2 * switch_cost + frame_cost) return;
    go_in();
    try {
        program();  // returns only should the show end in the slice
        leaving = steady::now();
        slice_held = nullptr;
    } catch (const piece_over&) {
    } catch (const machine_reboot&) {
        leaving = steady::now();
        slice_held = nullptr;
    } catch (...) {
        leaving = steady::now();
        slice_held = nullptr;
        come_out();
        throw;
    }
    come_out();
    if (shared) shared_time.pay(piece_began, due, steady::now());
}

void show_keyframe_point(bool resumed) {
    if (slice == slice_state::running) {
        // A frame of the slice: on while the next fits in the piece's time.
        // A keyframe kept here starts the next slice from here, as the
        // machine stands where it was kept; the slices end where no more
        // are wanted (or, should none be kept, two intervals on).
        const auto now = steady::now();
        if (!resumed) frame_cost = lately(now - last_point, frame_cost);
        last_point = now;
        if (resumed) return;
        slice_from = std::max(slice_from, keyframes_last());
        const bool done = !more_wanted(slice_from) ||
                          show_machine_ticks() >= slice_from + 2 * keyframe_interval_ticks;
        if (!done && now + frame_cost + switch_cost < piece_deadline) return;
        leaving = now;
        slice_held = done ? nullptr : keyframes_keep_aside();
        throw piece_over();
    }
    if (resumed || !exact_start) return;
    // The real clock's start, at its first keyframe point (kept just now):
    // from here its frames fall where the host's timing lets them.
    exact_start = false;
    if (fast_forward || ending) return;
    // A host without threads (a page) has held its turn since the menu's
    // answer: it takes it now, while the clock still stands, at no cost to
    // the show's frames.
    timer_host_turn();
    keyframes_exact(false);
    timer_pace(timer_played_clock());
    show_sound_follow();
}
