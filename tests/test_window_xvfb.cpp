// The real window under X: a test frame presented in each pixel format
// must reach the X server's screen in the right colours and proportions.
//
// The test starts this same program again on a private Xvfb (skipped where
// Xvfb is not installed); there the child opens the window through SDL's X11
// driver, presents the frame, reads the window's pixels back from the X
// server with XGetImage (libX11, loaded at run time: SDL's X11 driver needs it
// anyway) and writes them as xvfb-window-*.png into the build folder to be
// looked at.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "viewer/crt_look.h"
#include "host/window/window.h"
#include "pc/host/console.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/video.h"
#include "png/png_file.h"
#include "support/test_machine.h"
#include "support/xlib.h"

namespace {

// Eight bars of full-intensity colours, and a grey band across the middle.
const uint32_t bars[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                          0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// The stand-in PC as a window test has it: the display's set-up asks the
// menu, which gets `key`, on a card of 64 KB windows.
void start_window_test_machine(bool card_24bit, const char* key) {
    start_test_machine();
    dos_memory_reset();
    video_configure({true, 64, card_24bit});
    display_type = -1;
    console_capture_output(true);
    console_feed_input(key);
}

void draw_test_frame() {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            frame_buffer[y * 320 + x] = (y >= 90 && y < 110) ? 0x808080 : bars[x / 40];
}

// A full-intensity colour through the mode 13h palette: red (16r + 8),
// green (8g + 4), blue (8b + 4) in 6 bits, widened to 8.
uint32_t through_palette(uint32_t c) {
    uint32_t r = (c >> 22) & 3, g = (c >> 13) & 7, b = (c >> 5) & 7;
    return uint32_t(dac_to_8bit(uint8_t(16 * r + 8))) << 16 |
           uint32_t(dac_to_8bit(uint8_t(8 * g + 4))) << 8 | dac_to_8bit(uint8_t(8 * b + 4));
}

// Draws until the window shows a picture: the centre of the test frame (its
// grey band) is lit.  A frame presented before the server mapped the window
// is lost, and a busy machine maps it later, so this waits for what the
// window shows (30 s at most), not for a fixed time.
void let_the_window_settle(sdl_window& window, xlib& x, Display* display) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window.sdl(), &info)) return;
    for (int i = 0; i < 300; ++i) {
        window.pump();
        video_frame_complete();
        int w = 0, h = 0;
        SDL_GetWindowSize(window.sdl(), &w, &h);
        XWindowAttributes attributes{};
        // XGetImage of a window not yet viewable is an X error, fatal by default.
        bool viewable = x.get_window_attributes(display, info.info.x11.window, &attributes) &&
                        attributes.map_state == IsViewable;
        if (XImage* centre = viewable ? x.get_image(display, info.info.x11.window, w / 2, h / 2,
                                                    1, 1, ~0UL, ZPixmap)
                                      : nullptr) {
            bool lit = (uint32_t(XGetPixel(centre, 0, 0)) & 0xFFFFFF) != 0;
            XDestroyImage(centre);
            if (lit) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(WindowUnderXvfb, ShowsTheFrameInEveryFormat) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string log = std::string(ZAX_BINARY_DIR) + "/xvfb-window.log";
    // The X client libraries keep allocations to the end of the process
    // that a leak checker would report; the child checks our code, not theirs.
    // The private server stays up between the child's tests (with_xvfb.sh).
    std::string command =
        "'" ZAX_SOURCE_DIR "/tests/scripts/with_xvfb.sh' 1280x1024x24 env ZAX_XVFB_CHILD=1 SDL_VIDEODRIVER=x11 "
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" +
        self + "' --gtest_filter='WindowUnderXvfbChild.*' > '" + log + "' 2>&1";
    int status = std::system(command.c_str());
    std::string output;
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) output.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

TEST(WindowUnderXvfbChild, Screenshots) {
    if (!std::getenv("ZAX_XVFB_CHILD")) GTEST_SKIP() << "runs under WindowUnderXvfb";
    xlib x;
    ASSERT_TRUE(x.load()) << dlerror();
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);

    struct format {
        const char* key;
        bool card_24bit;
        const char* name;
    };
    for (const format& f : {format{"0", false, "32bit"}, format{"1", true, "24bit-card"},
                            format{"2", false, "16bit"}, format{"4", false, "mode13h"}}) {
        SCOPED_TRACE(f.name);
        start_window_test_machine(f.card_24bit, f.key);
        sdl_window window(window_options{});
        video_set_output(&window);
        setup_display();
        ASSERT_EQ(display_type, f.key[0] - '0');
        ASSERT_TRUE(window.is_open());
        // An X server without graphics hardware: OpenGL there would be a
        // software rasteriser, so the window draws with SDL's own.
        SDL_RendererInfo renderer;
        ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window.sdl()), &renderer), 0);
        EXPECT_STREQ(renderer.name, "software");
        draw_test_frame();
        present_frame();
        let_the_window_settle(window, x, display);

        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window.sdl(), &info));
        int w = 0, h = 0;
        SDL_GetWindowSize(window.sdl(), &w, &h);
        XImage* image = x.get_image(display, info.info.x11.window, 0, 0, unsigned(w), unsigned(h),
                                    ~0UL, ZPixmap);
        ASSERT_NE(image, nullptr);
        auto pixel = [&](int px, int py) { return uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF; };

        rgb_image shot;
        shot.width = w;
        shot.height = h;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                uint32_t p = pixel(px, py);
                shot.rgb.insert(shot.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            }
        std::string path = std::string(ZAX_BINARY_DIR) + "/xvfb-window-" + f.name + ".png";
        EXPECT_EQ(write_png(path, shot), "");

        // Proportions: a 4:3 window, the picture filling it.
        EXPECT_EQ(w * 3, h * 4) << w << "x" << h;
        // Colours: every bar as the mode shows it, and every picture pixel as
        // the adapter scans it out, at the centre of where it lands.
        bool direct = f.key[0] != '4';
        for (int i = 0; i < 8; ++i) {
            int px = (40 * i + 20) * w / 320, py = 40 * h / 200;
            EXPECT_EQ(pixel(px, py), direct ? bars[i] : through_palette(bars[i])) << "bar " << i;
        }
        int wrong = 0;
        for (int y = 0; y < 200; y += 3)
            for (int xx = 0; xx < 320; xx += 3) {
                int px = (2 * xx + 1) * w / 640, py = (2 * y + 1) * h / 400;
                if (pixel(px, py) != video_screen()[y * 320 + xx]) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // The grey band's edges land where 4:3 puts rows 90 and 110.
        EXPECT_EQ(pixel(w / 2, 90 * h / 200), video_screen()[90 * 320 + 160]);
        EXPECT_EQ(pixel(w / 2, 90 * h / 200 - 1), video_screen()[89 * 320 + 160]);
        EXPECT_NE(video_screen()[89 * 320 + 160], video_screen()[90 * 320 + 160]);
        XDestroyImage(image);

        video_set_output(nullptr);
        stop_test_machine();
    }
    x.close_display(display);
}

