// Inside the stand-in PC: what the devices name to the machine kept whole
// (pc/host/machine_state.h), so that a restored keyframe puts them back.
//
// - memory a device names once (conventional memory, the interrupt
//   vectors, the sound arena), copied page by page;
// - each device's other state, one struct a device (its `state`: power-on
//   is `state = {}`), through a saver that returns what puts it back,
//   `state_now(state)`: the struct is named once, so a field added to it
//   is kept without anyone remembering to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What puts a device back as it was when its saver ran.
using device_restore = std::function<void()>;
// Memory kept in every keyframe, named once for the program's whole life:
// where it is now (a block that grows says so at each keyframe; it only
// grows at its end, and writing back fewer bytes than it has grown to
// leaves the rest as the device's own bookkeeping says).
struct memory_region {
    uint8_t* start;
    size_t bytes;
};
using memory_source = memory_region (*)();
void keep_device_memory(memory_source where);
// A device's saver, named once for the program's whole life.
void keep_device_state(device_restore (*save)());
// A saver's usual result: the device's state struct as it is now, put back
// by the function returned.
template <typename T>
device_restore state_now(T& state) {
    return [kept = state, &state] { state = kept; };
}

// A cold boot: the program's kept memory is forgotten (its set-up names it again).
void keyframes_power_on();
