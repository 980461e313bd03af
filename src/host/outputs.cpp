#include "host/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "control/demo_sequence.h"
#include "host/audio_sdl.h"
#include "viewer/file_names.h"
#include "host/files/frame_log.h"
#include "host/files/output_file.h"
#include "host/files/screenshot.h"
#include "host/platform.h"
#include "host/window/window.h"
#include "player/show_clock.h"

show_outputs::show_outputs() = default;
show_outputs::~show_outputs() { close(0); }

namespace {

// `name` as given when absolute, else in the folder the program started in.
// Empty (with the reason in `error`) when that folder is unknown.
std::string from_start_dir(const std::string& option, const std::string& name,
                           const std::string& start_dir, std::string& error) {
    std::filesystem::path path = file_path(name);
    if (path.is_absolute()) return name;
    if (start_dir.empty()) {
        error = option + " " + name +
                ": the folder the program was started in has no path (was it deleted?)";
        return {};
    }
    return file_name_text(file_path(start_dir) / path);
}

// An output file of the run: the option as the user gave it, and the file.
struct named_output {
    std::string option;  // "--frame-log log.txt", "--shots 10 (shot-10.png)"
    std::string path;    // as written: absolute, or from the start folder
};

std::vector<named_output> run_output_files(const host_options& options,
                                           const std::string& start_dir) {
    std::vector<named_output> outputs;
    std::string ignored;
    for (auto [option, name] : {std::pair<const char*, const std::string&>{"--frame-log",
                                                                            options.frame_log},
                                {"--capture", options.capture}})
        if (!name.empty())
            if (std::string path = from_start_dir(option, name, start_dir, ignored); !path.empty())
                outputs.push_back({std::string(option) + " " + name, path});
    if (!start_dir.empty())
        for (int64_t tick : options.shots) {
            std::string name = "shot-" + std::to_string(tick) + ".png";
            outputs.push_back({"--shots " + std::to_string(tick) + " (" + name + ")",
                               file_name_text(file_path(start_dir) / name)});
        }
    return outputs;
}

// The identity of each output that can be found (one that cannot is
// reported when it is opened).
std::vector<std::string> output_identities(const std::vector<named_output>& outputs) {
    std::vector<std::string> identities;
    for (const named_output& output : outputs) {
        output_target target;
        identities.push_back(find_output_target(output.path, target).empty()
                                 ? output_identity(target)
                                 : std::string());
    }
    return identities;
}

}  // namespace

std::string outputs_naming_one_file(const host_options& options, const std::string& start_dir) {
    const std::vector<named_output> outputs = run_output_files(options, start_dir);
    const std::vector<std::string> identities = output_identities(outputs);
    std::map<std::string, size_t> first;  // identity -> the first output with it
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (identities[i].empty()) continue;
        auto [at, added] = first.emplace(identities[i], i);
        if (!added)
            return outputs[at->second].option + " and " + outputs[i].option +
                   " name the same file: one would overwrite the other";
    }
    return {};
}

std::string output_naming_data_file(const host_options& options, const std::string& start_dir) {
    for (auto [option, name] : {std::pair<const char*, const std::string&>{"--frame-log",
                                                                            options.frame_log},
                                {"--capture", options.capture}}) {
        if (name.empty()) continue;
        std::string ignored;
        std::string path = from_start_dir(option, name, start_dir, ignored);
        if (path.empty()) continue;
        if (std::string data = data_file_named_by(path, "."); !data.empty())
            return std::string(option) + " " + name + " is the show's data file " + data +
                   ": it would be overwritten";
    }
    return {};
}

void notice_before_picture::mode_set(int mode) {
    if (!video_mode_is_graphics(mode)) return;
    if (std::string line = device->take_notice(); !line.empty()) std::fputs(line.c_str(), stderr);
}

