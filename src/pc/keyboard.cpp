// The keyboard controller's data port 60h: a latch holding the last scan
// code the keyboard sent.  Reading it takes nothing out of any buffer.
#include "pc/host/keyboard.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/quoted_text.h"
#include "pc/internal/devices.h"
#include "pc/internal/gates.h"
#include "pc/internal/keyframes.h"
#include "pc/keyboard.h"

namespace {

// Scripted key changes, applied when the port is read at or after their tick.
// The viewer's own keys are kept here too, with the tick they came at, so
// that a seek can replay those that came before its target.
struct key_change {
    int64_t tick;
    uint8_t code;
    bool live = false;  // pressed by the viewer, not scripted
};

// What the keyboard's keys change, under script_mutex: the latch and how
// far the script has been played into it.
struct keyboard_state {
    uint8_t data_latch = 0;
    size_t script_next = 0;

    bool operator==(const keyboard_state&) const = default;
};
std::mutex script_mutex;
keyboard_state state;
std::vector<key_change> script;  // sorted by tick: the run's input, not the machine's state
std::atomic<bool> escape_forever{false};
std::atomic<uint64_t> port_reads{0};

// With script_mutex held.
void apply_script() {
    const int64_t now = platform_ticks();
    while (state.script_next < script.size() && script[state.script_next].tick <= now)
        state.data_latch = script[state.script_next++].code;
}

bool is_escape(uint8_t code) { return code == scan_escape || code == scan_escape_break; }

// The latest tick a script may name: about 250 years of show, far below
// where tick arithmetic (the end of a one-tick press) could overflow.
constexpr int64_t last_script_tick = int64_t(1) << 40;

bool parse_tick(std::string_view text, int64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;  // no sign
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 &&
           value <= last_script_tick;
}

// The keys the viewer pressed after a keyframe are forgotten before it is
// restored (a seek forgets those from its target on, which lies beyond the
// keyframe), so the keys before the latch's place are the same ones.
device_restore save_keyboard() {
    std::lock_guard lock(script_mutex);
    return {[kept = state] {
                std::lock_guard held(script_mutex);
                state = kept;
                state.script_next = std::min(state.script_next, script.size());
            },
            [kept = state] {
                std::lock_guard held(script_mutex);
                return kept == state;
            }};
}
const bool keyboard_kept = (keep_device_state(save_keyboard), true);

}  // namespace

void keyboard_scan_code(uint8_t code) {
    const int64_t now = platform_ticks();
    bool program_sees_it;
    {
        std::lock_guard lock(script_mutex);
        apply_script();  // what was due before this key
        // The program reads the port for Esc alone: a key can change what
        // it does if it is Esc, or takes an Esc's place in the latch.
        program_sees_it = is_escape(code) || state.data_latch == scan_escape;
        script.insert(script.begin() + ptrdiff_t(state.script_next), {now, code, true});
        ++state.script_next;
        state.data_latch = code;
    }
    gate_key_pressed(code, now, program_sees_it);
}

int64_t keyboard_forget_keys(int64_t from_tick) {
    std::lock_guard lock(script_mutex);
    int64_t first = INT64_MAX;
    bool escape_before = false;  // a key after an Esc may take its place in the latch
    std::erase_if(script, [&](const key_change& k) {
        const bool matters = is_escape(k.code) || escape_before;
        escape_before = escape_before || k.code == scan_escape;
        if (!k.live || k.tick < from_tick) return false;
        if (matters) first = std::min(first, k.tick);
        return true;
    });
    state.script_next = std::min(state.script_next, script.size());
    return first;
}

void keyboard_power_on() {
    std::lock_guard lock(script_mutex);
    state = {};
}

void keyboard_hold_escape_forever() { escape_forever = true; }

bool keyboard_escape_held_for_good() { return escape_forever; }

uint64_t keyboard_port_reads() { return port_reads; }

bool keyboard_keys_before(int64_t tick) {
    if (escape_forever) return true;
    std::lock_guard lock(script_mutex);
    return std::any_of(script.begin(), script.end(),
                       [tick](const key_change& k) { return k.tick < tick && is_escape(k.code); });
}

uint8_t keyboard_data_port() {
    ++port_reads;
    if (escape_forever) return scan_escape;
    std::lock_guard lock(script_mutex);
    apply_script();
    return state.data_latch;
}

namespace {

// Reads a script into its key changes, sorted by tick.  Returns an empty
// string, or what is wrong.
std::string parse_script(const std::string& text, std::vector<key_change>& changes) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view item(text.data() + start,
                              (comma == std::string::npos ? text.size() : comma) - start);
        if (item.substr(0, 4) != "esc@")
            return "key " + quoted_text(item) + " is not of the form esc@T, esc@T1-T2 or esc@T-";
        std::string_view times = item.substr(4);
        size_t dash = times.find('-');
        int64_t from = 0, to = -1;  // to = -1: held to the end
        if (dash == std::string_view::npos) {
            if (!parse_tick(times, from)) return "bad tick in " + quoted_text(item);
            to = from + 1;
        } else {
            if (!parse_tick(times.substr(0, dash), from))
                return "bad tick in " + quoted_text(item);
            if (dash + 1 < times.size()) {
                if (!parse_tick(times.substr(dash + 1), to) || to <= from)
                    return "bad end tick in " + quoted_text(item);
            }
        }
        changes.push_back({from, scan_escape});
        if (to >= 0) changes.push_back({to, scan_escape_break});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const key_change& a, const key_change& b) { return a.tick < b.tick; });
    return {};
}

}  // namespace

std::string keyboard_check_script(const std::string& text) {
    std::vector<key_change> changes;
    return parse_script(text, changes);
}

std::string keyboard_set_script(const std::string& text) {
    std::vector<key_change> changes;
    if (std::string error = parse_script(text, changes); !error.empty()) return error;
    std::lock_guard lock(script_mutex);
    script = std::move(changes);
    state.script_next = 0;
    return {};
}

void keyboard_clear_script() {
    std::lock_guard lock(script_mutex);
    script.clear();
    state.script_next = 0;
}

void keyboard_reset() {
    std::lock_guard lock(script_mutex);
    script.clear();
    state = {};
    escape_forever = false;
}
