// Playing backwards by blocks, as video players and emulators do it (mpv's
// backward play, Mesen's rewind): a keyframe is restored once, the stretch
// from it up to the frame on screen runs forwards unseen and unheard on the
// simulated clock, and its frames are kept as the outputs would have had
// them, with the sound the kit mixed over it; then the kept frames are shown
// in reverse at the viewer's pace and, when they run out, the block before
// is made the same way.  A block is a keyframe's interval at most (a second
// of show), so one restore serves up to 140 frames.  On the real clock the
// display shows at most its refresh rate's pictures a second, so a block
// draws and keeps only one frame for each (show_set_display_rate): the
// rest run unseen, as a seek's frames do, which is most of the cost saved.
// And on the real clock the block before is made while a block is shown
// (its frames shown from the run's waits as wall time reaches them): the
// machine is free then, and the picture does not stand while a block is
// made, as long as making one takes less time than its frames last.
//
// Meanwhile the viewer's machine stands where the block's run ended, its
// clock held, and the frame on screen is not the machine's.  Whatever needs
// the machine at the frame on screen (play forwards, a key the program
// sees) first takes it back there, unseen ("landing"): the keyframe before
// is restored and the show runs on to that frame, which is not shown again.
// A seek of the viewer's needs no landing: it puts the machine where it goes;
// nor does a block's run under way, which then goes on as a seek to the
// frame it was made for.
//
// Threads: the show's own, but for the atomics the hosts read (where the
// show is).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/video.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

// A frame kept as the outputs would have had it.
struct kept_frame {
    int64_t show_tick = 0;
    presented_frame frame;  // its drawn pointer set as it is shown again
    bool has_drawn = false;
    std::vector<uint32_t> drawn, screen;
};

// The block: the frames of show ticks low..high, in order (a tick with no
// frame of its own, between two parts, has none).
struct block {
    int64_t low = 0, high = -1;
    int64_t ended_on = -1;  // show tick of the frame its run ended on
    std::vector<kept_frame> frames;  // the first `count` are this block's; the rest reused
    size_t count = 0;
    show_block_sound sound;
    double stride = 1;  // show ticks between two frames kept (1: every frame)
    double speed = 1;   // the speed (its size) it was made for

    bool holds(int64_t tick) const { return tick >= low && tick <= high; }
    // The first frame kept of `tick` or after it (none: null).
    const kept_frame* frame_from(int64_t tick) const {
        auto end = frames.begin() + ptrdiff_t(count);
        auto at = std::lower_bound(frames.begin(), end, tick,
                                   [](const kept_frame& k, int64_t t) { return k.show_tick < t; });
        return at != end ? &*at : nullptr;
    }
    const kept_frame* frame_at(int64_t tick) const {
        const kept_frame* at = frame_from(tick);
        return at && at->show_tick == tick ? at : nullptr;
    }
    // The last frame kept of `tick` or before it (none: null).
    const kept_frame* frame_until(int64_t tick) const {
        auto end = frames.begin() + ptrdiff_t(count);
        auto after = std::upper_bound(frames.begin(), end, tick,
                                      [](int64_t t, const kept_frame& k) { return t < k.show_tick; });
        return after != frames.begin() ? &*(after - 1) : nullptr;
    }
    // Which of the display's pictures the frame of `tick` falls in.
    int64_t picture_of(int64_t tick) const { return int64_t(std::floor(double(tick - low) / stride)); }
};
block held;
// The block before the one held, made ahead while it is shown (real clock).
block ahead;
enum class ahead_phase { none, making, made };
ahead_phase ahead_is = ahead_phase::none;
uint64_t blocks_made = 0;
// Whether the frame on its way (drawn, not yet presented) is to be kept.
std::optional<bool> drawing;
bool seek_is_blocks = false;  // the seek wanted is a block's run or a landing
std::atomic<double> display_rate{0};  // the host's pictures a second (0: no limit)
show_block_hook block_made_hook = nullptr;

// The tick wall time has reached backwards on the real clock.
int64_t wall_tick() {
    const double seconds = std::chrono::duration<double>(steady::now() - backwards_since).count();
    return backwards_from - std::llround(seconds * double(show_ticks_per_second) * show_speed_size());
}

// Wall time until wall_tick() reaches `tick` (0: it has).
int64_t ns_until(int64_t tick) {
    const double rate = double(show_ticks_per_second) * show_speed_size();
    const double due = (double(backwards_from - tick) - 0.5) / rate;
    const double seconds = std::chrono::duration<double>(steady::now() - backwards_since).count();
    return due <= seconds ? 0 : int64_t((due - seconds) * 1e9) + 1;
}

