// zaxamator in a web browser: the host for the page.  page.js turns each
// setting of the page's address into an argument (?name as --name, name=value
// as --name=value) and starts the program, which reads them with the native
// program's own parser and option table (viewer/options.cpp): the page takes
// the options marked for it and refuses the rest as the command line does.
// The stand-in PC's devices are plugged into the page's text screen, canvas
// and Web Audio, and the show runs with the timer's waits handing control to
// the browser.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "control/demo_sequence.h"
#include "viewer/flash_dimmer.h"
#include "viewer/options.h"
#include "viewer/running_devices.h"
#include "viewer/time_keys.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/processor.h"
#include "pc/host/runtime.h"
#include "player/show_clock.h"
#include "pc/host/video.h"
#include "web/page.h"

// After the show clock's header, whose key-script actions (pause, ...) the
// C library's pause() would otherwise have declared first.
#include <unistd.h>

namespace {

page_console console;

// What went wrong, where the viewer sees it (the text screen) and in the
// browser's console.
void report(const std::string& what) {
    std::string line = "zaxamator: " + what + "\n";
    std::fputs(line.c_str(), stderr);
    console.write(line.data(), line.size());
}
page_canvas canvas;
page_audio audio;
page_frame_log frames_log;

EM_JS(void, js_look_set, (int crt), { zaxPage.lookSet(Boolean(crt)); });
EM_JS(void, js_dim_set, (int on), { zaxPage.dimSet(Boolean(on)); });

// --dim-flashes (the address's dim-flashes): the page's picture dimmed where
// it flashes; its button turns it on and off while the show runs.
flash_dimmer dimmer;

// While the show stands the program's waits call this (every 10 ms): the
// viewer may resume from the page at any time, so the pause is never lifted
// for want of a viewer.
void page_idle() {}

int run(const host_options& options) {
    js_look_set(options.look == picture_look::crt);  // the page draws the look
    dimmer.set_on(options.dim_flashes);
    video_set_screen_filter(&dimmer);
    js_dim_set(options.dim_flashes);
    if (!options.keys.empty()) show_set_key_script(options.keys);  // checked by the parser
    if (options.menu_key >= 0) console.give_key(options.menu_key);
    if (chdir("/data") != 0) {
        report("the page's data is missing.");
        return exit_failure;
    }
    if (!options.frame_log.empty()) {
        if (std::string error = frames_log.open(options.frame_log); !error.empty()) {
            report(error);
            return exit_failure;
        }
    }
    console_set_screen(&console);
    video_add_output(&canvas);
    if (!options.frame_log.empty()) video_add_output(&frames_log);
    processor_model_mmx(options.mmx);
    video_card_options card;
    card.store_24bit = options.card_24bit;
    video_configure(card);
    // Under the simulated clock the sound would run many times too fast:
    // the show plays silently, as the native program does without a device.
    timer_set_host_wait(page_wait);
    timer_set_host_spare(page_spare);
    // The timer and the sound output are one owner's, as in the native
    // program: however the show ends (an exception too), the timer stops
    // before its output is unplugged.
    running_devices devices(options.virtual_clock ? nullptr : &audio,
                            options.virtual_clock ? clock_kind::simulated : clock_kind::real);
    if (options.bios_tick) timer_model_bios_tick(true);
    show_set_idle_hook(page_idle);
    show_set_start(options.start);
    show_set_end(options.end);

    time_keys_tell_parts();
    int status = show_run(demo_main, demo_power_on);
    devices.stop();
    video_remove_output(&frames_log);
    video_remove_output(&canvas);
    frames_log.close();
    return status;
}

}  // namespace

// The frame log so far, flushed so the page can read the file.
extern "C" EMSCRIPTEN_KEEPALIVE void zax_flush_frame_log() {
    frames_log.flush();
    std::fflush(nullptr);
}

// The dim-flashes button: on (1) or off (0) from the next frame shown.
extern "C" EMSCRIPTEN_KEEPALIVE void zax_dim_flashes(int on) { dimmer.set_on(on != 0); }

