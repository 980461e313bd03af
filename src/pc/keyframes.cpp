// Keyframes: see pc/internal/keyframes.h.  The store, what a keyframe
// holds, the keeping at the program's keyframe points and the restore.
//
// Threads: the show's own thread only (its frame loops, its waits, rt_run),
// but for the figures, which the host may read at any time.
#include "pc/internal/keyframes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/show_clock.h"
#include "pc/machine.h"

namespace {

constexpr size_t page_bytes = 4096;

// Bytes held by the store's pages, each counted once however many keyframes share it.
std::atomic<int64_t> held_bytes{0};

struct page {
    std::array<uint8_t, page_bytes> bytes;
    page() { held_bytes += int64_t(page_bytes); }
    ~page() { held_bytes -= int64_t(page_bytes); }
    page(const page&) = delete;
    page& operator=(const page&) = delete;
};

// The devices name theirs as the program starts (static initialisers in
// their files), so these are made on first use.  A device's memory may
// change its size (the sound arena grows as a module loads): it is asked
// for where it is at every keyframe.
std::vector<memory_source>& device_memory() {
    static std::vector<memory_source> sources;  // for the program's whole life
    return sources;
}
std::vector<device_restore (*)()>& device_savers() {
    static std::vector<device_restore (*)()> savers;
    return savers;
}
std::vector<memory_region> program_memory;  // from the program's power-on to the next cold boot
std::vector<std::atomic<int32_t>*> program_counters;  // likewise

struct kept_memory {
    memory_region where;
    std::vector<std::shared_ptr<const page>> pages;
};

struct keyframe {
    int64_t tick;                     // show time at the keyframe point
    int64_t ns;                       // platform time
    std::vector<kept_memory> memory;  // the devices', then the program's
    std::vector<device_restore> devices;
    std::vector<int32_t> counters;
};
std::vector<keyframe> store;  // by show time
std::atomic<int> kept_count{0};

bool exact = false;
bool resuming = false;
int64_t restore_tick = -1;  // the keyframe rt_run is to restore (-1: a cold boot)
// The viewer's machine, held aside while a slice of the uninterrupted show
// runs to keep keyframes ahead of it; put back when the slice is over.
keyframe viewer{};
bool viewer_held = false;
bool restore_viewer = false;
// A key the viewer pressed (any thread): keyframes from its tick on go at
// the show's next keyframe point or seek.
std::atomic<int64_t> key_pressed_at{INT64_MAX};

std::vector<memory_region> memory_now() {
    std::vector<memory_region> regions;
    for (memory_source source : device_memory()) regions.push_back(source());
    regions.insert(regions.end(), program_memory.begin(), program_memory.end());
    return regions;
}

std::vector<keyframe>::iterator first_after(int64_t tick) {
    return std::upper_bound(store.begin(), store.end(), tick,
                            [](int64_t t, const keyframe& k) { return t < k.tick; });
}

// The pages of `r`, each shared with `before`'s page where they are the same.
kept_memory keep_memory(const memory_region& r, const kept_memory* before) {
    kept_memory kept{r, {}};
    for (size_t at = 0, index = 0; at < r.bytes; at += page_bytes, ++index) {
        const size_t bytes = std::min(page_bytes, r.bytes - at);
        if (before && before->where.start == r.start && index < before->pages.size() &&
            std::memcmp(before->pages[index]->bytes.data(), r.start + at, bytes) == 0) {
            kept.pages.push_back(before->pages[index]);
            continue;
        }
        auto copy = std::make_shared<page>();
        std::memcpy(copy->bytes.data(), r.start + at, bytes);
        kept.pages.push_back(std::move(copy));
    }
    return kept;
}

// The machine as it is now, sharing every page `near` holds the same.
keyframe machine_now(int64_t tick, const keyframe* near) {
    keyframe k{tick, timer_now_ns(), {}, {}, {}};
    const std::vector<memory_region> regions = memory_now();
    for (size_t i = 0; i < regions.size(); ++i)
        k.memory.push_back(
            keep_memory(regions[i], near && i < near->memory.size() ? &near->memory[i] : nullptr));
    for (auto save : device_savers()) k.devices.push_back(save());
    for (const std::atomic<int32_t>* counter : program_counters) k.counters.push_back(*counter);
    return k;
}

// Keeps the machine as it is now, beside the keyframe before it in show time.
void keep_keyframe(int64_t tick) {
    auto after = first_after(tick);
    keyframe k = machine_now(tick, after == store.begin() ? nullptr : &*(after - 1));
    store.insert(after, std::move(k));
    kept_count = int(store.size());
}

void restore(const keyframe& k) {
    for (const kept_memory& kept : k.memory)
        for (size_t at = 0, index = 0; at < kept.where.bytes; at += page_bytes, ++index)
            std::memcpy(kept.where.start + at, kept.pages[index]->bytes.data(),
                        std::min(page_bytes, kept.where.bytes - at));
    for (const device_restore& put_back : k.devices) put_back();
    for (size_t i = 0; i < program_counters.size(); ++i) *program_counters[i] = k.counters[i];
}

keyframe_check check_at_points;

// What differs between the machine now and `k`, a line each.
std::vector<keyframe_difference> differences_from(const keyframe& k) {
    std::vector<keyframe_difference> found;
    const std::vector<memory_region> regions = memory_now();
    for (size_t i = 0; i < k.memory.size(); ++i) {
        const kept_memory& kept = k.memory[i];
        const std::string name =
            "memory " + std::to_string(i) + " (" + std::to_string(kept.where.bytes) + " bytes)";
        if (i >= regions.size() || regions[i].start != kept.where.start ||
            regions[i].bytes < kept.where.bytes) {
            found.push_back({kept.where.start, 0, name + " is not where it was"});
            continue;
        }
        for (size_t at = 0, index = 0; at < kept.where.bytes; at += page_bytes, ++index) {
            const uint8_t* was = kept.pages[index]->bytes.data();
            const uint8_t* is = kept.where.start + at;
            const size_t bytes = std::min(page_bytes, kept.where.bytes - at);
            if (std::memcmp(was, is, bytes) == 0) continue;
            const size_t first = size_t(std::mismatch(was, was + bytes, is).first - was);
            found.push_back({kept.where.start, at + first,
                             name + " differs from byte " + std::to_string(at + first)});
            break;
        }
    }
    for (size_t i = 0; i < k.devices.size(); ++i)
        if (k.devices[i].unchanged && !k.devices[i].unchanged())
            found.push_back({nullptr, 0, "device " + std::to_string(i) + " differs"});
    for (size_t i = 0; i < program_counters.size() && i < k.counters.size(); ++i)
        if (*program_counters[i] != k.counters[i])
            found.push_back({program_counters[i], 0,
                             "counter " + std::to_string(i) + " is " +
                                 std::to_string(program_counters[i]->load()) + ", kept " +
                                 std::to_string(k.counters[i])});
    return found;
}

// The check at a keyframe point at show time `tick`, if a keyframe is kept there.
void check_keyframe(int64_t tick) {
    auto after = first_after(tick);
    if (after == store.begin() || (after - 1)->tick != tick) return;
    check_at_points(tick, differences_from(*(after - 1)));
}

// What a keyframe holds changes (memory or a saver named, a cold boot):
// those kept so far no longer fit it.
void forget_every_keyframe() {
    store.clear();
    kept_count = 0;
}

// A keyframe is wanted at the first keyframe point of each stretch of
// keyframe_interval_ticks, within the memory allowed.
bool keyframe_wanted(int64_t tick) {
    if (held_bytes > keyframes_most_bytes) return false;
    const int64_t stretch = tick / keyframe_interval_ticks;
    auto after = first_after(tick);
    if (after != store.begin() && (after - 1)->tick / keyframe_interval_ticks == stretch)
        return false;
    return after == store.end() || after->tick / keyframe_interval_ticks != stretch;
}

}  // namespace