// Files that may already exist are opened last, once everything that can
// still fail has been checked: a refused start leaves them as they were.
std::string show_outputs::open(const host_options& options, const std::string& start_dir) {
    std::string error;
    std::string log_path, capture_path;
    if (!options.frame_log.empty())
        log_path = from_start_dir("--frame-log", options.frame_log, start_dir, error);
    if (!options.capture.empty() && error.empty())
        capture_path = from_start_dir("--capture", options.capture, start_dir, error);
    if (!options.shots.empty() && error.empty() && start_dir.empty())
        error = "--shots: the folder the program was started in has no path (was it deleted?)";
    if (!error.empty()) return error;

    if (options.terminal && (terminal = make_terminal_output())) {
        if (options.look == picture_look::crt)
            std::fprintf(stderr, "zaxamator: the terminal shows sharp pixels only (--look crt "
                                 "is for the window)\n");
        // A line saying there is no sound device is held until the
        // picture is about to start: said then, under the menu, it stays
        // on the terminal's main screen, neither cleared by the console
        // nor left in the picture's margins.
        if (!options.headless && !options.virtual_clock) {
            auto device = std::make_unique<sdl_audio_output>();
            device->hold_notice = true;
            sound_notice = std::make_unique<notice_before_picture>(device.get());
            video_add_output(sound_notice.get());
            sound = std::move(device);
        }
        video_add_output(terminal.get());
    } else if (!options.headless) {
        window_options w;
        w.fullscreen = options.fullscreen;
        w.square_pixels = options.square_pixels;
        w.integer_scale = options.integer_scale;
        w.screenshot_folder = start_dir;
        w.look = options.look;
        window = std::make_unique<sdl_window>(w);
        video_add_output(window.get());
        // Under the simulated clock the show runs as fast as it draws, not
        // in real time: a sound device would play it at the wrong speed, and
        // the play status (which the title follows) would track the device's
        // real position and change from run to run.  The show plays silently
        // there, its status following the mix alone, as in a headless run.
        if (!options.virtual_clock) sound = std::make_unique<sdl_audio_output>();
    }
    if (!options.capture.empty()) {
        // The capture writes under a hidden name until the show has ended.
        capture_settings settings = capture_settings_for(
            options.capture_quality,
            capture_size_or_default(options.capture, options.capture_quality, options.capture_size),
            options.look);
        settings.progress = !options.quiet;
        // A clip cut from the music fades in and out at its cuts; the show's
        // own start and end stay as they are (its ring-out included).
        // Backwards, the clip ends at --end or at 0:00, cut either way.
        const bool backwards = options.speed < 0;
        settings.fade_in = options.start > 0;
        settings.fade_out = options.end >= 0 || backwards;
        // A clip's length, for the progress line: from --start (or the
        // beginning) to --end (or the show's end, or 0:00 backwards), at the
        // speed it plays.
        const double whole = settings.expected_seconds;
        const double from =
            options.start > 0 ? double(options.start) / show_ticks_per_second : 0;
        const double to = options.end >= 0 ? double(options.end) / show_ticks_per_second
                          : backwards      ? 0
                                           : whole;
        const double size = backwards ? -options.speed : options.speed;
        settings.expected_seconds =
            std::max(std::abs(std::min(to, whole) - from), 1.0) / size;
        capture = std::make_unique<video_capture>(settings);
        error = capture->open(capture_path);
        if (!error.empty()) return error;
        video_add_output(capture->picture());
    }
    // The screenshot key's pictures never take a name the others write.
    std::vector<std::string> taken = output_identities(run_output_files(options, start_dir));
    screenshots_avoid(std::set<std::string>(taken.begin(), taken.end()));
    if (!options.shots.empty()) {
        shots = std::make_unique<screen_shots>(options.shots, start_dir);
        video_add_output(shots.get());
    }
    if (!options.frame_log.empty()) {
        log = std::make_unique<show_frame_log>();
        error = log->open(log_path);
        if (!error.empty()) return error;
        video_add_output(log.get());
    }
    return {};
}

std::vector<std::string> show_outputs::close(int status) {
    for (picture_output* output :
         {sound_notice.get(), terminal.get(), static_cast<picture_output*>(window.get()),
          static_cast<picture_output*>(log.get()),
          static_cast<picture_output*>(shots.get()), capture ? capture->picture() : nullptr})
        if (output) video_remove_output(output);
    std::vector<std::string> errors;
    // A show whose display went away ran to its end unseen: it did not complete.
    const bool lost = window && window->display_lost();
    if (lost) errors.push_back("the display went away");
    const bool complete = status == exit_complete && !lost;
    if (capture)
        if (std::string error = capture->finish(complete); !error.empty())
            errors.push_back(error);
    capture.reset();
    if (shots) {
        shots->finish();
        if (shots->failures() != 0)
            errors.push_back(std::to_string(shots->failures()) +
                             " of the --shots pictures not written");
    }
    shots.reset();
    if (log)
        if (std::string error = log->close(complete); !error.empty())
            errors.push_back(error);
    log.reset();
    window.reset();
    terminal.reset();
    sound_notice.reset();
    sound.reset();
    return errors;
}
