// The outputs' clip time (show_output_ns, player/show_clock.h): it runs
// with the show's clock while frames are let through to the outputs and
// stands while they are not (before a start, during a seek's replay), so a
// recording made from it is continuous.
#include <cmath>
#include <cstdint>
#include <mutex>

#include "pc/host/clock.h"
#include "player/show_clock.h"
#include "player/player_internal.h"

namespace {

// shown_since_ns is where the clock stood when frames were last let
// through, clip_ns what the clip had reached then.
std::mutex clip_mutex;
bool clip_running = true;
int64_t clip_ns = 0;
int64_t shown_since_ns = 0;

}  // namespace

void show_clip_stop() {
    std::lock_guard lock(clip_mutex);
    if (!clip_running) return;
    clip_ns += timer_now_ns() - shown_since_ns;
    clip_running = false;
}

void show_clip_go() {
    std::lock_guard lock(clip_mutex);
    if (clip_running) return;
    shown_since_ns = timer_now_ns();
    clip_running = true;
}

void show_clip_end_after_tick() {
    constexpr double ns_per_tick = 1e9 / double(show_ticks_per_second);
    std::lock_guard lock(clip_mutex);
    if (clip_running) clip_ns += timer_now_ns() - shown_since_ns;
    clip_ns += int64_t(std::llround(ns_per_tick));
    clip_running = false;
}

void show_clip_reset() {
    std::lock_guard lock(clip_mutex);
    clip_running = true;
    clip_ns = shown_since_ns = 0;
}

int64_t show_output_ns() {
    std::lock_guard lock(clip_mutex);
    return clip_running ? clip_ns + timer_now_ns() - shown_since_ns : clip_ns;
}
