// Inside the stand-in PC: keyframes, the whole machine kept now and then as
// the show runs (see pc/host/show_clock.h), so that a seek restores the
// nearest one before its target and runs on from there.
//
// What a keyframe holds:
// - the memory the devices name once (conventional memory, the interrupt
//   vectors) and the memory the program names at its power-on and set-up
//   (machine.h, keep_in_keyframes), copied page by page: a page equal to
//   the neighbouring keyframe's is shared, not copied again;
// - each device's other state, through a saver that returns what puts it
//   back (the timer's schedule, the sound kit and its player).
//
// Only a run that is exactly the uninterrupted show keeps keyframes: one on
// the simulated clock from a cold boot or from a keyframe.  Play on the real
// clock draws a frame for whatever tick the host's timing lets it reach, so
// its state is not the show's.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// ---- what the devices keep ----
// What puts a device back as it was when its saver ran, and, for the
// keyframe check, whether the device still holds the same (none: a saver
// that does not say is not compared).
struct device_restore {
    std::function<void()> put_back;
    std::function<bool()> unchanged;

    device_restore() = default;
    device_restore(std::function<void()> back, std::function<bool()> same)
        : put_back(std::move(back)), unchanged(std::move(same)) {}
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, device_restore> && std::invocable<F&>)
        device_restore(F back)
        : put_back(std::move(back)) {}
    void operator()() const { put_back(); }
};
// Memory kept in every keyframe, named once for the program's whole life:
// where it is now (a block that grows says so at each keyframe; it only
// grows at its end, and writing back fewer bytes than it has grown to
// leaves the rest as the device's own bookkeeping says).
struct memory_region {
    uint8_t* start;
    size_t bytes;
};
using memory_source = memory_region (*)();
void keep_device_memory(memory_source where);
// A device's saver, named once for the program's whole life.
void keep_device_state(device_restore (*save)());
// Two values of a device's variable the same: by ==, element by element for
// a container, byte for byte for a record without padding.
template <typename T>
bool same_value(const T& a, const T& b) {
    if constexpr (requires {
                      std::begin(a);
                      std::end(a);
                  }) {
        return std::equal(std::begin(a), std::end(a), std::begin(b), std::end(b),
                          [](const auto& x, const auto& y) { return same_value(x, y); });
    } else if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        static_assert(std::has_unique_object_representations_v<T>,
                      "a kept record with padding needs its own operator==");
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
}

// A saver's usual result: the variables as they are now, each named once,
// put back by the function returned.
template <typename... T>
device_restore values_now(T&... variables) {
    auto kept = std::make_tuple(variables...);
    return {[kept, into = std::tie(variables...)]() mutable { into = kept; },
            [kept, now = std::tie(variables...)] {
                return std::apply(
                    [&](const auto&... was) {
                        return std::apply(
                            [&](const auto&... is) { return (same_value(was, is) && ...); }, now);
                    },
                    kept);
            }};
}

// ---- the clock's side (show_clock.cpp, rt_run) ----
// The run is the uninterrupted show from here on (a cold boot on the
// simulated clock, a restored keyframe), or no longer is (real-clock play).
void keyframes_exact(bool exact);
bool keyframes_are_exact();
// Show time of the keyframe a seek to `target` restores: the latest one
// kept before `target` (the first one serves any target); -1 for none.
int64_t keyframe_before(int64_t target);
// Asks rt_run to restore the keyframe at show time `tick` (one
// keyframe_before gave) instead of a cold boot at the machine_reboot thrown
// next.
void keyframe_restore_next(int64_t tick);
// rt_run at a machine_reboot: restores the keyframe asked for, true, or
// false for a cold boot.
bool keyframe_restore_asked();
// A key the viewer pressed at platform tick `tick` is forgotten: the
// keyframes kept from then on showed what it did, and go.
void keyframes_forget_from(int64_t tick);
// A key the viewer pressed at platform tick `tick` (any thread): the
// keyframes from then on go at the show's next keyframe point or seek.
void keyframes_key_pressed(int64_t tick);
void keyframes_forget_pressed();

// ---- keyframes made ahead of a show played on the real clock ----
// The viewer's machine held aside, whole, while a slice of the
// uninterrupted show runs on from the latest keyframe; put back by the
// machine_reboot thrown next, after keyframe_restore_viewer_next.
void keyframes_hold_viewer();
void keyframe_restore_viewer_next();
// Show time of the latest keyframe (-1: none).
int64_t keyframes_last();
// The clock's turn at every keyframe point of the program (show_clock.cpp):
// `resumed` when the program has just come back to it from a restore.
void show_keyframe_point(bool resumed);

// ---- the keyframe check (the tests') ----
// With a check set, every keyframe point of a run that is exactly the
// uninterrupted show, at a show time a keyframe was kept at already,
// compares the whole machine with that keyframe: every byte of the memory
// it holds, the program's counters and each device's state (where its saver
// says).  `check` hears the show time and what differs (none: the machine
// is the keyframe).  Null: no check, the default.
struct keyframe_difference {
    const void* memory;  // the start of the memory that differs (null: a device, a counter)
    size_t first_byte;   // its first byte that differs
    std::string what;    // in words
};
using keyframe_check =
    std::function<void(int64_t tick, const std::vector<keyframe_difference>& differences)>;
void keyframes_check_at_points(keyframe_check check);

// A cold boot: every keyframe and the program's memory go (its set-up runs
// again and may put its blocks elsewhere).
void keyframes_power_on();
