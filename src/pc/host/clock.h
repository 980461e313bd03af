// The clock the stand-in PC runs on, the host's side.
//
// Real clock: a timer thread fires the scheduled events at absolute
// deadlines computed from one start instant (never accumulated, so nothing
// drifts).  Virtual clock: no thread; whenever the program waits for an
// interrupt, simulated time jumps to the next event and runs it.  Drawing
// takes no simulated time, so runs are deterministic and as fast as the host
// draws.
#pragma once

#include <cstdint>

enum class clock_kind { real, simulated };

// Sets the clock up; called once by the host before anything is scheduled.
void timer_start(clock_kind kind);
// Stops the timer thread (real clock) and drops every event.
void timer_shutdown();
clock_kind timer_clock();

// Nanoseconds since timer_start, on the clock in use.
int64_t timer_now_ns();
// Ticks of 1/140 s since timer_start, on the clock in use (the "platform tick").
inline constexpr int64_t platform_ticks_per_second = 140;
int64_t platform_ticks();

// ---- the viewer's hands on the clock ----
// The real clock is the steady clock through these controls: paused it
// stands still (no event fires) and at another speed it runs that many
// times as fast.  Under the simulated clock a pause holds the waits.  (A
// step of show time is a seek: player/show_clock.h.)
void timer_pause(bool on);
bool timer_paused();
void timer_set_speed(double times);
// A cold boot of the clock: every event dropped, time back to 0, the
// BIOS's vectors, running on `kind` (a replay runs on the simulated clock).
void timer_power_on(clock_kind kind);
// Runs on `kind` from now on, time going on from where it stands.  The real
// clock's thread, once started, waits parked while the simulated clock runs
// (an event it was running has ended when this returns).  Back on the real
// clock right after timer_advance_to, the catch-up's own time is counted
// where the host kept up when its clock parked (its events within two
// display frames of the clock): time goes on from the moment the catch-up
// was asked for, as if the clock had run on through it.
void timer_pace(clock_kind kind);
// The clock the host chose in timer_start (what play goes on in after a replay).
clock_kind timer_played_clock();
// When the last event of the fastest periodic source (the sound kit's
// 140 Hz) fell due, or its start if none has: a point on the grid the
// show's ticks come on.
int64_t timer_grid_ns();
// Wall time until the next event falls due on the real clock, in ns (0 when
// one is due, or on the simulated clock; a paused clock: a long time).
int64_t timer_wall_ns_to_next_event();
// How long the program's thread took to run again after the timer's thread
// fired the interrupt that ended its last wait, in wall ns: the time the
// system's scheduler kept it waiting for a processor (a few tens of
// microseconds on an idle machine, milliseconds when others keep the
// processors busy).  Told once per such wait; -1 once told, and where no
// timer thread fires (the simulated clock, a host without threads).
int64_t timer_wake_delay_ns();
// Simulated clock: runs every event due up to `ns`, and time stands at `ns`.
void timer_advance_to(int64_t ns);
// The simulated clock in use while the host plays on the real one: runs every
// event due up to the real clock's time now (counted from timer_start or the
// last cold boot, through the pause and the speed), and time stands there.
void timer_catch_up();
// Called whenever the program waits: `service` first at every wait (it may
// throw to leave the program: a seek), `idle` now and then while the clock
// stands (paused), so a host can take its keys.  While the clock stands,
// `service` returns how soon (ns of wall time) it wants its next call: 0 at
// once (frames of its own to show, one after the other), timer_no_hurry
// when the clock's own pace of waking (every 10 to 20 ms) will do.
inline constexpr int64_t timer_no_hurry = INT64_MAX;
void timer_set_service_hook(int64_t (*service)());
void timer_set_idle_hook(void (*idle)());

// Model the BIOS user timer tick (INT 1Ch, 18.2065 Hz).  Off by default.
void timer_model_bios_tick(bool on);

// A host without threads (a browser page) passes the routine that hands
// control back to it.  Then no timer thread runs: the program's waits run
// the due events themselves and call wait(ns) to sleep in the host until
// the next one is due on the real clock, and wait(0) before every event so
// the host can take its turn (a page must draw and take keys).  Set it
// before timer_start.
void timer_set_host_wait(void (*wait)(int64_t ns));

// A host without threads: how many times the program's waits have slept in
// it so far (each a turn of the host's, in which a page paints and takes its
// keys); -1 with a timer thread.
int64_t timer_host_sleeps();

// Whether the program's waits on the simulated clock give a host without
// threads its turn (they do; not while a slice of keyframes is made ahead
// of the viewer: a few milliseconds, and the host's handlers must not run
// in the middle of it).
void timer_give_host_turns(bool on);

// A host without threads that wakes the program once a display frame (a
// page) may lend it the rest of the frame: `spare` shows what the program
// has drawn, gives the host its turn at once (the browser renders the frame
// and takes its input) and returns the wall time in ns until the host's next
// display frame, 0 when that frame is due already, or -1 when it cannot say
// (a hidden page, which gets no frames).  Set it before timer_start.
void timer_set_host_spare(int64_t (*spare)());
// Whether the host lends its frames (it has set a spare routine).
bool timer_host_lends_frames();
// The host's spare routine, called (-1 without one, or while the waits give
// the host no turns).
int64_t timer_host_spare();
// Called at the program's waits on a host without threads just before they
// sleep in it (nothing is due until the host's next turn): the player makes
// keyframes ahead there.  Null: none.
void timer_set_sleep_hook(void (*hook)());

// A host without threads (a page) has its turn here if it has waited long
// enough for one, as it has at the program's waits: a disk access, on the
// PC, let the machine get on with other things too (the start-up reads its
// module and its pictures with no wait between, and builds its tables), and
// so may a clock that stands (the player's, before play begins).
void timer_host_turn();
