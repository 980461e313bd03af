// The stand-in PC kept whole and put back: the serializer under the
// keyframes (which the viewer's transport, src/player, keeps and chooses).
//
// A kept machine holds the memory the devices name once (conventional
// memory, the interrupt vectors, the sound arena) and the memory the program
// names (machine.h, keep_in_keyframes), copied in 4 KB pages, a page equal
// to the same page of a neighbouring kept machine shared rather than copied
// again; and each device's other state, through its saver.  Video memory is
// not kept: the program only writes it, and the frame shown after a restore
// writes it whole.
//
// The show's own thread only, but for machine_kept_bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Every device of the stand-in PC back to power-on, the program's kept
// memory forgotten (its set-up names it again); the host's configuration
// stays (the card, the BIOS tick model, the outputs).
void machine_power_on();

struct machine_image;  // the machine's pages and its devices' saved state
using kept_machine = std::shared_ptr<const machine_image>;

// The machine as it is now, sharing every page `near` (may be null) holds
// the same.
kept_machine machine_keep(const kept_machine& near);
// Puts the machine back as it was kept.  The program is left at its next
// wait (machine_reboot, which rt_run catches) and comes back to the
// keyframe point it was kept at: until it is there, resuming_keyframe().
// `as_now`, where given, was kept from the machine as it stands now, with
// nothing run since: the pages it shares with `kept` are in place already,
// and only the others are copied back (a keyframe's piece goes in and out
// of its machine hundreds of times a second, and most pages it shares with
// the viewer's through the latest keyframe: the module, most tables).
void machine_restore(const kept_machine& kept, const kept_machine& as_now = nullptr);
// Puts back a machine kept while the program stood at one of its waits, to
// that same wait: the program's stack is the one it was kept with (it never
// left the wait meanwhile), so it goes on from there, with no keyframe point
// to come back to.  `as_now` as for machine_restore.
void machine_return_to(const kept_machine& kept, const kept_machine& as_now = nullptr);
// The platform time (ns) the machine was kept at.
int64_t machine_kept_ns(const kept_machine& kept);
// False once what a kept machine holds has changed (memory or a saver
// named since): it no longer fits the machine and cannot be put back.
bool machine_kept_fits(const kept_machine& kept);
// The memory every kept machine alive holds, shared pages counted once.
// Any thread.
int64_t machine_kept_bytes();

// ---- the keyframe check (the tests') ----
// What differs between the machine now and `kept`: every byte of the memory
// it holds, the program's counters and each device's state (where its
// saver says).  Empty: the machine is as kept.
struct keyframe_difference {
    const void* memory;  // the start of the memory that differs (null: a device, a counter)
    size_t first_byte;   // its first byte that differs
    std::string what;    // in words
};
std::vector<keyframe_difference> machine_differences(const kept_machine& kept);