// The window as the X server holds it: its size and its pixels.
struct x_window_picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};
x_window_picture x_window_shows(xlib& x, Display* display, SDL_Window* window) {
    x_window_picture picture;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return picture;
    XWindowAttributes attributes{};
    if (!x.get_window_attributes(display, info.info.x11.window, &attributes)) return picture;
    picture.w = attributes.width;
    picture.h = attributes.height;
    XImage* image = x.get_image(display, info.info.x11.window, 0, 0, unsigned(picture.w),
                                unsigned(picture.h), ~0UL, ZPixmap);
    if (!image) return picture;
    for (int py = 0; py < picture.h; ++py)
        for (int px = 0; px < picture.w; ++px)
            picture.pixels.push_back(uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF);
    XDestroyImage(image);
    return picture;
}

// Alt+Enter with no window manager to answer it (this private server has
// none): any number of switches leave the window as it was, its size and
// the picture in it, never a picture drawn for another size and cropped.
TEST(WindowUnderXvfbChild, FullscreenSwitchesWithoutAWindowManagerLeaveThePicture) {
    if (!std::getenv("ZAX_XVFB_CHILD")) GTEST_SKIP() << "runs under WindowUnderXvfb";
    xlib x;
    ASSERT_TRUE(x.load()) << dlerror();
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);
    start_window_test_machine(false, "0");
    sdl_window window(window_options{});
    video_set_output(&window);
    setup_display();
    draw_test_frame();
    present_frame();
    let_the_window_settle(window, x, display);
    const x_window_picture before = x_window_shows(x, display, window.sdl());
    ASSERT_GT(before.w, 0);
    for (int switches = 1; switches <= 3; ++switches) {
        window.toggle_fullscreen();
        for (int i = 0; i < 20; ++i) {  // what the server and SDL say back
            window.pump();
            present_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const x_window_picture after = x_window_shows(x, display, window.sdl());
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(SDL_GetRenderer(window.sdl()), &w, &h);
        std::printf("after %d switches: X window %dx%d, SDL draws %dx%d\n", switches, after.w,
                    after.h, w, h);
        EXPECT_EQ(after.w, before.w) << switches;
        EXPECT_EQ(after.h, before.h) << switches;
        EXPECT_TRUE(after.pixels == before.pixels) << switches << " switches changed the picture";
    }
    video_set_output(nullptr);
    stop_test_machine();
    x.close_display(display);
}

