// The viewer's transport: the show's time in the viewer's hands.  Start
// anywhere, end anywhere, pause, step, play faster, slower or backwards,
// seek back and forth, frame-exact.  It sits between the hosts and the
// stand-in PC, which knows nothing of it: the player sets the PC's gates
// (pc/host/gates.h) and keeps and restores the machine whole
// (pc/host/machine_state.h).
//
// Show time is the platform clock counted from the moment the program first
// set a graphics mode (the viewer's answer at the menu), in ticks of 1/140 s;
// the time the outputs take over that mode (a window opening) is left out,
// as the music starts after it.
//
// A seek, either way, restores the latest keyframe before its target (the
// machine kept whole as the show ran, once a second of show) and runs the
// show on from it, unseen and unheard, on the simulated clock, at most a
// second of show; forward with no keyframe between, the show runs on from
// where it is.  The running program is left at its next wait (machine_reboot
// is thrown there and caught by rt_run), and comes back into the frame loop
// the keyframe was kept in.  Only when no keyframe serves (none kept yet, or
// a key the program saw forgot them) is the stand-in PC booted cold: every
// device and every piece of the program's state is put back to its
// power-on value and the program runs again from its start, with the
// recorded input (the menu's answer, the keys pressed before the target)
// fed back at the times they came.  Then play goes on on the clock the host
// chose.  A frame seen after a seek is the frame an uninterrupted run shows
// at that time.  Scripted keys (--keys) are part of the run and apply again
// by their times; keys the viewer pressed after the target are forgotten.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/runtime.h"

// Show time is counted in the platform clock's ticks.
inline constexpr int64_t show_ticks_per_second = platform_ticks_per_second;

// ---- TIME: seconds "83.5", minutes and seconds "m:ss" or "m:ss.cc", ticks "11690t" ----
// One parser for every place a time is written (the command line, the key
// script, the page's address).  False for anything else, or a negative time.
bool parse_show_time(std::string_view text, int64_t& ticks);
// "m:ss.cc" (hundredths, rounded down).
std::string format_show_time(int64_t ticks);
// The time as a link or a message writes it, read back as this very tick:
// "m:ss.cc" at the tick's first hundredth, or "m:ss.ccc" at its first
// thousandth where no hundredth falls in the tick (a tick is 1/140 s).
std::string exact_show_time(int64_t ticks);

// ---- the run, set before the program starts ----
// Play from show time `ticks` on: until then the show runs on the simulated
// clock, seen and heard by no output (the console's menu still asks).
void show_set_start(int64_t ticks);
// After the frame at show time `ticks`, Esc is held (the show's own way
// out), and nothing more is seen or heard but the return to text mode and
// the closing line.
void show_set_end(int64_t ticks);
// Play the run at `times` (one of show_speeds, or one of them negated) from
// its start.  Negative, the show plays backwards from its start down to the
// end show_set_end gave (0:00 without one) and ends there as --end ends it,
// with the show's own shut-down; turned forwards by the viewer, it plays on
// to the show's own end.
void show_set_run_speed(double times);

// ---- now ----
bool show_started();   // a graphics mode has been set
int64_t show_ticks();  // show time now (0 before the start)
// Show time now in ns on the platform clock (-1 before the start): what a
// recording places the show's sound by, whether or not it is heard.
int64_t show_time_ns();
// True while the show runs on unseen to a target (a start or a seek).
bool show_fast_forwarding();
// Where the show is, or is going: a seek's target until it is reached.
// What relative moves (5 s on, one tick back) start from.
int64_t show_position();