// ---- the program's side ----

void keep_in_keyframes(void* start, size_t bytes) {
    if (!start || bytes == 0) return;
    forget_every_keyframe();
    program_memory.push_back({static_cast<uint8_t*>(start), bytes});
}

void keep_in_keyframes(std::atomic<int32_t>& counter) {
    forget_every_keyframe();
    program_counters.push_back(&counter);
}

bool resuming_keyframe() { return resuming; }

void keyframe_point() {
    const bool resumed = resuming;
    resuming = false;  // the program is back where the keyframe was kept
    if (exact && show_started() && timer_clock() == clock_kind::simulated) {
        if (check_at_points) check_keyframe(show_ticks());
        if (!resumed) {
            keyframes_forget_pressed();
            const int64_t tick = show_ticks();
            if (keyframe_wanted(tick)) keep_keyframe(tick);
        }
    }
    show_keyframe_point(resumed);
}

// ---- the devices' side ----

void keep_device_memory(memory_source where) {
    forget_every_keyframe();
    device_memory().push_back(where);
}

void keep_device_state(device_restore (*save)()) {
    forget_every_keyframe();
    device_savers().push_back(save);
}

// ---- the clock's side ----

void keyframes_exact(bool on) { exact = on; }

bool keyframes_are_exact() { return exact; }

