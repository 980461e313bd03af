// zaxamator in a web browser: the host for the page.  page.js turns each
// setting of the page's address into an argument (?name as --name, name=value
// as --name=value) and starts the program, which reads them with the native
// program's own parser and option table (host/options.cpp): the page takes
// the options marked for it and refuses the rest as the command line does.
// The stand-in PC's devices are plugged into the page's text screen, canvas
// and Web Audio, and the show runs with the timer's waits handing control to
// the browser.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "control/demo_sequence.h"
#include "host/options.h"
#include "host/running_devices.h"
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
constexpr int exit_bad_usage = 2;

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

int run(const host_options& options) {
    js_look_set(options.look == picture_look::crt);  // the page draws the look
    if (!options.keys.empty()) keyboard_set_script(options.keys);  // checked by the parser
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
    // The timer and the sound output are one owner's, as in the native
    // program: however the show ends (an exception too), the timer stops
    // before its output is unplugged.
    running_devices devices(options.virtual_clock ? nullptr : &audio,
                            options.virtual_clock ? clock_kind::simulated : clock_kind::real);
    if (options.bios_tick) timer_model_bios_tick(true);

    int status = rt_run(demo_main);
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

// A scan code from the page's keyboard (make, or break with bit 7).
extern "C" EMSCRIPTEN_KEEPALIVE void zax_key_scan_code(int code) {
    keyboard_scan_code(uint8_t(code));
}

extern "C" EMSCRIPTEN_KEEPALIVE double zax_platform_tick() { return double(platform_ticks()); }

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