// ---- the viewer's controls: posted from any thread, applied by the show's ----
// Every host (the window, the terminal's writer thread, the page, the key
// script) posts what the viewer asks for; the show's own thread applies the
// requests in order at its next wait, so no control ever changes the clock
// under the show's feet, and a relative move (5 s on, the next part, a step)
// starts from where the show is when it is applied.
struct show_request {
    enum kind_t {
        none,           // changes nothing (a key of the host's own)
        pause,          // hold the show where it is
        resume,         // play on
        toggle_pause,   // pause / play
        step,           // paused: `ticks` on (negative: back), held there; playing: it pauses
        seek,           // to show time `ticks`
        seek_by,        // `ticks` on from where the show is (negative: back), within the show
        speed,          // `times`: one of show_speeds, or one of them negated (backwards)
        speed_by,       // `ticks` places along show_speeds (-1 slower, +1 faster), same way
        reverse,        // the same speed the other way: forwards <-> backwards
        next_part,      // the start of the next part, as show_set_parts gave them
        previous_part,  // the start of the part before the one playing
        key,            // scan code `ticks` (make or break) to port 60h, stamped when applied
    } kind;
    int64_t ticks = 0;
    double times = 1.0;
};
void show_post(const show_request& request);
// The requests posted so far, applied now.  The show's own thread only: its
// waits call it, and a host with no thread but the show's (the page, whose
// handlers run between the show's turns) may call it at once after posting.
void show_apply_posted();

// The playback speeds the viewer can choose, slowest first; the music plays
// at each, time-stretched with its pitch kept (exact at 1x).  Each plays
// backwards too (-1/4 .. -4): every frame is then the very frame the show
// has at that tick, in reverse order (by blocks: see show_backwards_sound),
// with each block's sound reversed; reaching 0:00 backwards pauses there (or
// ends the show, for a run set going backwards: show_set_run_speed).
inline constexpr double show_speeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
// "0.25", "0.5", "1", "2", "4", as the key script and the help write them.
inline constexpr const char* show_speed_names[] = {"0.25", "0.5", "1", "2", "4"};
// The speeds as a list for people: "0.25, 0.5, 1, 2 or 4".
std::string show_speed_list();

// The show's parts as show times of their first frames, in order, and its
// last frame: where next_part and previous_part go, and the bounds of the
// relative moves.  Set by the host once; kept over show_reset.
void show_set_parts(const std::vector<int64_t>& starts, int64_t last_frame);

bool show_paused();
double show_speed();  // negative: playing backwards

// ---- for the outputs ----
// The time an output's clip has reached, in ns: it runs with the show's
// clock while frames are shown and stands while they are not (before the
// start, during a seek's replay), so a clip is continuous.
int64_t show_output_ns();

// ---- who can seek ----
// Whether a viewer is there to seek (a window, the terminal, the page): yes
// unless told.  A run with no viewer and no time control in its key script
// can never seek, and keeps no keyframes (they would cost it memory and
// processor for nothing).  Set before show_run; show_reset says yes again.
void show_set_viewer(bool can_seek);

// ---- the host's turn ----
// Called while the show stands (paused), so a host can take its keys.
void show_set_idle_hook(void (*idle)());

// ---- the key script (--keys): Esc held at platform ticks, and time controls ----
// "esc@T", "esc@T1-T2", "esc@T-" for the keyboard, and pause@T, resume@T,
// step@T, speed@T=X, seek@T=TIME, comma separated; T in platform ticks, X
// one of show_speed_names or one of them negated (backwards: "-1").  Each
// time control is posted as the viewer's request of the same name (step@T
// is one tick, as the "." key), once, in the order written, when the
// platform clock reaches its tick; while the clock is paused the next one
// waits for wall time (the real clock) or is taken at once (the simulated
// clock).  An empty string when accepted, else what is wrong.
std::string show_set_key_script(const std::string& text);
// The same reading without setting anything: what show_set_key_script would say.
std::string show_check_key_script(const std::string& text);
// One time control of the script: the request posted when the platform
// clock reaches `tick`.  Parses one item; true when it is a time control
// (with `error` set when it is one but malformed).
struct show_control_event {
    int64_t tick = 0;
    show_request request{show_request::pause};
};
bool parse_show_control(std::string_view item, show_control_event& event, std::string& error);

