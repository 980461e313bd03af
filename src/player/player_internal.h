// Inside the viewer's transport (src/player): the state its files share
// and the routines one file gives another.  See player/show_clock.h for
// what the hosts see.
//
// Threads: everything that changes the state runs on the show's own thread
// (its waits, the gates the devices ask, the cold boot).  Other threads
// only post requests and read the atomics (where the show is, paused, the
// speed).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "pc/host/machine_state.h"
#include "pc/host/video.h"
#include "player/show_clock.h"

namespace show_state {

using steady = std::chrono::steady_clock;
inline constexpr int64_t ns_per_second = 1'000'000'000;

// Show time 0: when the program first set a graphics mode and the outputs
// had heard of it (a window open), on the platform clock; -1 before.
inline std::atomic<int64_t> mark_ns{-1};

// Running on unseen to `target` (a start or a seek), on the simulated clock.
inline std::atomic<bool> fast_forward{false};
inline std::atomic<int64_t> target{0};
// The latest show tick at which a frame the program was told nobody would
// see could still be presented (-1: none): a seek must land after it.
inline int64_t unseen_until = -1;
// A seek's replay: the console is muted and answered from the record.
inline bool console_replay = false;
// When the outputs had heard of the first graphics mode in the first run,
// on the platform clock (-1: not yet).  The host may take its time over it
// (a window opens) while the clock runs on; a replay, which tells the
// outputs nothing, lets the same time pass, so that the show stands where it
// stood on the platform clock and the key script's keys land as they did.
inline int64_t first_told_ns = -1;
inline bool first_mode_telling = false;
// --end: after the frame at end_tick, nothing more is seen or heard.
inline int64_t end_tick = -1;
// The run was set going backwards (--speed -1): end_tick, or 0:00, is then
// where backward play ends the show, not a last frame ahead.
inline bool run_ends_backwards = false;
inline std::atomic<bool> ending{false};

// The viewer's wishes, kept over seeks (the clock forgets them at a cold boot).
inline std::atomic<bool> viewer_paused{false};
inline std::atomic<double> viewer_speed{1.0};
inline std::atomic<int64_t> seek_wanted{-1};

// The viewer's requests, posted from any thread, applied by the show's.
// A flood (a key held on a show that is slow to wait) is bounded: beyond
// this many waiting the oldest go, so the viewer's last wish always counts.
inline std::mutex requests_mutex;
inline std::deque<show_request> requests;
inline constexpr size_t most_requests = 256;
// The show's parts and last frame (show_set_parts), under requests_mutex.
inline std::vector<int64_t> part_starts;
inline int64_t last_frame = -1;

// The console's keys with when they came; a replay feeds them back in order.
struct console_key {
    int64_t ns;
    int key;
};
inline std::vector<console_key> console_keys;
inline size_t console_next = 0;

// Playing backwards (show_backwards.cpp): the frames of a block, run
// forwards from a keyframe, shown in reverse.  On the real clock the ticks
// follow wall time from where and when backward play last began; on the
// simulated clock each frame is the tick before.
inline int64_t backwards_from = 0;         // show tick where backward play began
inline steady::time_point backwards_since;  // and when
inline int64_t backwards_at = -1;          // the tick the last backward frame went for
inline int64_t first_frame_shown = INT64_MAX;  // show time of the earliest frame shown
// Where backwards play by blocks stands: none; a block's run forwards under
// way (collecting its frames); its frames shown (the viewer's machine
// stands, clock held, where the run ended); or the machine on its way back
// to the frame on screen, unseen (landing: asked, then under way), so that
// play goes on from there.
enum class block_phase { none, collecting, showing, landing };
inline std::atomic<block_phase> blocks{block_phase::none};
// The frame on screen while the blocks hold it apart from the machine: its
// show tick and platform tick.
inline std::atomic<int64_t> viewer_frame{-1};
inline std::atomic<int64_t> viewer_platform_tick{-1};

// Keyframes restored and cold boots this run (show_keyframes().restores).
inline std::atomic<int64_t> restores{0};

// Keyframes made ahead of a viewer on the real clock (show_slices.cpp).
enum class slice_state { none, running };
inline std::atomic<slice_state> slice{slice_state::none};
inline std::atomic<int64_t> slice_viewer_at{0};  // where the viewer's show stands meanwhile

// A run on the real clock that keeps keyframes starts as a replay would: the
// machine booted cold on the simulated clock, unheard, its time brought to
// the real clock's wherever that time reaches the program (a key read at the
// menu, the outputs told of the first graphics mode), as a replay brings it
// to the times recorded there.  So the run is the uninterrupted show up to
// its first keyframe point, keeps its first keyframe there itself, and goes
// on on the real clock from it: nothing is booted again.
inline bool exact_start = false;

// Seeks in quick succession (a time key held down, a drag on the page's
// timeline) are heard as silence, not as scraps of music from each place:
// the music comes back, in step, once they have stopped for this long of
// wall time (on the real clock; the simulated one has nobody's hand on it).
inline constexpr auto scrub_quiet = std::chrono::milliseconds(150);
inline std::atomic<int64_t> quiet_until_ns{0};  // steady clock, since its epoch

inline void (*idle_hook)() = nullptr;
// A viewer can seek in this run (show_set_viewer).
inline bool viewer_can_seek = true;
// Platform tick from which the viewer's keys are forgotten at the next cold boot.
inline int64_t forget_keys_from = INT64_MAX;

inline int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               steady::now().time_since_epoch())
        .count();
}

}  // namespace show_state