// The monitor's look in the window: the window shows, pixel for pixel, what
// crt_look draws at the picture's size; F2's switch goes back to sharp
// pixels; F12 saves what the window shows, Shift+F12 the frame.
TEST(WindowUnderXvfbChild, MonitorLook) {
    if (!std::getenv("ZAX_XVFB_CHILD")) GTEST_SKIP() << "runs under WindowUnderXvfb";
    xlib x;
    ASSERT_TRUE(x.load()) << dlerror();
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);
    start_window_test_machine(false, "0");
    const std::string folder = std::string(ZAX_BINARY_DIR) + "/xvfb-window-crt-shots";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    window_options options;
    options.look = picture_look::crt;
    options.screenshot_folder = folder;
    sdl_window window(options);
    video_set_output(&window);
    setup_display();
    ASSERT_TRUE(window.is_open());
    draw_test_frame();
    present_frame();
    let_the_window_settle(window, x, display);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window.sdl(), &info));
    int w = 0, h = 0;
    SDL_GetWindowSize(window.sdl(), &w, &h);
    auto window_pixels = [&] {
        XImage* image = x.get_image(display, info.info.x11.window, 0, 0, unsigned(w), unsigned(h),
                                    ~0UL, ZPixmap);
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        if (!image) return pixels;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
                pixels[size_t(py * w + px)] = uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixels;
    };
    std::vector<uint32_t> shown = window_pixels();
    EXPECT_EQ(write_png(std::string(ZAX_BINARY_DIR) + "/xvfb-window-crt.png",
                        image_from_words(shown.data(), w, h)),
              "");
    picture_rect r = fit_picture(w, h, false, false);
    std::vector<uint32_t> expected(size_t(r.w) * size_t(r.h));
    crt_look crt;
    crt.draw(video_screen(), r.w, r.h, expected.data());
    int wrong = 0;
    for (int py = 0; py < r.h; ++py)
        for (int px = 0; px < r.w; ++px)
            wrong += shown[size_t((r.y + py) * w + r.x + px)] != expected[size_t(py * r.w + px)];
    EXPECT_EQ(wrong, 0) << "of " << r.w << "x" << r.h;

    // F12, then Shift+F12: the picture as shown, then the frame itself.
    std::string looked = window.save_screenshot(false), raw = window.save_screenshot(true);
    rgb_image a, b;
    ASSERT_EQ(read_png(looked, a), "") << looked;
    ASSERT_EQ(read_png(raw, b), "") << raw;
    EXPECT_EQ(a.width, r.w);
    EXPECT_EQ(a.height, r.h);
    EXPECT_TRUE(a.rgb == image_from_words(expected.data(), r.w, r.h).rgb);
    EXPECT_EQ(b.width, 320);
    EXPECT_EQ(b.height, 200);
    EXPECT_TRUE(b.rgb == image_from_words(video_screen(), 320, 200).rgb);

    // F2: back to sharp pixels, the frame's own colours at each pixel's centre.
    window.set_look(picture_look::sharp);
    window.pump();
    shown = window_pixels();
    int sharp_wrong = 0;
    for (int yy = 0; yy < 200; yy += 7)
        for (int xx = 0; xx < 320; xx += 7) {
            int px = r.x + (2 * xx + 1) * r.w / 640, py = r.y + (2 * yy + 1) * r.h / 400;
            sharp_wrong += shown[size_t(py * w + px)] != video_screen()[yy * 320 + xx];
        }
    EXPECT_EQ(sharp_wrong, 0);

    video_set_output(nullptr);
    stop_test_machine();
    x.close_display(display);
}

}  // namespace
