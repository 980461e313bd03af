// Every piece of the show's state, back as the program was loaded.
#include "control/power_on.h"

#include "control/tick_clock.h"
#include "effects/dot_spiral.h"
#include "effects/dot_spiral_vector.h"
#include "effects/end_scroller.h"
#include "effects/glow_particles.h"
#include "effects/rotozoomer.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "effects/tunnel_part.h"
#include "pc/machine.h"
#include "pictures/pixel_ops.h"

namespace {

template <typename... State>
void keep_each_in_keyframes(State&... states) {
    (keep_in_keyframes(states), ...);
}

}  // namespace

void demo_power_on() {
    tick_clock_power_on();
    music_control_power_on();
    display_setup_power_on();
    frame_presentation_power_on();
    processor_power_on();
    title_power_on();
    tunnel_power_on();
    tunnel_part_power_on();
    glow_particles_power_on();
    rotozoom_part_power_on();
    dot_spiral_power_on();
    end_scroller_power_on();
    playing_part = 0;
    // What the parts' frames change, each file's state whole (the clock and
    // the music keep theirs themselves, the frame blocks are named as they
    // are allocated).
    keep_each_in_keyframes(playing_part, title, tunnel, tunnel_driver, random_cursor, rotozoom,
                           ray_centre_x, ray_centre_y, dot_spiral, spiral_paths::drawing,
                           end_scroller);
}
