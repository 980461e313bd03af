// The cold boot (pc/host/machine_state.h): every device of the stand-in PC
// put back to power-on.  The host's configuration stays (the card, the BIOS
// tick model, the outputs).
#include "pc/host/clock.h"
#include "pc/host/machine_state.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"

// Every device with state is listed here, and each puts itself back.  A new
// device gets its power-on routine called from here; new state in a device
// goes into its state struct, which its power-on resets whole.
void machine_power_on() {
    timer_power_on(clock_kind::simulated);
    pit_power_on();
    pic_power_on();
    sound_power_on();
    video_power_on();
    dos_memory_reset();
    keyboard_power_on();
    rt_power_on();
    keyframes_power_on();
}
