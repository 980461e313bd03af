// The cold boot of a seek back (pc/host/show_clock.h): every device of the
// stand-in PC put back to power-on.  The host's configuration stays (the
// card, the BIOS tick model, the outputs).
#include "pc/host/clock.h"
#include "pc/host/show_clock.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/show_clock.h"

// Every device with state is listed here, and each puts itself back.  A new
// device (or new state in one) gets its power-on routine called from here.
void machine_power_on() {
    timer_power_on(clock_kind::simulated);
    pit_power_on();
    pic_power_on();
    sound_power_on();
    video_power_on();
    dos_memory_reset();
    keyboard_power_on(show_keys_forgotten_from());
    rt_power_on();
    keyframes_power_on();
    show_clock_power_on();  // last: show time starts again at the next mode set
}
