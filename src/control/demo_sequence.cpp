// The main routine: start the sound kit, load the music and every picture,
// let the effects build their tables, ask for the video mode, then play the
// timeline and shut down in order.
#include "control/demo_sequence.h"

#include <cstdio>
#include <utility>

#include "control/music_control.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/dot_spiral.h"
#include "effects/end_scroller.h"
#include "effects/rotozoomer.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "effects/tunnel_part.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/sound_kit.h"

namespace {

// The tunnel cannot run without its textures, and the display is not set up
// yet: say which file is missing or short, and why, in one line, and leave
// the way a kit failure does.
[[noreturn]] void stop_for_missing_tunnel_data() {
    std::fprintf(stderr,
                 "Cannot load the tunnel texture \"%s\" (%s): the show cannot run without it.\n",
                 tunnel_missing_map ? tunnel_missing_map : "map0.raw",
                 tunnel_missing_reason.empty() ? "not loaded" : tunnel_missing_reason.c_str());
    sound_free_module(music_module);
    sound_close();
    rt_exit(exit_missing_data);
}

// Esc at the video-mode menu: the viewer has left before the show began.
[[noreturn]] void stop_for_user_break() {
    sound_free_module(music_module);
    sound_close();
    rt_exit(exit_user_break);
}

}  // namespace

// The part playing, 0 the title to demo_part_count - 1 the end scroller: a
// keyframe keeps it, and a restored one comes back into that part's frames.
int32_t playing_part = 0;

namespace {

// Part `part`'s entry, what it does before its first frame: false when it
// has nothing to show.  The title, the tunnel and rotozoom passes in turn,
// the dot spiral, and the end scroller on a clock from 0.
bool enter_part(int32_t part) {
    if (part == 0) return enter_title_part();
    if (part <= 2 * pass_pairs) {
        const int32_t pass = (part - 1) / 2;
        if ((part - 1) % 2 == 0) return enter_tunnel_part(pass, pass_budget);
        return enter_rotozoom_part(pass, pass_budget);
    }
    if (part == 2 * pass_pairs + 1) return enter_dot_spiral_part();
    tick_count = 0;
    return enter_end_scroller_part();
}

// One frame of part `part`: false when it was the part's last.
bool play_part_frame(int32_t part) {
    if (part == 0) return title_part_frame();
    if (part <= 2 * pass_pairs) {
        if ((part - 1) % 2 == 0) return tunnel_part_frame();
        return rotozoom_part_frame();
    }
    if (part == 2 * pass_pairs + 1) return dot_spiral_part_frame();
    return end_scroller_part_frame();
}

// Part `part`, entered, or come back into from a restored keyframe: its
// entry is then passed over, as the part's state stands as it was at the
// keyframe.  Every frame begins at a keyframe point, where a keyframe may be
// kept and a restored one comes back to.
void play_part(int32_t part, bool resuming) {
    if (!resuming && !enter_part(part)) return;
    do keyframe_point();
    while (play_part_frame(part));
}

// Start-up: the sound kit, the music and every picture, the effects'
// tables, the video mode, the music playing and its tick.
void start_up() {
    sound_startup();
    if (!sound_init()) music_error_exit();
    console_puts("Loading musik...");
    music_module = sound_load_module("ZEDAV.XM");
    if (!music_module) music_error_exit();

    build_reciprocal_table();
    load_title_picture();
    dot_spiral_setup();
    if (!tunnel_part_setup()) stop_for_missing_tunnel_data();
    rotozoom_setup();
    setup_display();
    if (display_type == display_user_break) stop_for_user_break();

    play_handle = sound_play_module(music_module, 0);
    if (!play_handle) music_error_exit();
    if (!sound_set_timer_callbacks(140000, 0, tick_callback, nullptr, nullptr)) music_error_exit();

    // The blocks the frames draw into, kept in every keyframe from here to
    // the next cold boot (the state of the parts is named at power-on).
    // The spiral and the scroller draw each frame over the last one; the
    // conversion buffer is filled afresh for every frame it carries.
    keep_in_keyframes(frame_buffer, frame_bytes);
    keep_in_keyframes(working_texture, tunnel_texture_bytes);
}

}  // namespace

int demo_main() {
    // Back from a keyframe, everything started up already stands as it
    // was: only the part playing, whose frames go on where they were.
    bool resuming = resuming_keyframe();
    if (!resuming) {
        start_up();
        playing_part = 0;
    }
    for (; playing_part < demo_part_count; ++playing_part)
        play_part(playing_part, std::exchange(resuming, false));

    release_display();
    registers r;
    r.eax = 0x0003;  // INT 10h function 00h: 80x25 text mode
    int386(0x10, r);

    if (!sound_stop_module(play_handle)) music_error_exit();
    if (!sound_free_module(music_module)) music_error_exit();
    if (!sound_remove_timer_callbacks()) music_error_exit();
    if (!sound_close()) music_error_exit();
    return console_printf("Vorn supplied you with approximatively 2.3 effects\n");
}

// A part's first frame comes on the tick after the last one's end.
int32_t demo_part_start(int part) {
    if (part <= 0) return 0;
    if (part <= 2 * pass_pairs) return pass_end_tick(part - 2) + 2;  // pass part - 1
    if (part == 2 * pass_pairs + 1) return pass_end_tick(2 * pass_pairs - 1) + 2;
    return dot_spiral_end_tick + 2;
}

int32_t demo_last_frame() { return show_last_frame_tick; }

// The passes alternate, a tunnel then a rotozoom, as demo_main plays them.
std::string demo_part_name(int part) {
    if (part <= 0) return "title";
    if (part <= 2 * pass_pairs) {
        const int pass = part - 1;
        return (pass % 2 == 0 ? "tunnel " : "rotozoom ") + std::to_string(pass / 2 + 1);
    }
    return part == 2 * pass_pairs + 1 ? "dot spiral" : "end scroller";
}