// ---- keyframes: the machine kept whole as the show runs ----
// A seek restores the latest keyframe before its target and runs on from
// there unseen, at most one interval.  The keyframes are kept by runs that
// are the uninterrupted show (the simulated clock); a show played on the
// real clock has them made ahead of it, a slice at a time.
inline constexpr int64_t keyframe_interval_ticks = 140;  // one a second of show
// The pages the keyframes hold may not grow beyond this; past it no more
// are kept (a seek then runs on further, as exact).
inline constexpr int64_t keyframes_most_bytes = int64_t(128) << 20;
struct show_keyframe_figures {
    int count;      // keyframes kept
    int64_t bytes;  // the memory they hold, shared pages counted once
    // Keyframes restored and cold boots so far this run: one a seek, one a
    // slice of keyframes made ahead, one a block of backwards play.
    int64_t restores = 0;
};
show_keyframe_figures show_keyframes();

// ---- backwards play by blocks: each block's frames and forward sound ----
// Backwards play restores a keyframe once and runs the stretch from it up
// to where the viewer stands forwards, unseen and unheard, on the simulated
// clock (a block: a second of show at most, as long as a keyframe's
// interval), keeping each frame as the outputs would have had it and the
// sound the sound kit mixed over it; then it shows the frames in reverse at
// the viewer's pace (one tick a frame on the simulated clock) and makes the
// block before when they run out.  The frames are kept whole: the screen,
// 0.25 MB, and as much again for the program's picture where an output
// reads it (a frame log), so 35 to 70 MB for a block of every tick's frame.
// On the real clock (see show_set_display_rate) a block keeps fewer, and
// the block before is made while one is shown: two are held at most.
inline constexpr int64_t backwards_block_most_ticks = keyframe_interval_ticks;
// A block's sound, forwards, sample for sample the sound of those ticks in
// an uninterrupted run (a sound path plays it reversed): interleaved left,
// right 16-bit frames at sound_mix_rate (pc/host/audio.h), mixed by the
// kit's timer a tick at a time.
struct show_block_sound {
    uint64_t block = 0;         // the blocks made so far this run (0: none yet)
    int64_t first_tick = -1;    // show tick the first sample was mixed at (-1: no sound)
    std::vector<int16_t> samples;
    // tick_starts[i]: the first stereo frame mixed at show tick first_tick + i;
    // a tick's frames end where the next tick's start (the last: at the end).
    std::vector<size_t> tick_starts;
    // The interleaved samples mixed at show tick `tick` (none: empty).
    std::vector<int16_t> at_tick(int64_t tick) const;
};
// The block held now (the show's own thread: its waits, the outputs'
// frame(), the hook below); it changes when the next block is made.
const show_block_sound& show_backwards_sound();
// Called on the show's thread as each block is made, before its first
// frame is shown (null: none).  Returns the hook it replaces, so that one
// put in for a while (a test's) can give the sound output's back.
using show_block_hook = void (*)(const show_block_sound& sound);
show_block_hook show_set_backwards_block_hook(show_block_hook made);
// The pictures a second the host's display shows at most (its refresh rate;
// 0, as at first: no limit).  Backwards on the real clock a block then
// draws and keeps about one frame for each picture the display can show at
// the speed played, one in each stretch of the whole ticks a picture lasts
// (and the few at its top): at -1x on a 60 Hz display, 70 frames of 140.  The
// others run unseen, as a seek's do; their sound is kept all the same.  On
// the simulated clock every frame is kept and shown, whatever the rate.
// Any thread.
void show_set_display_rate(double pictures_per_second);
// The rate last told (0: none).  Any thread.
double show_display_rate();
// True while the block before is made and the block held still has frames
// to show (backwards on the real clock): a host whose display shares the
// show's thread (the page) lets it draw at each of its frames meanwhile
// rather than only when the run takes a turn.  The show's thread.
bool show_backwards_showing_while_making();

// ---- the run ----
// Runs the program on the stand-in PC (rt_run), with the viewer's
// transport: a seek leaves the program at its next wait and puts the
// machine back (a keyframe, or a cold boot with `program_power_on`).
int show_run(int (*program)(), void (*program_power_on)());
// A fresh run: no start or end, nothing recorded, no script, playing at 1x.
void show_reset();