int64_t keyframe_before(int64_t target) {
    keyframes_forget_pressed();
    if (store.empty()) return -1;
    // The frame shown at a keyframe's own tick came before it: only a later
    // target is reached from it.  The first keyframe comes before the
    // show's first frame and serves any target.
    auto after = std::lower_bound(store.begin(), store.end(), target,
                                  [](const keyframe& k, int64_t t) { return k.tick < t; });
    if (after == store.begin()) return store.front().tick;
    return (after - 1)->tick;
}

void keyframe_restore_next(int64_t tick) { restore_tick = tick; }

bool keyframe_restore_asked() {
    if (restore_viewer) {
        restore_viewer = viewer_held = false;
        restore(viewer);
        viewer = {};
        exact = false;
        resuming = true;
        return true;
    }
    const int64_t tick = restore_tick;
    restore_tick = -1;
    if (tick < 0) return false;
    auto after = first_after(tick);
    if (after == store.begin() || (after - 1)->tick != tick) return false;
    restore(*(after - 1));
    exact = true;
    resuming = true;
    return true;
}

void keyframes_forget_from(int64_t tick) {
    std::erase_if(store, [tick](const keyframe& k) {
        return (k.ns * platform_ticks_per_second + 999) / 1'000'000'000 >= tick;
    });
    kept_count = int(store.size());
}

void keyframes_forget_pressed() {
    const int64_t tick = key_pressed_at.exchange(INT64_MAX);
    if (tick != INT64_MAX) keyframes_forget_from(tick);
}

void keyframes_key_pressed(int64_t tick) {
    int64_t earliest = key_pressed_at;
    while (tick < earliest && !key_pressed_at.compare_exchange_weak(earliest, tick)) {}
}

void keyframes_hold_viewer() {
    // Shared with the latest keyframe where the same (the module, most tables).
    viewer = machine_now(show_ticks(), store.empty() ? nullptr : &store.back());
    viewer_held = true;
}

void keyframe_restore_viewer_next() { restore_viewer = viewer_held; }

int64_t keyframes_last() { return store.empty() ? -1 : store.back().tick; }

void keyframes_power_on() {
    forget_every_keyframe();
    program_memory.clear();
    program_counters.clear();
    resuming = false;
    restore_tick = -1;
    viewer = {};
    viewer_held = restore_viewer = false;
    key_pressed_at = INT64_MAX;
    exact = true;  // a cold boot runs on the simulated clock
}

void keyframes_check_at_points(keyframe_check check) { check_at_points = std::move(check); }

// ---- the figures ----

show_keyframe_figures show_keyframes() { return {kept_count.load(), held_bytes.load()}; }
