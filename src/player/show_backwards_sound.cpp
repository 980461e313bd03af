// The sound of backward play: each block's forward sound, as the kit mixed
// it, handed to the sound kit's output as the block is made, and the
// output told where the picture stands at every wait; the output plays the
// blocks reversed from the frame on screen at the viewer's speed
// (pc/host/audio.h: sample for sample at -1x, stretched at the others).  On
// the real clock only: the simulated one has nobody listening.
#include <algorithm>
#include <chrono>

#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

double playing_at = 0;  // the speed the reversed sound plays at (0: none)

// The frames the kit mixes at show tick T are those heard from T - 1 to T:
// the block's sound starts a tick before its first tick.
void give(const show_block_sound& sound) {
    if (sound.first_tick < 1 || sound.samples.size() < 2) return;
    sound_backwards_give(sound.samples.data(), int64_t(sound.samples.size() / 2), sound.first_tick - 1);
}

const bool installed = (show_set_backwards_block_hook(give), true);

// Where the backward clock stands, in show ticks: wall time, while a
// block's frames are shown and while the block before is made meanwhile
// (the sound moves on sample by sample, the picture a frame at a time); the
// frame on screen while a block is made with none shown (the picture
// stands, and the clock starts again from it when the block took longer
// than its frames last).
//
// A frame kept every `stride` ticks (the page at -4x keeps one for each of
// the display's pictures, 9 ticks apart) is on screen while wall time goes
// from half a tick below it to half a tick below the next one up: the
// clock is bounded by that, not held half a tick above the frame, which
// made a staircase of the clock, a picture's worth of show at each step,
// and the sound, checked against it, was cut at every other picture.
double clock_tick(int64_t on_screen) {
    const bool moving = blocks == block_phase::showing || blocks_making_ahead();
    if (!moving || backwards_since == steady::time_point::max()) return double(on_screen);
    const double seconds = std::chrono::duration<double>(steady::now() - backwards_since).count();
    const double wall = double(backwards_from) - seconds * double(show_ticks_per_second) * show_speed_size();
    const double lowest = double(std::max<int64_t>(blocks_first_kept(), 1)) - 0.5;
    const double highest = double(on_screen) + std::max(blocks_shown_stride(), 1.0) - 0.5;
    // (Not std::clamp: the block may already lie above the frame on screen.)
    return std::min(std::max(wall, lowest), highest);
}

}  // namespace

void show_backwards_sound_follow() {
    const bool playing = timer_played_clock() == clock_kind::real && show_backwards() &&
                         !viewer_paused && !ending && blocks != block_phase::none;
    if (!playing) {
        if (playing_at != 0) sound_backwards_stop();
        playing_at = 0;
        return;
    }
    // The frame on screen, which stands while a block is made (the sound
    // plays on from what it holds).
    const int64_t frame = viewer_frame;
    const int64_t on_screen = frame >= 0 ? frame : show_ticks();
    if (playing_at != viewer_speed) {
        sound_backwards_start(viewer_speed, double(on_screen));
        playing_at = viewer_speed;
    }
    sound_backwards_follow(clock_tick(on_screen));
}
