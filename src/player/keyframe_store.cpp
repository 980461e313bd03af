// The keyframes: the machine kept whole (pc/host/machine_state.h) once a
// second of show, by show time, and the policy around them: when one is
// kept, which one a seek restores, what a key forgets.
//
// Only a run that is exactly the uninterrupted show keeps keyframes: one on
// the simulated clock from a cold boot or from a keyframe.  Play on the real
// clock draws a frame for whatever tick the host's timing lets it reach, so
// its state is not the show's.  And only a run something can seek in keeps
// them (a viewer, the key script's time controls): a whole show played
// headless to its end or into a recording has no use for them, and they
// would cost it memory and processor.  A seek a viewer on the real clock
// waits for keeps none on its way but the first: its unseen run is then as
// quick as a cold boot's replay, and the slices make the rest ahead.
//
// Threads: the show's own thread, but for the figures and a key's tick.
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/machine_state.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

namespace {

struct keyframe {
    int64_t tick;  // show time at the keyframe point
    kept_machine machine;
};
std::vector<keyframe> store;  // by show time
std::atomic<int> kept_count{0};

bool exact = false;
bool seeks_possible = true;  // something can seek in this run
int64_t restore_tick = -1;   // the keyframe to restore at the next reboot (-1: none)
// A key the program sees, pressed at this platform tick: keyframes from it
// on go at the show's next keyframe point or seek.
std::atomic<int64_t> key_pressed_at{INT64_MAX};

// Keyframes that no longer fit the machine (memory or a saver was named
// since they were kept) go.
void drop_unfit() {
    std::erase_if(store, [](const keyframe& k) { return !machine_kept_fits(k.machine); });
    kept_count = int(store.size());
}

std::vector<keyframe>::iterator first_after(int64_t tick) {
    return std::upper_bound(store.begin(), store.end(), tick,
                            [](int64_t t, const keyframe& k) { return t < k.tick; });
}

// A keyframe is wanted at the first keyframe point of each stretch of
// keyframe_interval_ticks, within the memory allowed.
bool keyframe_wanted(int64_t tick) {
    if (machine_kept_bytes() > keyframes_most_bytes) return false;
    const int64_t stretch = tick / keyframe_interval_ticks;
    auto after = first_after(tick);
    if (after != store.begin() && (after - 1)->tick / keyframe_interval_ticks == stretch)
        return false;
    return after == store.end() || after->tick / keyframe_interval_ticks != stretch;
}

keyframe_check check_at_points;

// The check at a keyframe point at show time `tick`, if a keyframe is kept there.
void check_keyframe(int64_t tick) {
    auto after = first_after(tick);
    if (after == store.begin() || (after - 1)->tick != tick) return;
    check_at_points(tick, machine_differences((after - 1)->machine));
}

// A seek the viewer waits for on the real clock runs on unseen: keeping
// keyframes on its way (page compares and copies) would make it slower than
// a replay from a cold boot.  The first one it keeps, as every later seek
// can run on from it; the slices make the others ahead of the viewer.  Not
// while the show plays backwards: each of its frames is a seek back from
// where it stands, which wants the keyframes just before it.
bool viewer_waits_for_this_run() {
    using namespace show_state;
    return fast_forward && slice == slice_state::none && !show_backwards() &&
           timer_played_clock() == clock_kind::real && !store.empty();
}

}  // namespace

void keyframes_exact(bool on) { exact = on; }

bool keyframes_are_exact() { return exact; }

void keyframes_wanted(bool on) { seeks_possible = on; }

bool keyframes_are_wanted() { return seeks_possible; }

void keyframes_check_at_points(keyframe_check check) { check_at_points = std::move(check); }

void keyframes_at_point(bool resumed) {
    if (!exact || !seeks_possible || !show_started() || timer_clock() != clock_kind::simulated)
        return;
    if (check_at_points) check_keyframe(show_machine_ticks());
    if (resumed || viewer_waits_for_this_run()) return;
    keyframes_forget_pressed();
    drop_unfit();
    const int64_t tick = show_machine_ticks();
    if (!keyframe_wanted(tick)) return;
    // Beside the keyframe before it in show time, sharing its pages where the same.
    auto after = first_after(tick);
    kept_machine machine = machine_keep(after == store.begin() ? nullptr : (after - 1)->machine);
    store.insert(after, {tick, std::move(machine)});
    kept_count = int(store.size());
}

int64_t latest_keyframe_before(int64_t target) {
    drop_unfit();
    if (store.empty()) return -1;
    // The frame shown at a keyframe's own tick came before it: only a later
    // target is reached from it.  The first keyframe comes before the
    // show's first frame and serves any target.
    auto after = std::lower_bound(store.begin(), store.end(), target,
                                  [](const keyframe& k, int64_t t) { return k.tick < t; });
    if (after == store.begin()) return store.front().tick;
    return (after - 1)->tick;
}

void keyframe_restore_at_reboot(int64_t tick) { restore_tick = tick; }

bool restore_asked_keyframe() {
    const int64_t tick = restore_tick;
    restore_tick = -1;
    if (tick < 0) return false;
    auto after = first_after(tick);
    if (after == store.begin() || (after - 1)->tick != tick) return false;
    if (!machine_kept_fits((after - 1)->machine)) return false;
    machine_restore((after - 1)->machine);
    show_count_restore();
    exact = true;
    return true;
}

void keyframes_erase_from(int64_t tick) {
    std::erase_if(store, [tick](const keyframe& k) {
        return (machine_kept_ns(k.machine) * platform_ticks_per_second + 999) / 1'000'000'000 >=
               tick;
    });
    kept_count = int(store.size());
}

void keyframes_forget_pressed() {
    const int64_t tick = key_pressed_at.exchange(INT64_MAX);
    if (tick != INT64_MAX) keyframes_erase_from(tick);
}

void keyframes_key_pressed(int64_t tick) {
    int64_t earliest = key_pressed_at;
    while (tick < earliest && !key_pressed_at.compare_exchange_weak(earliest, tick)) {}
}

kept_machine keyframes_keep_aside() {
    // Shared with the latest keyframe where the same (the module, most tables).
    return machine_keep(store.empty() ? nullptr : store.back().machine);
}

bool keyframes_restore_latest(const kept_machine& as_now) {
    drop_unfit();
    if (store.empty()) return false;
    machine_restore(store.back().machine, as_now);
    exact = true;
    return true;
}

bool keyframes_resume(const kept_machine& machine, const kept_machine& as_now) {
    if (!machine_kept_fits(machine)) return false;
    machine_restore(machine, as_now);
    exact = true;
    return true;
}

int64_t keyframes_last() {
    drop_unfit();
    return store.empty() ? -1 : store.back().tick;
}

void keyframes_forget_all() {
    store.clear();
    kept_count = 0;
    restore_tick = -1;
    key_pressed_at = INT64_MAX;
    exact = true;  // a cold boot runs on the simulated clock
}

show_keyframe_figures show_keyframes() {
    return {kept_count.load(), machine_kept_bytes(), show_state::restores.load()};
}