// A scan code from the page's keyboard (make, or break with bit 7).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_key_scan_code(int code) {
    keyboard_scan_code(uint8_t(code));
}

extern "C" EMSCRIPTEN_KEEPALIVE double zax_platform_tick() { return double(platform_ticks()); }

// ---- the show's time, for the page's keys, timeline and test interface ----

namespace {

// The page's handlers run on the show's one thread, between its turns: what
// they ask for is applied at once, so the page reads it back at once.
void request(const show_request& what) {
    show_post(what);
    show_apply_posted();
}

}  // namespace

// Any number the page is given: clamped to the show while still a double
// (a NaN or 1e300 has no int64_t).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_seek(double ticks) {
    if (!(ticks >= 0)) ticks = 0;
    request({show_request::seek, int64_t(std::min(ticks, double(demo_last_frame())))});
}

extern "C" EMSCRIPTEN_KEEPALIVE void zax_pause(int on) {
    request({on ? show_request::pause : show_request::resume});
}

extern "C" EMSCRIPTEN_KEEPALIVE int zax_paused() { return show_paused() ? 1 : 0; }

// n ticks of show time on or back, held there: the step of the "." key on
// a paused show (a playing show pauses first).
// Any count, however large, goes no further than the show's first and last
// frames (as an int, 2**31 ticks on would wrap round to ticks back).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_step(double count) {
    if (!show_started() || !(count != 0)) return;
    const double at = double(show_position());
    count = std::clamp(count, -at, double(demo_last_frame()) - at);
    request({show_request::pause});
    if (count != 0) request({show_request::step, int64_t(count)});
}

// Where the show is, or is going (a seek's target until its frame is drawn).
extern "C" EMSCRIPTEN_KEEPALIVE double zax_time() { return double(show_position()); }

// The show is on its way to a target, unseen (a start, a seek).
extern "C" EMSCRIPTEN_KEEPALIVE int zax_seeking() {
    return show_fast_forwarding() || show_position() != show_ticks() ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE int zax_started() { return show_started() ? 1 : 0; }

// The keyframes kept so far, and the memory they hold.
extern "C" EMSCRIPTEN_KEEPALIVE int zax_keyframe_count() { return show_keyframes().count; }
extern "C" EMSCRIPTEN_KEEPALIVE double zax_keyframe_bytes() {
    return double(show_keyframes().bytes);
}

// ---- the viewer's keys (time_keys.h): the page's browser codes are PC
// scan codes (scan_codes.inc); `modifiers` is 1 Shift, 2 Alt, 4 Ctrl or
// the logo key. ----

namespace {

key_modifier modifier_of(int modifiers) {
    if (modifiers & 4) return key_modifier::other;
    if (modifiers & 2) return key_modifier::alt;
    if (modifiers & 1) return key_modifier::shift;
    return key_modifier::none;
}

const char* action_name(time_action action) {
    switch (action) {
    case time_action::none: return "";
    case time_action::help: return "help";
    case time_action::look: return "look";
    case time_action::screenshot: return "screenshot";
    case time_action::screenshot_frame: return "screenshot-frame";
    case time_action::fullscreen: return "fullscreen";
    case time_action::end_show: return "end";
    default: return "clock";  // the show's clock: zax_time_key acts on it
    }
}

}  // namespace

// What a key does on the page: "" none, "clock" one of the show's time
// keys (zax_time_key does it), else the page's own: "help", "look",
// "screenshot", "screenshot-frame", "fullscreen", "end".
extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_viewer_key(int scan_code, int modifiers) {
    return action_name(
        viewer_key_action(uint16_t(scan_code), modifier_of(modifiers), viewer_host::page));
}

// A press of one of the show's time keys: done (a held key's repeat only
// where the key repeats).  1 when it was one, 0 for any other key.
extern "C" EMSCRIPTEN_KEEPALIVE int zax_time_key(int scan_code, int modifiers, int repeat) {
    const viewer_key* key =
        find_viewer_key(uint16_t(scan_code), modifier_of(modifiers), viewer_host::page);
    if (!key || !is_clock_action(key->action)) return 0;
    if (!repeat || key->repeats) {
        time_act(key->action, repeat != 0);
        show_apply_posted();
    }
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE double zax_speed() { return show_speed(); }

// The display's frames a second, as the page measures them (see
// show_set_display_rate).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_set_display_rate(double per_second) {
    show_set_display_rate(per_second);
}

// How far the music heard is behind the picture, in milliseconds of show
// time (negative: ahead); 0 while none is heard.
extern "C" EMSCRIPTEN_KEEPALIVE double zax_sound_behind_ms() {
    return double(sound_heard_behind()) * 1000.0 / sound_mix_rate;
}

// Plays at `times`, one of show_speeds or one of them negated (backwards):
// 1 when it is one, 0 (and nothing changes) for any other number.
extern "C" EMSCRIPTEN_KEEPALIVE int zax_set_speed(double times) {
    const double size = times < 0 ? -times : times;
    if (std::find(std::begin(show_speeds), std::end(show_speeds), size) == std::end(show_speeds))
        return 0;
    request({show_request::speed, 0, times});
    return 1;
}

// The overlay's line, and whether the window would show it now.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_status_line() {
    static std::string line;
    line = time_status_line();
    return line.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE int zax_overlay_visible() { return time_overlay_visible() ? 1 : 0; }

// The show's parts, for the timeline: "start name" lines, then "end" and the
// last frame.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_parts() {
    static std::string text;
    text.clear();
    for (int i = 0; i < show_part_count; ++i)
        text += std::to_string(show_part_start(i)) + " " + show_part_name(show_part_start(i)) + "\n";
    text += std::to_string(demo_last_frame()) + " end\n";
    return text.c_str();
}

