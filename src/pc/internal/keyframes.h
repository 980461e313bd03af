// Inside the stand-in PC: what the devices name to the machine kept whole
// (pc/host/machine_state.h), so that a restored keyframe puts them back.
//
// - memory a device names once (conventional memory, the interrupt
//   vectors, the sound arena), copied page by page;
// - each device's other state, one struct a device (its `state`: power-on
//   is `state = {}`), through a saver that returns what puts it back,
//   `state_now(state)`: the struct is named once, so a field added to it
//   is kept without anyone remembering to.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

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
        // std::equal, not std::ranges::equal: the page's C++ library lacks the latter.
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

// A saver's usual result: the device's state struct as it is now, put back
// by the function returned, compared by the other (the struct's ==).
template <typename T>
device_restore state_now(T& state) {
    return {[kept = state, &state] { state = kept; },
            [kept = state, &state] { return same_value(kept, state); }};
}

// The same for a state another thread reads and writes under `lock`: taken,
// put back and compared with the lock held.
template <typename T, typename Lock>
device_restore state_now(T& state, Lock& lock) {
    std::lock_guard held(lock);
    return {[kept = state, &state, &lock] {
                std::lock_guard put_back(lock);
                state = kept;
            },
            [kept = state, &state, &lock] {
                std::lock_guard compared(lock);
                return same_value(kept, state);
            }};
}

// A cold boot: the program's kept memory is forgotten (its set-up names it again).
void keyframes_power_on();