void show_again(const kept_frame& kept) {
    viewer_frame = kept.show_tick;
    viewer_platform_tick = kept.frame.platform_tick;
    first_frame_shown = std::min(first_frame_shown, kept.show_tick);
    presented_frame frame = kept.frame;
    frame.drawn = kept.has_drawn ? kept.drawn.data() : nullptr;
    video_present_again(frame, kept.screen.data());
}

// Reaching the start pauses there, turned forwards, so that play goes on
// from 0:00: on the frame on screen if it is the earliest shown, else on
// the show's first frame, sought.
void reach_start() {
    show_set_speed(show_speed_size());
    show_set_paused(true);
    if (show_ticks() <= first_frame_shown) return;  // the first frame is the one shown
    show_seek_to(0);
    backwards_at = 0;
}

// Show ticks between two frames a block keeps: on the real clock, the
// whole ticks of show time that pass between two of the display's pictures
// at the speed played, less a quarter of a tick, so that each picture finds
// a frame newer than the last however its moment falls between the ticks
// (the display's frames come a little early or late); on the simulated
// clock, and where the display shows more, every frame.
double stride_now(bool real) {
    const double rate = display_rate;
    if (!real || rate <= 0) return 1;
    return std::max(1.0, std::floor(double(show_ticks_per_second) * show_speed_size() / rate - 0.25));
}

// The block a block's run fills.
block& making() { return ahead_is == ahead_phase::making ? ahead : held; }

void forget_ahead() {
    ahead_is = ahead_phase::none;
    ahead.count = 0;
    ahead.high = -1;
}

// A block's run for the frames of `into`, from `tick` back: asked.
void ask_block(block& into, int64_t tick, double stride) {
    blocks = block_phase::collecting;
    into.high = tick;
    into.low = tick;
    into.stride = stride;
    into.speed = show_speed_size();
    seek_wanted = tick;
    seek_is_blocks = true;
}

// A block for the frame of `tick` and those before it, shown when made.
void make_block(int64_t tick, double stride) {
    if (blocks == block_phase::none && viewer_frame < 0) {
        viewer_frame = show_machine_ticks();
        viewer_platform_tick = platform_ticks();
    }
    forget_ahead();
    ask_block(held, tick, stride);
}

// The block before the one held, made while it is shown: the machine
// leaves the held block's end for it.
void make_ahead(double stride) {
    ahead_is = ahead_phase::making;
    held.ended_on = -1;
    ask_block(ahead, held.low - 1, stride);
}

// Playing backwards from the frame on screen, from now: a block shown
// later than its frames were due (a busy machine, the page at -4x).
void pace_from_screen() {
    backwards_from = backwards_at >= 0 ? backwards_at : int64_t(viewer_frame);
    backwards_since = steady::now();
}

// The block made ahead is shown from here on.
void take_ahead() {
    std::swap(held, ahead);
    forget_ahead();
    if (wall_tick() < held.low) pace_from_screen();
    if (block_made_hook) block_made_hook(held.sound);
}

// The frame for the display's picture now, on the real clock: the last
// kept at or before `tick`, if not already on screen.
void show_until(int64_t tick) {
    const kept_frame* kept = held.frame_until(tick);
    if (kept && kept->show_tick < viewer_frame) show_again(*kept);
}

// At a wait of the run making the block ahead: the held block's frames go
// on being shown as wall time reaches them (none once they have run out:
// the picture stands until the block ahead is made).
int64_t show_while_making() {
    if (keyboard_escape_held_for_good()) {
        blocks_leave();
        return timer_no_hurry;
    }
    if (!show_backwards() || viewer_paused) return timer_no_hurry;
    const int64_t shown = backwards_at >= 0 ? backwards_at : int64_t(viewer_frame);
    const int64_t next = wall_tick();
    if (next < shown && held.holds(next)) {
        show_until(next);
        backwards_at = next;
    }
    return timer_no_hurry;
}

}  // namespace

