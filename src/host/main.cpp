// zaxamator: the host program.  It reads the command line, plugs the stand-in
// PC's devices into a window, a sound device or files, runs the show and
// shuts everything down in order, whichever way the show ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "host/audio_sdl.h"
#include "host/files/data_folder.h"
#include "host/outputs.h"
#include "host/platform.h"
#include "viewer/file_names.h"
#include "viewer/flash_dimmer.h"
#include "viewer/options.h"
#include "viewer/running_devices.h"
#include "viewer/time_keys.h"
#include "host/window/window.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "player/show_clock.h"
#include "pc/host/video.h"

namespace fs = std::filesystem;

namespace {

// One line on standard error; names in it read right on any console.
void say(const std::string& line) { print_utf8(stderr, "zaxamator: " + line + "\n"); }

bool has_music(const std::string& dir) {
    std::error_code error;
    return fs::is_regular_file(file_path(dir) / "ZEDAV.XM", error);
}

// The folder to run in: --data, else here if the music is here, else the
// data the program was built or installed with.
std::string find_data_dir(const host_options& options) {
    if (!options.data_dir.empty()) return options.data_dir;
    if (has_music(".")) return ".";
    for (const std::string& dir : default_data_folders())
        if (has_music(dir)) return dir;
    return ".";
}

// Where the picture goes: a window, the terminal or nowhere.  False (and
// said) when the terminal was asked for and cannot show it.
bool choose_presentation(host_options& options) {
    if (!options.capture.empty()) {
        options.virtual_clock = true;
        options.headless = true;
    }
    // The picture is drawn with a terminal's escape sequences: into a file or
    // a pipe, or on a terminal that knows none, they would only be noise.
    if (options.terminal && !terminal_picture_possible()) {
        std::fprintf(stderr, "zaxamator: --terminal draws the picture in a terminal, and "
                             "standard output is not one that shows it (a file, a pipe or "
                             "TERM=dumb)\n");
        return false;
    }
    if (!options.headless && !options.terminal && !display_available()) {
        if (terminal_picture_possible()) {
            options.terminal = true;  // the show in text, with sound
        } else {
            std::fprintf(stderr,
                         "zaxamator: no display found; playing headless (no window, no sound).\n");
            options.headless = true;
        }
    }
    return true;
}

// The host's line under the video-mode menu: the show flashes, and how to
// dim it (or that it is dimmed).
bool dimming = false;
void warn_of_flashes() {
    say(dimming ? "this show has flashing lights: dimmed (--dim-flashes)."
                : "this show has flashing lights; --dim-flashes dims them.");
}

// The show with its outputs open and the stand-in PC running; the
// program's exit status.
int play(const host_options& options, const std::string& start_dir) {
    // What is shown and recorded is dimmed; the program's frames stay its
    // own.  The dimmer outlives the outputs, which may show a last frame as
    // they close.
    flash_dimmer dimmer;
    struct unplug_filter {
        ~unplug_filter() { video_set_screen_filter(nullptr); }
    } unplug;
    show_outputs outputs;
    if (std::string error = outputs.open(options, start_dir); !error.empty()) {
        say(error);
        return exit_failure;
    }
    video_card_options card;
    card.store_24bit = options.card_24bit;
    video_configure(card);
    if (options.dim_flashes) video_set_screen_filter(&dimmer);
    dimming = options.dim_flashes;
    console_set_first_wait_note(warn_of_flashes);
    running_devices devices(outputs.audio(),
                            options.virtual_clock ? clock_kind::simulated : clock_kind::real);
    if (options.bios_tick) timer_model_bios_tick(true);
    // A paused window takes its keys; the terminal takes its own from its
    // thread.  With neither, no viewer is there to lift a pause.
    show_set_idle_hook(options.headless && !options.terminal ? nullptr : window_pump);
    show_set_start(options.start);
    show_set_end(options.end);
    if (options.speed != 1.0) show_set_run_speed(options.speed);

    time_keys_tell_parts();
    int status = show_run(demo_main, demo_power_on);
    devices.stop();
    for (const std::string& error : outputs.close(status)) {
        say(error);
        if (status == exit_complete) status = exit_failure;
    }
    return status;
}

int run(int argc, char** argv) {
    // Names in the arguments are UTF-8 from here on, on Windows too.
    std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    host_options options;
    if (std::string error = parse_options(int(arguments.size()), pointers.data(), options, this_host);
        !error.empty()) {
        say(error + "\nTry 'zaxamator --help'.");
        return exit_bad_usage;
    }
    if (options.help) {
        std::fputs(options_help(this_host).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zaxamator %s\n", ZAX_VERSION);
        return 0;
    }
    if (!options.keys.empty()) show_set_key_script(options.keys);  // checked by the parser
    if (!choose_presentation(options)) return exit_bad_usage;

    // Relative output names are taken from where the program was started.
    // A folder that has been deleted has no path: that matters only to an
    // output with a relative name, which show_outputs then refuses.
    std::error_code no_start_dir;
    std::string start_dir = file_name_text(fs::current_path(no_start_dir));
    std::string data_dir = find_data_dir(options);
    std::error_code no_entry;
    fs::current_path(file_path(data_dir), no_entry);  // chdir; on Windows the wide one
    if (no_entry) {
        say("cannot enter the data folder \"" + data_dir + "\".");
        return exit_bad_usage;
    }
    for (std::string error : {output_naming_data_file(options, start_dir),
                              outputs_naming_one_file(options, start_dir)})
        if (!error.empty()) {
            say(error);
            return exit_bad_usage;
        }
    return play(options, start_dir);
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_descriptors_open();
    console_install_signal_handlers();
    int status = exit_failure;
    try {
        status = run(argc, argv);
    } catch (const std::exception& error) {
        say(error.what());
    }
    console_restore();
    std::fflush(stdout);
    return status;
}
