#include "host/outputs.h"

#include <filesystem>

#include "control/demo_sequence.h"
#include "host/audio_sdl.h"
#include "host/frame_log.h"
#include "host/screenshot.h"
#include "host/window.h"

show_outputs::show_outputs() = default;
show_outputs::~show_outputs() { close(0); }

std::string show_outputs::open(const host_options& options, const std::string& start_dir) {
    if (!options.headless) {
        window_options w;
        w.fullscreen = options.fullscreen;
        w.square_pixels = options.square_pixels;
        w.integer_scale = options.integer_scale;
        w.screenshot_folder = start_dir;
        window = std::make_unique<sdl_window>(w);
        video_add_output(window.get());
        sound = std::make_unique<sdl_audio_output>();
    }
    if (!options.frame_log.empty()) {
        log = std::make_unique<frame_log>();
        std::string path = (std::filesystem::path(start_dir) / options.frame_log).string();
        if (std::string error = log->open(path); !error.empty()) return error;
        video_add_output(log.get());
    }
    if (!options.shots.empty()) {
        shots = std::make_unique<screen_shots>(options.shots, start_dir);
        video_add_output(shots.get());
    }
    if (!options.capture.empty()) {
        // A relative name is taken from where the program was started.
        capture = std::make_unique<video_capture>();
        std::string path = (std::filesystem::path(start_dir) / options.capture).string();
        if (std::string error = capture->open(path); !error.empty()) return error;
        video_add_output(capture->picture());
    }
    return {};
}

std::string show_outputs::close(int status) {
    for (picture_output* output :
         {static_cast<picture_output*>(window.get()), static_cast<picture_output*>(log.get()),
          static_cast<picture_output*>(shots.get()), capture ? capture->picture() : nullptr})
        if (output) video_remove_output(output);
    std::string error;
    if (capture) error = capture->finish(status == exit_complete);
    capture.reset();
    if (shots) {
        shots->finish();
        if (shots->failures() != 0 && error.empty())
            error = std::to_string(shots->failures()) + " of the --shots pictures not written";
    }
    shots.reset();
    if (log) {
        std::string log_error = log->close();
        if (error.empty()) error = log_error;
    }
    log.reset();
    window.reset();
    sound.reset();
    return error;
}
