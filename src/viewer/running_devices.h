// The stand-in PC's running devices as one owner: while it lives the timer
// runs and the sound kit renders into the host's audio output; when it goes,
// however the scope is left (the program's exit, any other exception), the
// timer thread is stopped and joined first and the output unplugged after,
// so no timer call can write to an output that is about to be freed.
//
//   show_outputs outputs;   ...   // declared first: outlives the devices
//   running_devices devices(outputs.audio(), clock_kind::real);
//   status = demo_main();
//   devices.stop();                // or let it go out of scope
//   outputs.close(status);
#pragma once

#include "pc/host/audio.h"
#include "pc/host/clock.h"

class running_devices {
  public:
    running_devices(audio_output* audio, clock_kind clock) {
        sound_set_output(audio);
        timer_start(clock);
        running_ = true;
    }
    ~running_devices() { stop(); }
    running_devices(const running_devices&) = delete;
    running_devices& operator=(const running_devices&) = delete;

    void stop() {
        if (!running_) return;
        running_ = false;
        timer_shutdown();
        sound_set_output(nullptr);
    }

  private:
    bool running_ = false;
};
