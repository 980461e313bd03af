// zaxamator in a web browser: the host for the page.  page.js turns the
// page's address into the arguments below and starts the program; the stand-in
// PC's devices are plugged into the page's text screen, canvas and Web Audio,
// and the show runs with the timer's waits handing control to the browser.
//
//   --virtual-clock   simulated time, as fast as the browser draws
//   --frame-log       keep the frame log (read back by frameLog() on the page)
//   --keys SCRIPT     scripted Esc, as the native --keys
//   --card-24bit      a card that stores 32-bit modes as 24-bit
//   --bios-tick       model the BIOS user tick 1Ch
//   --no-mmx          a processor without MMX (by default the page models a
//                     Pentium MMX, as every x86-64 processor reports MMX)
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "control/demo_sequence.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/processor.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"
#include "web/page.h"

namespace {

constexpr int exit_failure = 1;
constexpr const char* frame_log_path = "/frame-log.txt";

struct web_options {
    bool virtual_clock = false;
    bool frame_log = false;
    bool card_24bit = false;
    bool bios_tick = false;
    bool mmx = true;
    std::string keys;
};

std::string parse(int argc, char** argv, web_options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--virtual-clock")
            options.virtual_clock = true;
        else if (arg == "--frame-log")
            options.frame_log = true;
        else if (arg == "--card-24bit")
            options.card_24bit = true;
        else if (arg == "--bios-tick")
            options.bios_tick = true;
        else if (arg == "--no-mmx")
            options.mmx = false;
        else if (arg == "--keys" && i + 1 < argc)
            options.keys = argv[++i];
        else
            return "unknown setting \"" + std::string(arg) + "\"";
    }
    return {};
}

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

int run(const web_options& options) {
    if (!options.keys.empty()) {
        if (std::string error = keyboard_set_script(options.keys); !error.empty()) {
            report("keys: " + error);
            return exit_failure;
        }
    }
    if (chdir("/data") != 0) {
        report("the page's data is missing.");
        return exit_failure;
    }
    if (options.frame_log) {
        if (std::string error = frames_log.open(frame_log_path); !error.empty()) {
            report(error);
            return exit_failure;
        }
    }
    console_set_screen(&console);
    video_add_output(&canvas);
    if (options.frame_log) video_add_output(&frames_log);
    processor_model_mmx(options.mmx);
    video_card_options card;
    card.store_24bit = options.card_24bit;
    video_configure(card);
    // Under the simulated clock the sound would run many times too fast:
    // the show plays silently, as the native program does without a device.
    sound_set_output(options.virtual_clock ? nullptr : &audio);
    timer_set_host_wait(page_wait);
    timer_start(options.virtual_clock ? clock_kind::simulated : clock_kind::real);
    if (options.bios_tick) timer_model_bios_tick(true);

    int status = rt_run(demo_main);
    timer_shutdown();
    sound_set_output(nullptr);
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

// A scan code from the page's keyboard (make, or break with bit 7).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_key_scan_code(int code) {
    keyboard_scan_code(uint8_t(code));
}

extern "C" EMSCRIPTEN_KEEPALIVE double zax_platform_tick() { return double(platform_ticks()); }

int main(int argc, char** argv) {
    int status = exit_failure;
    web_options options;
    if (std::string error = parse(argc, argv, options); !error.empty()) {
        report(error);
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
