// The sound kit over libxmp.
//
// The kit's timer is the heart: at every call it mixes exactly the samples
// that belong to that slice of time (315 at 44100 Hz and 140 Hz), hands them
// to the audio output (sound_output.cpp: at the viewer's speed, a lead
// ahead for a real device) and then calls the program's callbacks, as the
// original kit mixed and called back from its timer interrupt.  Under the
// simulated clock this keeps sound and picture in lock-step.
//
// The play status follows what is audible: each mixed player frame leaves
// a marker (where its samples start, with its position, pattern and row),
// and a status query looks up the marker at the output's played position.
//
// One file, about 400 lines: the kit's calls and its timer share the
// player, the markers and the timer's state, which is the kit.
#include "pc/sound_kit.h"

#include <xmp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pc/data_file.h"
#include "pc/host/audio.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/sound_arena.h"
#include "pc/internal/scheduler.h"
#include "pc/internal/gates.h"
#include "pc/internal/sound_output.h"

struct sound_module {
    xmp_context context = nullptr;
};

namespace {

constexpr uint32_t default_rate = 140000;  // milli-hertz
// The largest real XM modules are a few megabytes.
constexpr int64_t largest_module_bytes = int64_t(64) << 20;

struct marker {
    int64_t first_frame;
    int32_t position, pattern, row;
    bool operator==(const marker&) const = default;
};

// What the program changes in the kit, all of it kept in a keyframe (the
// player's own state is the sound arena's memory, kept beside it).  The
// host's output is not the kit's: it follows the show (sound_output.cpp).
struct kit_state {
    bool initialised = false;
    int32_t last_error = sound_ok;

    int timer_id = 0;
    uintptr_t timer_generation = 0;  // which start_timer the running timer is from
    uint32_t timer_rate = default_rate;
    int64_t timer_calls = 0;  // since the rate was set
    int64_t frames_due_before = 0;
    std::array<sound_callback, 3> callbacks{};

    sound_module* playing = nullptr;
    uint32_t playing_handle = 0;
    uint32_t next_handle = 1;
    bool song_over = false;  // the song has played once, or was stopped

    std::vector<int16_t> pending;  // mixed but not yet handed out, stereo frames
    int64_t frames_out = 0;        // frames due: the show's time has reached them
    int64_t pending_first = 0;     // frame number of pending[0]
    std::deque<marker> markers;

    // Every module loaded and not yet freed.  The modules live in the sound
    // arena, as their players do, so a keyframe's pointers to them hold.
    std::vector<sound_module*> loaded;

