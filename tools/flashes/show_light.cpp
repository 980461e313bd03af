// The light of a run's or a recording's frames: see show_light.h.
#include "show_light.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "control/demo_sequence.h"
#include "viewer/flash_dimmer.h"
#include "viewer/running_devices.h"
#include "viewer/time_keys.h"
#include "pc/host/console.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"

namespace {

// Every frame's screen, as an output reads it: filtered when a filter is set.
// (The menu is answered at once: the platform clock is the show's time.)
struct light_meter : picture_output {
    std::vector<light_sample>* frames = nullptr;
    void frame(const presented_frame& frame) override {
        frames->push_back({frame.time_ns, measure_light(frame.screen(), screen_width,
                                                        screen_height)});
    }
};

// Fills `buffer` from the pipe; false at its end.
bool read_whole(int fd, std::vector<uint8_t>& buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

show_light measure_show(const std::string& data_dir, bool dim_flashes) {
    show_light result;
    std::error_code error;
    std::filesystem::current_path(data_dir, error);
    if (error) {
        result.error = "cannot enter the data folder " + data_dir + ": " + error.message();
        return result;
    }
    console_capture_output(true);  // the show's console text is not the tool's
    console_feed_input("0");
    light_meter meter;
    meter.frames = &result.frames;
    flash_dimmer dimmer;
    video_add_output(&meter);
    if (dim_flashes) video_set_screen_filter(&dimmer);
    int status = 0;
    {
        running_devices devices(nullptr, clock_kind::simulated);
        time_keys_tell_parts();
        status = rt_run(demo_main, demo_power_on);
    }
    video_set_screen_filter(nullptr);
    video_remove_output(&meter);
    result.dimmed_frames = dimmer.dimmed_frames();
    console_reset();
    if (status != exit_complete)
        result.error = "the show ended with status " + std::to_string(status) + ", not " +
                       std::to_string(exit_complete);
    return result;
}

show_light measure_recording(const std::string& file) {
    show_light result;
    constexpr int width = 320, height = 200, rate = 60;
    const std::string filters = "fps=" + std::to_string(rate) + ",scale=" +
                                std::to_string(width) + ":" + std::to_string(height) + ":flags=area";
    // ffmpeg is started with its arguments as they are, no shell between:
    // the file's name is only ever a name.
    const std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-nostdin", "-i", file,
                                                "-vf", filters, "-f", "rawvideo", "-pix_fmt",
                                                "rgb24", "-"};
    int fds[2];
    if (pipe(fds) != 0) {
        result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        result.error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        return result;
    }
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int64_t n = 0; read_whole(fds[0], rgb); ++n)
        result.frames.push_back(
            {n * 1'000'000'000 / rate, measure_light_rgb(rgb.data(), width, height)});
    ::close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.frames.empty())
        result.error = file + ": ffmpeg could not decode it";
    return result;
}