int64_t show_go_backwards() {
    if (blocks_making_ahead() && fast_forward && seek_wanted < 0 && mark_ns >= 0)
        return show_while_making();
    if (!show_backwards() || viewer_paused || fast_forward || mark_ns < 0 || seek_wanted >= 0)
        return timer_no_hurry;
    // The window closed (Esc held for good): the show ends from the frame on screen.
    if (blocks_hold_viewer() && keyboard_escape_held_for_good()) {
        blocks_leave();
        return timer_no_hurry;
    }
    const bool real = timer_played_clock() == clock_kind::real;
    if (blocks == block_phase::none && backwards_at < 0) {
        // Backward play begins at the frame on screen.
        viewer_frame = show_machine_ticks();
        viewer_platform_tick = platform_ticks();
        // The first frame back: one tick of the clock passes first, unseen
        // (show_backward_lead_in_frame), so that the sound of the frame on
        // screen has been mixed, as each frame's before it is by the block's
        // run; not after the last frame to be seen, where the program goes
        // on to its shut-down without waiting for a tick.
        const int64_t last = show_last_frame_shown();
        if (!real && (last < 0 || show_machine_ticks() < last)) {
            backwards_at = show_machine_ticks();
            return 0;
        }
    }
    if (real && backwards_since == steady::time_point::max()) {
        backwards_from = show_ticks();  // a run set going backwards: from its first frame
        backwards_since = steady::now();
        return 0;
    }
    const int64_t shown = backwards_at >= 0 ? backwards_at : show_ticks();
    int64_t next = shown - 1;
    if (real) {
        next = wall_tick();
        if (next >= shown) return ns_until(shown - 1);
    }
    const bool showing = blocks == block_phase::showing;
    const int64_t floor = show_backward_floor();
    const double stride = stride_now(real);
    // On the simulated clock every tick is shown once, those with no frame
    // of their own (between two parts) passed over.
    if (showing && !real)
        while (next > floor && next > 0 && held.holds(next) && !held.frame_at(next)) --next;
    if (run_ends_backwards && next <= floor) {
        // A run set going backwards ends with the frame at its floor (or the
        // one after it, where the floor's tick has no frame of its own).
        next = floor;
        if (!showing || !held.holds(next)) {
            make_block(next, stride);
            return 0;
        }
        if (const kept_frame* kept = held.frame_from(next)) show_again(*kept);
        backwards_at = next;
        show_end_here();
        return timer_no_hurry;
    }
    if (next <= 0) {
        reach_start();
        return 0;
    }
    if (showing && !held.holds(next) && ahead_is == ahead_phase::made && ahead.holds(next))
        take_ahead();
    // A block kept sparser than this speed wants (the viewer went slower)
    // is made again from here.
    const bool too_sparse = held.stride > 1 && held.speed > show_speed_size();
    if (!showing || !held.holds(next) || too_sparse) {
        make_block(next, stride);
        return 0;
    }
    if (!real) {
        if (const kept_frame* kept = held.frame_at(next)) show_again(*kept);
        backwards_at = next;
        return 0;
    }
    show_until(next);
    backwards_at = next;
    // The block before is made now, while this one is shown.
    if (ahead_is == ahead_phase::none && !run_ends_backwards && held.low > 1) {
        make_ahead(stride);
        return 0;
    }
    return ns_until(next - 1);
}

bool blocks_hold_viewer() {
    const block_phase phase = blocks;
    return ((phase == block_phase::showing || phase == block_phase::landing) && !fast_forward) ||
           blocks_making_ahead();
}

bool blocks_making_ahead() {
    return blocks == block_phase::collecting && ahead_is == ahead_phase::making;
}

void blocks_leave() {
    const block_phase phase = blocks;
    if (phase == block_phase::none || phase == block_phase::landing) return;
    if (phase == block_phase::collecting && ahead_is != ahead_phase::making) {
        // The block's run goes on as a seek to the frame it was made for,
        // shown as a seek's frame is, and play goes on from there.
        blocks_drop();
        return;
    }
    // A block made ahead is forgotten (a run making it goes to the frame
    // on screen instead).
    forget_ahead();
    if (viewer_frame == held.ended_on) {
        // The machine stands just after this very frame: play goes on from here.
        show_end_fast_forward();
        return;
    }
    blocks = block_phase::landing;
    seek_wanted = viewer_frame.load();
    seek_is_blocks = true;
}

void blocks_drop() {
    blocks = block_phase::none;
    viewer_frame = -1;
    seek_is_blocks = false;
    held.count = 0;
    held.high = -1;
    held.ended_on = -1;
    drawing.reset();
    forget_ahead();
    if (!held.frames.empty()) std::vector<kept_frame>().swap(held.frames);  // 70 MB
    if (!ahead.frames.empty()) std::vector<kept_frame>().swap(ahead.frames);
}

bool blocks_own_seek() {
    const bool own = seek_is_blocks;
    seek_is_blocks = false;
    return own;
}

void blocks_viewer_seek() { seek_is_blocks = false; }

void blocks_run_from(int64_t from, int64_t to) {
    if (blocks != block_phase::collecting) return;
    // A run from a keyframe has the frames after it; the first keyframe's,
    // or a cold boot's, every frame from the show's first.
    int64_t low = std::max<int64_t>(0, to - backwards_block_most_ticks + 1);
    if (from >= 0 && from < to) low = std::max(low, from + 1);
    block& into = making();
    into.low = low;
    into.high = to;
    into.count = 0;
    into.ended_on = -1;
    into.sound.first_tick = -1;
    into.sound.samples.clear();
    into.sound.tick_starts.clear();
    drawing.reset();
}