    bool operator==(const kit_state&) const = default;
};
kit_state state;

sound_listener* listener = nullptr;

// A module's handle lives in the sound arena beside its player, so that a
// keyframe that names it names memory it puts back.
sound_module* new_module() {
    void* place = sound_arena_malloc(sizeof(sound_module));
    return place ? new (place) sound_module{} : nullptr;
}

void delete_module(sound_module* module) {
    module->~sound_module();
    sound_arena_free(module);
}

int fail(int32_t code) {
    state.last_error = code;
    return 0;
}

// Mixes player frames until `frames` stereo frames are pending.
void mix_ahead(int64_t frames) {
    while (int64_t(state.pending.size() / 2) < frames) {
        if (!state.playing || state.song_over) {
            state.pending.resize(size_t(frames) * 2, 0);  // silence once the song is over
            return;
        }
        if (xmp_play_frame(state.playing->context) != 0) {
            state.song_over = true;
            continue;
        }
        xmp_frame_info info;
        xmp_get_frame_info(state.playing->context, &info);
        if (info.loop_count > 0) {
            // The player has wrapped round to the start: the song was to play once.
            state.song_over = true;
            continue;
        }
        state.markers.push_back(
            {state.pending_first + int64_t(state.pending.size() / 2), info.pos, info.pattern, info.row});
        auto* samples = static_cast<const int16_t*>(info.buffer);
        state.pending.insert(state.pending.end(), samples, samples + info.buffer_size / 2);
    }
}

// `frames` more are due: they leave the pending frames, and the output
// writes on (pc/internal/sound_output.h).
void hand_out(int64_t frames) {
    mix_ahead(frames);
    gate_sound_mixed(state.pending.data(), int(frames));
    if (listener && !sound_output_detached()) listener->mixed(state.pending.data(), int(frames));
    state.frames_out += frames;
    sound_output_frames_due(state.pending_first);  // in lock-step it writes the very frames now due
    state.pending.erase(state.pending.begin(), state.pending.begin() + frames * 2);
    state.pending_first += frames;
}

void timer_handler(void* generation) {
    // A call of a timer that was restarted meanwhile: it was taken off the
    // schedule just as it fell due, and its state is gone.
    if (reinterpret_cast<uintptr_t>(generation) != state.timer_generation) return;
    // Samples due by the end of this call, from the exact rate: no drift.
    ++state.timer_calls;
    int64_t due = state.timer_calls * sound_mix_rate * 1000 / state.timer_rate;
    int64_t frames = due - state.frames_due_before;
    state.frames_due_before = due;
    sound_follow_gates();
    if (state.playing) hand_out(frames);
    for (sound_callback callback : state.callbacks)
        if (callback) callback();
}

// (Re)starts the timer at `rate`.  The handler reads the state this
// rewrites, so the rewrite keeps the timer out, as a CLI would.
void start_timer(uint32_t rate) {
    interrupt_guard guard;
    if (state.timer_id) timer_remove(state.timer_id);
    ++state.timer_generation;
    state.timer_rate = rate;
    state.timer_calls = 0;
    state.frames_due_before = 0;
    state.timer_id = timer_add_periodic(rate, timer_handler,
                                  reinterpret_cast<void*>(uintptr_t(state.timer_generation)));
}

// What a keyframe keeps of the kit: its state, not the host's output, which
// follows the gates on its own (sound_follow_gates).  The output follows at
// once on a restore: what it has played belongs to the moment before, and
// a status polled before the next timer call (the title's, as it resumes)
// would look the restored song up at that moment's place.  Compared with
// the machine later, the kit is the same when its state is and when the
// frame it counts as heard (where the status is looked up) is: a count kept
// outside the state shows there, though the status it gives may not differ.
device_restore save_kit() {
    interrupt_guard guard;
    const device_restore kept = state_now(state);
    return {[put_back = kept.put_back] {
                interrupt_guard held;
                put_back();
                sound_output_restored();
                sound_follow_gates();
            },
            [same = kept.unchanged, heard = sound_output_audible_frame()] {
                interrupt_guard held;
                return same() && sound_output_audible_frame() == heard;
            }};
}

// The player's own state is all of libxmp's memory, one block (the sound
// arena): most of it the module, which the neighbouring keyframe shares.
memory_region player_memory() {
    const sound_arena_extent used = sound_arena_used();
    return {used.start, used.bytes};
}
const bool kit_kept = (keep_device_state(save_kit), keep_device_memory(player_memory), true);

}  // namespace

int64_t kit_frames_due() { return state.frames_out; }

const int16_t* kit_frames_ahead(int64_t first, int64_t count) {
    const int64_t from = std::max<int64_t>(0, first - state.pending_first);
    mix_ahead(from + count);
    return state.pending.data() + from * 2;
}

bool kit_song_playing() { return state.playing != nullptr; }

void sound_set_listener(sound_listener* l) {
    interrupt_guard guard;
    listener = l;
}

int sound_startup() { return 1; }

int sound_init() {
    if (state.initialised) return fail(sound_error_already_initialised);
    sound_output_open(sound_mix_rate);
    {
        interrupt_guard guard;
        state.callbacks[0] = state.callbacks[1] = state.callbacks[2] = nullptr;
        state.frames_out = 0;
        state.pending.clear();
        state.pending_first = 0;
        state.markers.clear();
    }
    start_timer(default_rate);
    state.initialised = true;
    state.last_error = sound_ok;
    return 1;
}