// ---- the clock (show_clock.cpp) ----
// Show time of the machine itself; show_ticks() is the frame on screen's
// while backwards play shows a block's frames.
int64_t show_machine_ticks();
// The platform tick of what the viewer sees: the frame on screen's while
// backwards play shows a block's frames, else the clock's.
int64_t show_platform_ticks();
// A keyframe restored, or a cold boot: counted.
void show_count_restore();
bool show_backwards();     // the viewer's speed is negative
double show_speed_size();  // the viewer's speed without its sign
// Held: paused, or while a block's frames are shown backwards (the
// machine stands where the block's run ended), or going backwards on the
// real clock.
bool show_clock_held();
void show_begin_fast_forward(int64_t ticks);
void show_end_fast_forward();
// The sound kit's output follows the show's pause and silence, now.
void show_sound_follow();
// Nothing more is seen or heard: Esc is held for good and the show runs
// out to its own shut-down on the simulated clock (--end, a pause nobody
// can lift).
void show_end_here();

// ---- the requests (show_requests.cpp) ----
void show_set_paused(bool on);
void show_set_speed(double times);
void show_seek_to(int64_t ticks);
// The show's last frame as the host told it, or --end's where that comes
// first: nothing after it is seen (-1: not told).
int64_t show_last_frame_shown();

// ---- backwards play by blocks (show_backwards.cpp) ----
// Playing backwards: the next frame back, when its time has come, from the
// block held, or a block made for it.  Returns how soon (ns of wall time)
// it wants to be asked again (timer_no_hurry: not playing backwards).
int64_t show_go_backwards();
// The frame on screen is not the machine's: a block's frames are shown, or
// the way back to the frame on screen is asked and not yet under way.
bool blocks_hold_viewer();
// A block's run under way makes the block before the one on screen, whose
// frames are shown meanwhile (the real clock): not a seek the viewer sees.
bool blocks_making_ahead();
// Backwards play ends (forwards, a key the program sees): the machine goes
// back to the frame on screen, unseen, and play goes on from there (a
// block's run under way goes on as a seek to its frame, shown).
void blocks_leave();
// Backwards play's blocks forgotten: a seek of the viewer's, the show's
// end, a fresh run.
void blocks_drop();
// The seek wanted now is the blocks' own (a block's run, a landing); asks
// once, and forgets.  show_seek_to's seeks are the viewer's.
bool blocks_own_seek();
void blocks_viewer_seek();
// A block's run restores the keyframe at show time `from` (-1: a cold boot)
// and runs forwards to `to`.
void blocks_run_from(int64_t from, int64_t to);
// The block's run has reached its end: its frames are shown from here on.
void blocks_collected();
// The first show tick the run under way keeps a frame for.
int64_t blocks_first_kept();
// Show ticks between two frames of the block shown (1: every frame): a
// frame stays on screen while wall time goes down that many ticks from it.
double blocks_shown_stride();
// Whether the frame the program draws now (show tick `now`, presented at
// the next) is one the run under way keeps; asked again before it is
// presented, the answer stays.
bool blocks_draw_frame(int64_t now);
// What the run under way keeps: each frame complete, each stretch of sound mixed.
void blocks_keep_frame(const presented_frame& frame);
void blocks_keep_sound(const int16_t* frames, int count);
void blocks_reset();  // a fresh run
// Where backward play stops: 0:00, or the end of a run set going backwards.
int64_t show_backward_floor();
// On the simulated clock, the first frame back waits one tick of the clock,
// seen by no one: the sound of the frame shown last is then mixed (a
// recording plays each frame's tick of sound reversed).  True for the frame
// presented in that tick.
bool show_backward_lead_in_frame();

