// The machine kept whole and put back (pc/host/machine_state.h), what the
// devices and the program name to it (pc/internal/keyframes.h, machine.h),
// and the program's keyframe points.  Which machines are kept, and when,
// is the viewer's transport's (src/player), told through the gates.
//
// Threads: the show's own thread only (its frame loops, its waits, rt_run),
// but for the figures, which the host may read at any time.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/machine_state.h"
#include "pc/internal/gates.h"
#include "pc/internal/keyframes.h"
#include "pc/machine.h"

namespace {

constexpr size_t page_bytes = 4096;

// Bytes held by the kept pages, each counted once however many kept machines share it.
std::atomic<int64_t> held_bytes{0};

struct page {
    // Filled whole as it is made (keep_memory): a region's last page is
    // copied only in part and zeroed past it, since a region that grows
    // compares the whole of it with what it has become.
    std::array<uint8_t, page_bytes> bytes;
    page() { held_bytes += int64_t(page_bytes); }
    ~page() { held_bytes -= int64_t(page_bytes); }
    page(const page&) = delete;
    page& operator=(const page&) = delete;
};

// The devices name theirs as the program starts (static initialisers in
// their files), so these are made on first use.  A device's memory may
// change its size (the sound arena grows as a module loads): it is asked
// for where it is at every keep.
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
// What a kept machine holds: it changes whenever memory or a saver is named.
uint64_t layout = 0;

bool resuming = false;

struct kept_memory {
    memory_region where;
    std::vector<std::shared_ptr<const page>> pages;
};

std::vector<memory_region> memory_now() {
    std::vector<memory_region> regions;
    for (memory_source source : device_memory()) regions.push_back(source());
    regions.insert(regions.end(), program_memory.begin(), program_memory.end());
    return regions;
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
        std::memset(copy->bytes.data() + bytes, 0, page_bytes - bytes);
        kept.pages.push_back(std::move(copy));
    }
    return kept;
}

void layout_changed() { ++layout; }

}  // namespace

struct machine_image {
    int64_t ns;       // platform time
    uint64_t layout;  // what it holds
    std::vector<kept_memory> memory;  // the devices', then the program's
    std::vector<device_restore> devices;
    std::vector<int32_t> counters;
};

// ---- the program's side ----

void keep_in_keyframes(void* start, size_t bytes) {
    if (!start || bytes == 0) return;
    layout_changed();
    program_memory.push_back({static_cast<uint8_t*>(start), bytes});
}

void keep_in_keyframes(std::atomic<int32_t>& counter) {
    layout_changed();
    program_counters.push_back(&counter);
}

bool resuming_keyframe() { return resuming; }

void keyframe_point() {
    const bool resumed = resuming;
    resuming = false;  // the program is back where the machine was kept
    gate_keyframe_point(resumed);
}

// ---- the devices' side ----

void keep_device_memory(memory_source where) {
    layout_changed();
    device_memory().push_back(where);
}

void keep_device_state(device_restore (*save)()) {
    layout_changed();
    device_savers().push_back(save);
}

// ---- kept and put back ----

kept_machine machine_keep(const kept_machine& near) {
    auto k = std::make_shared<machine_image>();
    k->ns = timer_now_ns();
    k->layout = layout;
    const bool shares = near && near->layout == layout;
    const std::vector<memory_region> regions = memory_now();
    for (size_t i = 0; i < regions.size(); ++i)
        k->memory.push_back(keep_memory(regions[i], shares ? &near->memory[i] : nullptr));
    for (auto save : device_savers()) k->devices.push_back(save());
    for (const std::atomic<int32_t>* counter : program_counters) k->counters.push_back(*counter);
    return k;
}

namespace {

// The pages `now` (the machine as it stands, or null) holds as well stand
// where they are: the same page, the same bytes.
const kept_memory* same_region(const machine_image* now, size_t i, const kept_memory& memory) {
    if (!now || now->layout != layout || i >= now->memory.size()) return nullptr;
    const memory_region& where = now->memory[i].where;
    return where.start == memory.where.start && where.bytes == memory.where.bytes
               ? &now->memory[i]
               : nullptr;
}

void copy_back(const machine_image& k, const machine_image* now) {
    for (size_t i = 0; i < k.memory.size(); ++i) {
        const kept_memory& memory = k.memory[i];
        const kept_memory* in_place = same_region(now, i, memory);
        for (size_t at = 0, index = 0; at < memory.where.bytes; at += page_bytes, ++index) {
            if (in_place && in_place->pages[index] == memory.pages[index]) continue;
            std::memcpy(memory.where.start + at, memory.pages[index]->bytes.data(),
                        std::min(page_bytes, memory.where.bytes - at));
        }
    }
    for (const device_restore& put_back : k.devices) put_back();
    for (size_t i = 0; i < program_counters.size(); ++i) *program_counters[i] = k.counters[i];
}

}  // namespace

void machine_restore(const kept_machine& kept, const kept_machine& as_now) {
    copy_back(*kept, as_now.get());
    resuming = true;
}

void machine_return_to(const kept_machine& kept, const kept_machine& as_now) {
    copy_back(*kept, as_now.get());
    resuming = false;
}

std::vector<keyframe_difference> machine_differences(const kept_machine& kept) {
    const machine_image& k = *kept;
    std::vector<keyframe_difference> found;
    const std::vector<memory_region> regions = memory_now();
    for (size_t i = 0; i < k.memory.size(); ++i) {
        const kept_memory& memory = k.memory[i];
        const std::string name =
            "memory " + std::to_string(i) + " (" + std::to_string(memory.where.bytes) + " bytes)";
        if (i >= regions.size() || regions[i].start != memory.where.start ||
            regions[i].bytes < memory.where.bytes) {
            found.push_back({memory.where.start, 0, name + " is not where it was"});
            continue;
        }
        for (size_t at = 0, index = 0; at < memory.where.bytes; at += page_bytes, ++index) {
            const uint8_t* was = memory.pages[index]->bytes.data();
            const uint8_t* is = memory.where.start + at;
            const size_t bytes = std::min(page_bytes, memory.where.bytes - at);
            if (std::memcmp(was, is, bytes) == 0) continue;
            const size_t first = size_t(std::mismatch(was, was + bytes, is).first - was);
            found.push_back({memory.where.start, at + first,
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

int64_t machine_kept_ns(const kept_machine& kept) { return kept->ns; }

bool machine_kept_fits(const kept_machine& kept) { return kept && kept->layout == layout; }

int64_t machine_kept_bytes() { return held_bytes; }

// A cold boot: the program's memory goes (its set-up runs again and may put
// its blocks elsewhere), and with it every kept machine's fit.
void keyframes_power_on() {
    program_memory.clear();
    program_counters.clear();
    layout_changed();
    resuming = false;
}