sound_module* sound_load_module(const char* file_name) {
    if (!state.initialised) return fail(sound_error_not_initialised), nullptr;
    // Only a regular file, and none bigger than any real module, is read:
    // a FIFO or a device would never end, a huge file would eat the memory.
    std::string why;
    int64_t size = 0;
    std::FILE* file = open_data_file(file_name, why, size);
    if (!file) {
        std::fprintf(stderr, "Module %s cannot be read: %s\n", file_name, why.c_str());
        return fail(sound_error_file_open), nullptr;
    }
    if (size > largest_module_bytes) {
        std::fclose(file);
        std::fprintf(stderr,
                     "Module %s cannot be read: %lld bytes, over the %lld (%lld MB) a module "
                     "may have\n",
                     file_name, (long long)size, (long long)largest_module_bytes,
                     (long long)(largest_module_bytes >> 20));
        return fail(sound_error_bad_module), nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0 &&
           int64_t(bytes.size()) <= largest_module_bytes)  // a file still growing
        bytes.insert(bytes.end(), block, block + n);
    bool read_error = std::ferror(file);
    std::fclose(file);
    if (read_error) return fail(sound_error_file_read), nullptr;
    if (bytes.empty() || int64_t(bytes.size()) > largest_module_bytes)
        return fail(sound_error_bad_module), nullptr;

    sound_module* module = new_module();
    if (!module) return fail(sound_error_out_of_memory), nullptr;
    module->context = xmp_create_context();
    if (!module->context) return delete_module(module), fail(sound_error_out_of_memory), nullptr;
    int result = xmp_load_module_from_memory(module->context, bytes.data(), long(bytes.size()));
    if (result != 0) {
        xmp_free_context(module->context);
        delete_module(module);
        return fail(result == -XMP_ERROR_SYSTEM ? sound_error_out_of_memory
                                                : sound_error_bad_module),
               nullptr;
    }
    state.loaded.push_back(module);
    return module;
}

uint32_t sound_play_module(sound_module* module, int loop) {
    if (!state.initialised) return uint32_t(fail(sound_error_not_initialised));
    if (!module) return uint32_t(fail(sound_error_bad_handle));
    (void)loop;  // the kit plays a song once; looping is not offered
    interrupt_guard guard;
    // The song playing stops either way: a start that fails leaves none
    // playing, and its handle names nothing any more.
    if (state.playing) xmp_end_player(state.playing->context);
    state.playing = nullptr;
    state.playing_handle = 0;
    if (xmp_start_player(module->context, sound_mix_rate, 0) != 0)
        return uint32_t(fail(sound_error_out_of_memory));
    // With nothing to hear it the song still plays, for its position and
    // timing, but silently: the player then skips the mixing, most of its work.
    if (!sound_output_present()) xmp_set_player(module->context, XMP_PLAYER_VOLUME, 0);
    state.playing = module;
    state.playing_handle = state.next_handle++;
    state.song_over = false;
    state.markers.clear();
    state.pending.clear();
    state.pending_first = state.frames_out;
    // A sound device needs the song a little ahead of the timer, or it would
    // run dry between two timer calls.  The status still follows the device.
    sound_output_song_started();
    return state.playing_handle;
}

int sound_set_timer_callbacks(uint32_t rate, int display_sync, sound_callback pre_frame,
                              sound_callback immediate, sound_callback in_frame) {
    if (!state.initialised) return fail(sound_error_not_initialised);
    if (rate < 1000 || rate > 1000000) return fail(sound_error_bad_rate);
    (void)display_sync;  // no retrace to tie to: the kit's own timer always drives them
    {
        interrupt_guard guard;
        state.callbacks[0] = pre_frame;
        state.callbacks[1] = immediate;
        state.callbacks[2] = in_frame;
    }
    if (rate != state.timer_rate) start_timer(rate);
    return 1;
}