void blocks_collected() {
    block& made = making();
    made.ended_on = show_machine_ticks();
    made.sound.block = ++blocks_made;
    fast_forward = false;
    console_replay = false;
    blocks = block_phase::showing;
    timer_set_speed(show_speed_size());
    timer_pause(true);
    const bool real = timer_played_clock() == clock_kind::real;
    if (real) keyframes_exact(false);  // as play on the real clock never is
    timer_pace(timer_played_clock());
    show_sound_follow();
    if (ahead_is == ahead_phase::making) {
        ahead_is = ahead_phase::made;  // shown when the frames held run out
        if (block_made_hook) block_made_hook(made.sound);  // its sound at once: heard on into it
        return;
    }
    // A block that took longer to make than its frames last at this speed
    // (a busy machine, the page at -4x) is shown all the same: backward
    // play goes on from the frame on screen, from now.
    if (real && wall_tick() < held.low) pace_from_screen();
    if (block_made_hook) block_made_hook(held.sound);
}

int64_t blocks_first_kept() { return making().low; }

double blocks_shown_stride() { return held.stride; }

bool blocks_draw_frame(int64_t now) {
    if (drawing) return *drawing;
    // The first frame, and then the first of each picture's stretch.
    const block& into = making();
    const int64_t tick = now + 1;
    drawing = into.stride <= 1 || into.count == 0 || tick < into.low ||
              into.picture_of(tick) > into.picture_of(into.frames[into.count - 1].show_tick);
    return *drawing;
}

void blocks_keep_frame(const presented_frame& frame) {
    // A frame the program was told nobody sees is not drawn: not kept.
    const bool drawn = drawing.value_or(true);
    drawing.reset();
    if (blocks != block_phase::collecting || !fast_forward || mark_ns < 0 || !drawn) return;
    block& into = making();
    const int64_t tick = show_machine_ticks();
    if (!into.holds(tick)) return;
    if (into.count > 0 && into.frames[into.count - 1].show_tick >= tick) return;  // a tick's first
    if (into.count == into.frames.size()) into.frames.emplace_back();
    kept_frame& kept = into.frames[into.count++];
    kept.show_tick = tick;
    kept.frame = frame;
    // The program's picture only for an output that reads it (a frame log).
    kept.has_drawn = frame.drawn != nullptr && video_outputs_read_drawn();
    if (kept.has_drawn) kept.drawn.assign(frame.drawn, frame.drawn + screen_pixels);
    kept.screen.resize(screen_pixels);
    video_scan_out(kept.screen.data());
}

void blocks_keep_sound(const int16_t* frames, int count) {
    if (blocks != block_phase::collecting || !fast_forward || mark_ns < 0 || count <= 0) return;
    block& into = making();
    const int64_t tick = show_machine_ticks();
    if (!into.holds(tick)) return;
    show_block_sound& sound = into.sound;
    if (sound.first_tick < 0) sound.first_tick = tick;
    while (sound.first_tick + int64_t(sound.tick_starts.size()) <= tick)
        sound.tick_starts.push_back(sound.samples.size() / 2);
    sound.samples.insert(sound.samples.end(), frames, frames + 2 * size_t(count));
}

void blocks_reset() {
    blocks_drop();
    held = block{};
    ahead = block{};
    blocks_made = 0;
    viewer_frame = -1;
    viewer_platform_tick = -1;
}

std::vector<int16_t> show_block_sound::at_tick(int64_t tick) const {
    if (first_tick < 0 || tick < first_tick || tick - first_tick >= int64_t(tick_starts.size()))
        return {};
    const size_t i = size_t(tick - first_tick);
    const size_t from = tick_starts[i] * 2;
    const size_t to = i + 1 < tick_starts.size() ? tick_starts[i + 1] * 2 : samples.size();
    return {samples.begin() + ptrdiff_t(from), samples.begin() + ptrdiff_t(to)};
}

const show_block_sound& show_backwards_sound() { return held.sound; }

bool show_backwards_showing_while_making() {
    return blocks_making_ahead() && held.count > 0 && held.frames[0].show_tick < viewer_frame;
}

void show_set_display_rate(double pictures_per_second) {
    display_rate = std::isfinite(pictures_per_second) ? std::max(0.0, pictures_per_second) : 0.0;
}

double show_display_rate() { return display_rate; }

show_block_hook show_set_backwards_block_hook(show_block_hook made) {
    return std::exchange(block_made_hook, made);
}
