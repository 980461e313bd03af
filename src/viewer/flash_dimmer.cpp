// The flash dimmer: see flash_dimmer.h.
#include "viewer/flash_dimmer.h"

#include "viewer/picture_light.h"

void flash_dimmer::set_on(bool on) {
    if (on == on_) return;
    on_ = on;
    swings_ = light_swings();
    rises_.clear();
    last_ns_ = 0;
}

void flash_dimmer::filter(uint32_t* pixels, int64_t time_ns) {
    if (!on_) return;
    if (time_ns < last_ns_) {  // a new run of the show: its clock starts again
        swings_ = light_swings();
        rises_.clear();
    }
    last_ns_ = time_ns;
    while (!rises_.empty() && rises_.front() <= time_ns - flash_window_ns) rises_.pop_front();
    double light = mean_light(pixels, screen_pixels);
    if (swings_.would_turn_up(light) && int(rises_.size()) >= rises_per_second) {
        const double target = swings_.low() + held_swing;
        scale_light(pixels, screen_pixels, float(target / light));
        light = mean_light(pixels, screen_pixels);  // as shown, rounding included
        ++dimmed_;
    }
    if (swings_.feed(light).turned == light_swings::turn::up) rises_.push_back(time_ns);
}