int sound_get_play_status(uint32_t handle, sound_play_status* status) {
    if (!state.initialised) return fail(sound_error_not_initialised);
    interrupt_guard guard;
    if (!state.playing || handle != state.playing_handle || !status) return fail(sound_error_bad_handle);
    int64_t heard = sound_output_audible_frame();
    while (state.markers.size() > 1 && state.markers[1].first_frame <= heard) state.markers.pop_front();
    *status = {};
    if (!state.markers.empty()) {
        status->position = state.markers.front().position;
        status->pattern = state.markers.front().pattern;
        status->row = state.markers.front().row;
    }
    status->loop_count = state.song_over ? 1 : 0;
    return 1;
}

int sound_stop_module(uint32_t handle) {
    if (!state.initialised) return fail(sound_error_not_initialised);
    interrupt_guard guard;
    if (!state.playing || handle != state.playing_handle) return fail(sound_error_bad_handle);
    xmp_end_player(state.playing->context);
    state.playing = nullptr;
    state.playing_handle = 0;
    state.pending.clear();
    state.markers.clear();
    return 1;
}

int sound_free_module(sound_module* module) {
    if (!state.initialised) return fail(sound_error_not_initialised);
    if (!module) return fail(sound_error_bad_handle);
    {
        interrupt_guard guard;
        if (state.playing == module) {
            xmp_end_player(module->context);
            state.playing = nullptr;
            state.playing_handle = 0;
        }
    }
    std::erase(state.loaded, module);
    xmp_release_module(module->context);
    xmp_free_context(module->context);
    delete_module(module);
    return 1;
}

// A cold boot: every module freed, the timer and the song gone; the host's
// output stays open, silent until the show is heard again.
void sound_power_on() {
    interrupt_guard guard;
    for (sound_module* module : state.loaded) {
        xmp_end_player(module->context);
        xmp_release_module(module->context);
        xmp_free_context(module->context);
        delete_module(module);
    }
    // The clock's cold boot dropped the timer's event; a call of it already
    // under way finds another generation.
    const uintptr_t generation = state.timer_generation;
    state = {};
    state.timer_generation = generation + 1;
    sound_follow_gates();
}

int sound_remove_timer_callbacks() {
    if (!state.initialised) return fail(sound_error_not_initialised);
    interrupt_guard guard;
    state.callbacks[0] = state.callbacks[1] = state.callbacks[2] = nullptr;
    return 1;
}

int sound_close() {
    if (!state.initialised) return fail(sound_error_not_initialised);
    {
        interrupt_guard guard;
        if (state.timer_id) timer_remove(state.timer_id);
        state.timer_id = 0;
        ++state.timer_generation;  // a call already due finds nothing to do
        if (state.playing) xmp_end_player(state.playing->context);
        state.playing = nullptr;
        state.playing_handle = 0;
        state.callbacks[0] = state.callbacks[1] = state.callbacks[2] = nullptr;
        state.pending.clear();
        state.markers.clear();
    }
    sound_output_close();
    state.initialised = false;
    return 1;
}

int32_t sound_last_error() { return state.last_error; }

const char* sound_error_message(int32_t code) {
    switch (code) {
    case sound_ok:
        return "OK";
    case sound_error_not_initialised:
        return "Sound system not initialised";
    case sound_error_already_initialised:
        return "Sound system already initialised";
    case sound_error_out_of_memory:
        return "Not enough memory";
    case sound_error_file_open:
        return "Unable to open file";
    case sound_error_file_read:
        return "Unable to read file";
    case sound_error_bad_module:
        return "Invalid module file";
    case sound_error_bad_handle:
        return "Invalid module or play handle";
    case sound_error_bad_rate:
        return "Invalid timer rate";
    default:
        return "Unknown error";
    }
}