// ---- backward play's sound (show_backwards_sound.cpp) ----
// At every wait: the reversed blocks play from the frame on screen while
// the show plays backwards on the real clock, and stop when it does not.
void show_backwards_sound_follow();

// ---- the gates the devices ask (show_gates.cpp) ----
void show_install_gates();

// ---- keyframes (keyframe_store.cpp, show_slices.cpp) ----
// The run is the uninterrupted show from here on (a cold boot on the
// simulated clock, a restored keyframe), or no longer is (real-clock play).
void keyframes_exact(bool exact);
bool keyframes_are_exact();
// Show time of the keyframe a seek to `target` restores: the latest one
// kept before `target` (the first one serves any target); -1 for none.
int64_t latest_keyframe_before(int64_t target);
// The machine_reboot thrown next restores the keyframe at show time `tick`
// (one latest_keyframe_before gave) instead of a cold boot.
void keyframe_restore_at_reboot(int64_t tick);
// At a machine_reboot: restores the keyframe (or the viewer's machine)
// asked for and says true, or says false when none was (a cold boot).
bool restore_asked_keyframe();
// Keyframes kept from platform tick `tick` on go (the keys that tick
// forgets changed what the program did).
void keyframes_erase_from(int64_t tick);
// A key the program sees, pressed at platform tick `tick` (the show's
// thread): the keyframes from then on go at the next keyframe point or seek.
void keyframes_key_pressed(int64_t tick);
void keyframes_forget_pressed();
// At a keyframe point of a run that is exactly the uninterrupted show: the
// check (if one is set) compares the machine with the keyframe kept here,
// and, unless the program has just resumed here, one is kept if none is
// yet for this stretch of show.
void keyframes_at_point(bool resumed);
// The keyframe check (the tests'): with a check set, every keyframe point
// of a run that is exactly the uninterrupted show, at a show time a
// keyframe was kept at already, compares the whole machine with that
// keyframe (machine_differences).  `check` hears the show time and what
// differs (none: the machine is the keyframe).  Null: no check, the default.
using keyframe_check =
    std::function<void(int64_t tick, const std::vector<keyframe_difference>& differences)>;
void keyframes_check_at_points(keyframe_check check);
// Whether anything can seek in this run (a viewer, the key script's time
// controls): none, and no keyframe is kept.
void keyframes_wanted(bool on);
bool keyframes_are_wanted();
// The machine as it is now, sharing pages with the latest keyframe: the
// viewer's at its wait, or a slice's between its pieces.
kept_machine keyframes_keep_aside();
// The latest keyframe put back now (false: none), or a slice's machine kept
// aside at one of its frames (false: it no longer fits); the run is then
// the uninterrupted show, coming back into that frame.  `as_now`: the
// machine as it stands, kept aside just now (machine_restore).
bool keyframes_restore_latest(const kept_machine& as_now = nullptr);
bool keyframes_resume(const kept_machine& machine, const kept_machine& as_now = nullptr);
// Show time of the latest keyframe (-1: none).
int64_t keyframes_last();
// A cold boot (and a fresh run): every keyframe forgotten.
void keyframes_forget_all();
// The clock's turn at every keyframe point of the program (show_slices.cpp).
void show_keyframe_point(bool resumed);
// At the viewer's waits on the real clock: a piece of a slice, if one fits
// before the viewer's next tick (show_slices.cpp).
void show_slice_in_wait();
// Before the viewer's wait sleeps in a host that lends it the rest of its
// display frames (a page): a piece there (show_slices.cpp).
void show_slice_before_sleep();
// The program a slice runs (show_run's).
void show_slices_set_program(int (*program)());
// A fresh run: no slice under way, none measured.
void show_slices_reset();

// ---- the key script (show_script.cpp) ----
// Its controls that are due, posted; the viewer paused (the script's clock
// goes on in wall time on the real clock); whether every control has been
// posted.
void show_script_run();
void show_script_reset();  // no controls
void show_script_paused();
bool show_script_done();
// Digits only, a count of 0 or more (show_time_syntax.cpp; the key script
// reads its ticks with it too).
bool parse_show_count(std::string_view text, int64_t& value);

// ---- the outputs' clip time (show_clip_clock.cpp) ----
// It stands while frames are held from the outputs, goes on when they are
// let through, ends one tick after the frame at --end, and starts at 0 for
// a fresh run.
void show_clip_stop();
void show_clip_go();
void show_clip_end_after_tick();
void show_clip_reset();