// The time keys, "keys\tmeaning" lines, for the page's list of keys.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_time_keys() {
    static std::string text;
    text.clear();
    for (const time_key_text& key : time_key_lines(unsigned(viewer_host::page)))
        text += key.keys + "\t" + key.meaning + "\n";
    return text.c_str();
}

// TIME as the command line reads it (83.5, m:ss[.cc], 11690t), for the
// address's t= and end= and the page's links: the page writes the text's
// `length` bytes into the buffer zax_time_text gives (null if it is too
// long), then zax_parse_time reads it: ticks, or -1 if it is not a time.
// Not through ccall's string passing: while the show sleeps, its stack
// unwound by Asyncify, ccall hands back a Promise instead of the number.
namespace {
char time_text[64];
}

extern "C" EMSCRIPTEN_KEEPALIVE char* zax_time_text(int length) {
    return length >= 0 && size_t(length) <= sizeof time_text ? time_text : nullptr;
}

extern "C" EMSCRIPTEN_KEEPALIVE double zax_parse_time(int length) {
    int64_t ticks = 0;
    if (length < 0 || size_t(length) > sizeof time_text) return -1;
    return parse_show_time(std::string_view(time_text, size_t(length)), ticks) ? double(ticks) : -1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_format_time(double ticks) {
    static std::string text;
    text = format_show_time(ticks >= 0 && ticks < 1e15 ? int64_t(ticks) : 0);
    return text.c_str();
}

// The time a link to the moment writes: read back as this very tick.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zax_exact_time(double ticks) {
    static std::string text;
    text = exact_show_time(ticks >= 0 && ticks < 1e15 ? int64_t(ticks) : 0);
    return text.c_str();
}

int main(int argc, char** argv) {
    int status = exit_failure;
    host_options options;
    if (std::string error = parse_options(argc, argv, options, on_page); !error.empty()) {
        report(error);
        status = exit_bad_usage;
    } else {
        try {
            status = run(options);
        } catch (const std::exception& error) {
            report(error.what());
        }
    }
    frames_log.close();  // the frames held back, also when the show failed
    std::fflush(nullptr);
    page_finished(status);
    return status;
}

EM_JS(void, js_finished, (int status), { zaxPage.finished(status); });

void page_finished(int status) { js_finished(status); }
