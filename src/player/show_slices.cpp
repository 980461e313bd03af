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
// page, whose program has no thread of its own and runs the ticks due once a
// display frame, runs a piece in the rest of the frame instead, once the
// frame it drew is shown (see show_slice_before_sleep).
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
// A page's piece in the rest of a display frame: ends this long before the
// next frame is due (the browser's own work between frames, and a piece's
// estimate that comes out short), and takes no more than a slow display's
// frame however long the host says it has.
constexpr auto frame_margin = std::chrono::milliseconds(3);
constexpr auto longest_piece_in_a_frame = std::chrono::milliseconds(30);

int (*program)() = nullptr;  // the program the run plays (show_run)
int64_t slice_from = -1;     // the keyframe the slice runs on from
kept_machine slice_held;     // the slice between its pieces, at one of its frames
kept_machine viewer;         // the viewer's machine during a piece, at its wait
int64_t viewer_ns = 0;       // the viewer's clock, standing during a piece
steady::time_point piece_began, piece_deadline, last_point, leaving;
int64_t sleeps_at_last_piece = -1;  // the host's sleeps when the last piece ran (a page)
// What the pieces took lately: one unseen frame of the slice (the longest,
// slowly forgotten), and going into or out of a piece (each a machine kept
// and one put back).  In WebAssembly (a page) a machine's page compares and
// copies take milliseconds, and the first piece's pages are all new: going
// in or out is first taken to cost 3 ms there, where 1 ms let the first
// piece run to twice its bound; and the first piece, whose costs nothing
// has measured yet, comes out after one frame.
constexpr auto first_frame_cost = std::chrono::microseconds(200);
constexpr auto first_switch_cost = std::chrono::milliseconds(1);
constexpr auto first_switch_cost_in_a_page = std::chrono::milliseconds(3);
steady::duration frame_cost = first_frame_cost;
steady::duration switch_cost = first_switch_cost;
bool switch_measured = false;  // a piece has gone in and out since the run began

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
// a piece) does not keep them out for good.  A page offers a piece once a
// display frame, where the waits of a host with a timer thread come
// hundreds of times a second: it forgets faster, or one slow piece kept the
// next ones out for a second or more.
void forget_slowly() {
    constexpr auto least_frame = std::chrono::microseconds(50);
    constexpr auto least_switch = std::chrono::microseconds(200);
    const int part = timer_host_lends_frames() ? 8 : 32;
    frame_cost = std::max<steady::duration>(frame_cost - frame_cost / part, least_frame);
    switch_cost = std::max<steady::duration>(switch_cost - switch_cost / part, least_switch);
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
    if (timer_host_lends_frames()) return {};  // show_slice_before_sleep runs them
    if (to_tick <= 0 || sleeps == sleeps_at_last_piece) return {};
    sleeps_at_last_piece = sleeps;
    return longest_piece;
}

// Into the slice's machine: the viewer's held aside, the clock standing.
void go_in() {
    timer_pace(clock_kind::simulated);  // the timer's thread parks: the clock stands at now
    viewer_ns = timer_now_ns();
    slice_viewer_at = show_ticks();  // the frame on screen (backward play shows a block)
    viewer = keyframes_keep_aside();
    sound_detach_output(true);
    timer_give_host_turns(false);
    timer_pause(false);
    timer_set_speed(1.0);
    slice = slice_state::running;
    const bool resumed =
        slice_held && slice_from == keyframes_last() && keyframes_resume(slice_held, viewer);
    slice_held = nullptr;
    if (!resumed) {
        slice_from = keyframes_last();
        keyframes_restore_latest(viewer);
    }
    last_point = steady::now();
    switch_cost = lately(last_point - piece_began, switch_cost);
}

// Back in the viewer's machine, at its wait: its clock, its sound, its pace.
// The slice's machine, where it was kept as the piece ended, stands as it is.
void come_out() {
    machine_return_to(viewer, slice_held);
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
    switch_measured = true;
}

// A piece from now, if one fits in `room`.
void run_piece(steady::duration room) {
    piece_began = steady::now();
    if (room <= steady::duration{}) return;
    const steady::time_point due = piece_began + room;
    const steady::duration least = 2 * switch_cost + frame_cost;  // in, a frame, out
    if (room < least) {
        // (Not the first estimate: forgotten turn by turn, it let the first
        // piece start in whatever little room a busy start left.)
        if (switch_measured) forget_slowly();
        return;
    }
    // Natively, within the pieces' share of the viewer's time.
    const bool shared = timer_host_sleeps() < 0;
    piece_deadline = due;
    if (shared) {
        const steady::duration earned = shared_time.earn(piece_began, longest_piece, least);
        piece_deadline = std::min(due, piece_began + earned);
    }
    if (piece_deadline - piece_began < least) return;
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

}  // namespace

void show_slices_set_program(int (*run)()) { program = run; }

void show_slices_reset() {
    slice_held = nullptr;
    slice_from = -1;
    sleeps_at_last_piece = -1;
    frame_cost = first_frame_cost;
    switch_cost = timer_host_lends_frames() ? first_switch_cost_in_a_page : first_switch_cost;
    switch_measured = false;
    shared_time = {};
}

void show_slice_in_wait() {
    if (slice != slice_state::none) return;
    // How promptly the viewer got the processor back at its last tick (told
    // where a timer thread fires the ticks, natively): the pieces' share
    // follows it.
    if (const int64_t delay = timer_wake_delay_ns(); delay >= 0)
        shared_time.viewer_woke(std::chrono::nanoseconds(delay));
    if (!slice_wanted()) return;
    run_piece(room_for_a_piece());
}

// A page's piece: the frame the viewer drew is shown first and the browser
// has its turn, then the piece runs until the next display frame comes near
// (at most 8 ms while the show plays faster than 1x: the viewer's frames
// then take more of each display frame, and its sound's lead lasts a
// shorter time; the music was cut to start again two or three times as
// often with the whole rest of the frame taken).
// (In the viewer's wait before its frame is shown, a piece held that frame
// back by its length and left the rest of the display frame idle.)  A
// hidden page, which gets no frames, runs a short piece a turn.
void show_slice_before_sleep() {
    if (slice != slice_state::none || !timer_host_lends_frames() || !slice_wanted()) return;
    const int64_t spare_ns = timer_host_spare();
    if (!slice_wanted()) return;  // the page's turn may have asked for a seek
    if (spare_ns < 0) {
        run_piece(longest_piece);
        return;
    }
    const steady::duration room = std::chrono::nanoseconds(spare_ns) - frame_margin;
    const steady::duration most = show_speed_size() > 1 ? longest_piece : longest_piece_in_a_frame;
    run_piece(std::min<steady::duration>(room, most));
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
        if (!done && switch_measured && now + frame_cost + switch_cost < piece_deadline) return;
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
