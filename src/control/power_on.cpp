// Every piece of the show's state, back as the program was loaded.
#include "control/power_on.h"

#include "pc/machine.h"

void demo_power_on() {
    playing_part = 0;
    keep_in_keyframes(playing_part);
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
}
