// The window and the monitor it is on: the show is told the monitor's
// pictures a second when the window opens, and again when SDL says the
// window is on another monitor or the monitors changed (SDL's dummy video
// driver has one monitor: what it was told for another is put right).
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/window/window.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "player/show_clock.h"
#include "support/dummy_window.h"
#include "support/test_machine.h"

namespace {

TEST(WindowMonitor, TheShowIsToldTheRateOfTheMonitorTheWindowIsOnAgain) {
    use_dummy_video_driver();
    start_test_machine();
    dos_memory_reset();
    show_set_display_rate(0);
    {
        sdl_window window(window_options{});
        video_set_output(&window);
        if (!window_opens_in_mode13h(window)) {
            stop_test_machine();
            GTEST_SKIP() << no_dummy_video_driver;
        }
        const double rate = show_display_rate();
        EXPECT_GT(rate, 0) << "not told at the window's opening";

        auto told_after = [&](SDL_Event event) {
            show_set_display_rate(1);  // as told for a monitor the window has left
            SDL_PushEvent(&event);
            window_pump();
            return show_display_rate();
        };
        SDL_Event display_changed{};
        display_changed.type = SDL_WINDOWEVENT;
        display_changed.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
        display_changed.window.windowID = SDL_GetWindowID(window.sdl());
        display_changed.window.data1 = 0;  // the monitor it is on now
        EXPECT_EQ(told_after(display_changed), rate) << "the window moved to another monitor";
        SDL_Event connected{};
        connected.type = SDL_DISPLAYEVENT;
        connected.display.event = SDL_DISPLAYEVENT_CONNECTED;
        connected.display.display = 1;
        EXPECT_EQ(told_after(connected), rate) << "a monitor was connected";
        video_set_output(nullptr);
    }
    show_set_display_rate(0);
    stop_test_machine();
}

}  // namespace
