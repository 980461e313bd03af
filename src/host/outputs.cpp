#include "host/outputs.h"

#include "host/audio_sdl.h"

show_outputs::show_outputs() = default;
show_outputs::~show_outputs() { close(0); }

std::string show_outputs::open(const host_options& options, const std::string& start_dir) {
    (void)start_dir;
    if (!options.headless) sound = std::make_unique<sdl_audio_output>();
    return {};
}

std::string show_outputs::close(int status) {
    (void)status;
    return {};
}
