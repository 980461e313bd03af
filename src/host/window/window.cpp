// The SDL2 window: see window.h.
//
// One file, over 400 lines: it is one SDL object's life (open, draw each
// refresh, pump the events and keys, survive a lost display, close), and
// the helpers before the class serve it alone.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/files/screenshot.h"
#include "host/platform.h"
#include "viewer/time_keys.h"
#include "host/window/scan_codes.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "player/show_clock.h"
#include "pc/video.h"

namespace {

sdl_window* active_window = nullptr;

// Rows per picture row at 4:3 for k columns per picture column: 1.2 k rounded.
int rows_for_columns(int k, bool square_pixels) { return square_pixels ? k : (12 * k + 5) / 10; }

// On a display without graphics hardware (a virtual X server, a remote
// desktop) SDL's OpenGL renderers run on a software rasteriser, Mesa's
// llvmpipe or the like: for one scaled picture a frame that costs about
// twice what SDL's own software renderer costs drawing straight into the
// window.
bool renders_on_software_rasteriser(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        std::strncmp(info.name, "opengl", 6) != 0)  // opengl, opengles, opengles2
        return false;
    // glGetString(GL_RENDERER), without the OpenGL headers (and windows.h
    // with them).
    constexpr unsigned gl_renderer = 0x1F01;
    // (x86-64 has one calling convention, on Windows too: the only Windows
    // build is 64-bit.)
    using get_string = const unsigned char* (*)(unsigned);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (!gl_get_string) return false;
    const char* name = reinterpret_cast<const char*>(gl_get_string(gl_renderer));
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, software)) return true;
    return false;
}

// The renderer for the window: SDL's choice, unless the viewer named one
// (SDL_RENDER_DRIVER) or SDL's choice rasterises in software.
SDL_Renderer* create_renderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);  // no vsync: nothing waits
    if (!renderer || SDL_GetHint(SDL_HINT_RENDER_DRIVER) ||
        !renders_on_software_rasteriser(renderer))
        return renderer;
    SDL_DestroyRenderer(renderer);
    // The window's own pixels, not a texture of another renderer's.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, 0);
}

void send_scan_code(uint16_t code, bool released) {
    if (code == 0) return;
    if (code >> 8) keyboard_scan_code(uint8_t(code >> 8));
    keyboard_scan_code(uint8_t((code & 0x7F) | (released ? 0x80 : 0x00)));
}

// Shift or Alt as the viewer's keys know them; Ctrl and the logo key make
// no viewer key.
key_modifier modifier_of(uint16_t mod) {
    if (mod & (KMOD_CTRL | KMOD_GUI)) return key_modifier::other;
    if (mod & KMOD_ALT) return key_modifier::alt;
    if (mod & KMOD_SHIFT) return key_modifier::shift;
    return key_modifier::none;
}

}  // namespace

picture_rect fit_picture(int output_w, int output_h, bool square_pixels, bool integer_scale) {
    if (integer_scale) {
        int k = 0;
        while (screen_width * (k + 1) <= output_w &&
               screen_height * rows_for_columns(k + 1, square_pixels) <= output_h)
            ++k;
        if (k >= 1) {
            int w = screen_width * k, h = screen_height * rows_for_columns(k, square_pixels);
            return {(output_w - w) / 2, (output_h - h) / 2, w, h};
        }
    }
    // The picture's aspect: 4:3, or 320:200 = 8:5 with square pixels.
    int aspect_w = square_pixels ? 8 : 4, aspect_h = square_pixels ? 5 : 3;
    int w, h;
    if (int64_t(output_w) * aspect_h >= int64_t(output_h) * aspect_w) {
        h = output_h;
        w = int(int64_t(output_h) * aspect_w / aspect_h);
    } else {
        w = output_w;
        h = int(int64_t(output_w) * aspect_h / aspect_w);
    }
    return {(output_w - w) / 2, (output_h - h) / 2, w, h};
}

sdl_window::sdl_window(const window_options& options) : options_(options) { active_window = this; }

sdl_window::~sdl_window() {
    close();
    // A lost display takes no more calls (closing it would find the loss again).
    if (video_initialised_ && !lost_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (active_window == this) active_window = nullptr;
}

void sdl_window::mode_set(int mode) {
    if (video_mode_is_graphics(mode))
        open();
    else
        close();
    pump();
}

// Only the frames the window draws are scanned out and uploaded: at most one
// a refresh period of the 140 the show presents a second.
void sdl_window::frame(const presented_frame&) {
    if (texture_) undrawn_ = sharp_stale_ = look_stale_ = true;
    pump();
}

// The show presents 140 frames a second; a monitor shows its refresh rate.
// Drawing more often than that only burns the processor, so the window
// draws the newest frame once per refresh period, on a fixed grid of
// deadlines, and never waits for the refresh itself.
void sdl_window::draw_if_due() {
    if (!texture_) return;
    // The overlay changed (a key, the time while paused): draw it now.
    if (time_overlay_changed()) {
        update_title();
        draw();
        return;
    }
    if (!undrawn_) return;
    uint64_t now = SDL_GetPerformanceCounter();
    if (now < next_draw_) return;
    uint64_t period = SDL_GetPerformanceFrequency() / uint64_t(refresh_rate_);
    next_draw_ = (now - next_draw_ > 4 * period) ? now + period : next_draw_ + period;
    draw();
}

void sdl_window::draw() {
    // The time overlay goes over a copy of the screen, never into the show's frame.
    const uint32_t* picture = video_screen();
    const bool overlay = time_overlay_visible();
    if (overlay || overlay_shown_) look_stale_ = sharp_stale_ = true;
    if (overlay) {
        overlay_.assign(picture, picture + screen_width * screen_height);
        draw_time_overlay(overlay_.data(), viewer_host::window);
        picture = overlay_.data();
    }
    overlay_shown_ = overlay;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    picture_rect r = fit_picture(w, h, options_.square_pixels, options_.integer_scale);
    SDL_Rect target{r.x, r.y, r.w, r.h};
    SDL_Texture* shown = texture_;
    if (options_.look == picture_look::crt) {
        if (!look_texture_ || look_w_ != r.w || look_h_ != r.h) {
            if (look_texture_) SDL_DestroyTexture(look_texture_);
            look_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, r.w, r.h);
            look_w_ = r.w;
            look_h_ = r.h;
            look_stale_ = true;
        }
        if (look_texture_) {  // else sharp pixels: no texture of that size
            void* pixels = nullptr;
            int pitch = 0;
            // Drawn straight into the texture's memory: no copy of a picture
            // this size on the way.
            if (look_stale_ && SDL_LockTexture(look_texture_, nullptr, &pixels, &pitch) == 0) {
                crt_.draw(picture, r.w, r.h, static_cast<uint32_t*>(pixels),
                          size_t(pitch) / 4, crt_vector_level());
                SDL_UnlockTexture(look_texture_);
                look_stale_ = false;
            }
            shown = look_texture_;
        }
    }
    if (shown == texture_ && sharp_stale_) {
        SDL_UpdateTexture(texture_, nullptr, picture, screen_width * 4);
        sharp_stale_ = false;
    }
    undrawn_ = false;
    // Black bars where the picture leaves room.  SDL's software renderer
    // draws into the window's own pixels, which keep what the last draw left:
    // a picture that covers them all needs nothing under it.
    if (!draws_in_place_ || r.x > 0 || r.y > 0 || r.w < w || r.h < h) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, shown, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

void sdl_window::open() {
    if (window_ || closed_ || failed_ || lost_) return;
    if (!video_initialised_) {
        // The console owns Ctrl-C: SDL must not turn it into a quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "zaxamator: no window (%s); the show goes on unseen\n",
                         SDL_GetError());
            failed_ = true;
            return;
        }
        video_initialised_ = true;
    }
    // Three times the picture, or less where the desktop is small.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    int k = 3, w = 0, h = 0;
    for (; k >= 1; --k) {
        w = screen_width * k;
        h = options_.integer_scale   ? screen_height * rows_for_columns(k, options_.square_pixels)
            : options_.square_pixels ? screen_height * k
                                     : screen_width * k * 3 / 4;
        if (k == 1 || (w <= usable.w * 9 / 10 && h <= usable.h * 9 / 10)) break;
    }
    // Hidden and nameless until its renderer is made: making an OpenGL
    // renderer for a window made without OpenGL replaces the window with a
    // new one (and the software renderer may follow it).  The replaced
    // window, shown, would flash on the desktop, and a tool that found it by
    // its name would be left holding a window that is gone.
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window_) {
        renderer_ = create_renderer(window_);
        SDL_RendererInfo info;
        draws_in_place_ = renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
                          (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    }
    if (!texture_) {
        std::fprintf(stderr, "zaxamator: no window (%s); the show goes on unseen\n",
                     SDL_GetError());
        close();
        failed_ = true;
        return;
    }
    follow_monitor(true);
    next_draw_ = 0;
    undrawn_ = false;
    sharp_stale_ = look_stale_ = true;
    survive_display_loss(window_);
    SDL_SetWindowMinimumSize(window_, screen_width, screen_height);
    SDL_SetWindowTitle(window_, title_.c_str());
    SDL_ShowWindow(window_);
    SDL_ShowCursor(SDL_DISABLE);
    // Black until the first frame arrives.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
}

// The refresh rate of the monitor the window is on paces the drawing, and
// the show is told it: the window draws at most that many pictures a second,
// and backwards the show draws no more frames than that.  Read again when
// the window moves to another monitor, which may refresh at another rate.
void sdl_window::follow_monitor(bool changed) {
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (index == display_index_ && !changed) return;
    display_index_ = index;
    SDL_DisplayMode display{};
    const bool known = index >= 0 && SDL_GetCurrentDisplayMode(index, &display) == 0;
    refresh_rate_ = known && display.refresh_rate > 0 ? display.refresh_rate : 60;
    show_set_display_rate(refresh_rate_);
}

void sdl_window::close() {
    if (lost_) {  // its resources went with the display
        look_texture_ = texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        look_w_ = look_h_ = 0;
        return;
    }
    if (look_texture_) SDL_DestroyTexture(look_texture_);
    look_texture_ = nullptr;
    look_w_ = look_h_ = 0;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

bool sdl_window::is_fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                          SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void sdl_window::toggle_fullscreen() {
    if (!window_) return;
    bool to_fullscreen = !is_fullscreen();
    if (to_fullscreen && !fullscreen_possible(window_)) {
        if (!said_no_fullscreen_)
            std::fprintf(stderr, "zaxamator: no window manager to make the window fullscreen; "
                                 "it stays as it is.\n");
        said_no_fullscreen_ = true;
        return;
    }
    SDL_SetWindowFullscreen(window_, to_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    options_.fullscreen = to_fullscreen;
}

void sdl_window::pump() {
    if (!video_initialised_ || lost_) return;
    if (escape_break_waits_) release_escape_when_seen();
    // Each switch of fullscreen waits for the window manager (without one,
    // SDL gives up after 100 ms): a burst of Alt+Enter waiting in the queue
    // is one switch or none, and the keys after it are not kept waiting.
    switch_fullscreen_ = false;
    SDL_Event e;
    while (!display_connection_lost() && SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            take_key(e.key);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                keyboard_hold_escape_forever();
                show_post({show_request::resume});  // a paused show could not run out
                close();
                closed_ = true;
            } else if (texture_ && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                draw();
            } else if (texture_ && e.window.event == SDL_WINDOWEVENT_MOVED) {
                follow_monitor();  // perhaps onto another monitor
            } else if (texture_ && e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                follow_monitor(true);
            }
            break;
        case SDL_DISPLAYEVENT:  // a monitor came or went: SDL numbers them afresh
            if (texture_) follow_monitor(true);
            break;
        case SDL_QUIT:
            keyboard_hold_escape_forever();
            show_post({show_request::resume});
            close();
            closed_ = true;
            break;
        default:
            break;
        }
    }
    if (switch_fullscreen_ && !display_connection_lost()) toggle_fullscreen();
    if (display_connection_lost()) {
        // Nothing can be shown any more: the show runs through to its end at
        // once, as with a held Esc, and the host reports the loss.
        lost_ = true;
        close();
        keyboard_hold_escape_forever();
        return;
    }
    draw_if_due();
}

const viewer_key* window_viewer_key(int sdl_scancode, unsigned sdl_modifiers) {
    return find_viewer_key(pc_scan_code(sdl_scancode), modifier_of(uint16_t(sdl_modifiers)),
                           viewer_host::window);
}

// A key: the viewer's keys (time_keys.h) that work the show's clock stay
// here; every other key reaches port 60h, and the window's own keys (F1,
// F2, F12, Alt+Enter, Esc) act besides.
void sdl_window::take_key(const SDL_KeyboardEvent& key) {
    const bool released = key.type == SDL_KEYUP;
    const uint16_t code = pc_scan_code(key.keysym.scancode);
    const viewer_key* viewer = window_viewer_key(key.keysym.scancode, key.keysym.mod);
    const bool acts = viewer && !released && (!key.repeat || viewer->repeats);
    if (viewer && (is_clock_action(viewer->action) || viewer->action == time_action::help)) {
        if (acts) time_act(viewer->action, key.repeat != 0);
        return;
    }
    if (key.keysym.scancode == SDL_SCANCODE_ESCAPE && !hold_escape(released)) return;
    send_scan_code(code, released);
    if (!acts) return;
    switch (viewer->action) {
    case time_action::end_show:
        show_post({show_request::resume});  // a paused clock would never let the show end
        break;
    case time_action::fullscreen:
        switch_fullscreen_ = !switch_fullscreen_;  // switched once the queue is read
        break;
    case time_action::screenshot:
    case time_action::screenshot_frame:
        save_screenshot(viewer->action == time_action::screenshot_frame);
        break;
    case time_action::look:
        set_look(options_.look == picture_look::crt ? picture_look::sharp : picture_look::crt);
        break;
    default:
        break;
    }
}

// The program reads port 60h once a frame: an Esc pressed and let go in
// between (keys that waited in the queue while the window was busy, a quick
// tap) would never be seen held.  Its break code then waits until the
// program has seen Esc held for a short press (0.1 s, as a person's), long
// enough for the show to run out through its parts.  False when it waits.
bool sdl_window::hold_escape(bool released) {
    if (!released) {
        escape_made_reads_ = keyboard_port_reads();
        escape_break_waits_ = false;
        return true;
    }
    escape_break_waits_ = keyboard_port_reads() == escape_made_reads_;
    escape_seen_at_ = -1;
    return !escape_break_waits_;
}

void sdl_window::release_escape_when_seen() {
    constexpr int64_t short_press_ticks = 14;
    const int64_t now = platform_ticks();
    if (escape_seen_at_ < 0) {
        if (keyboard_port_reads() == escape_made_reads_) return;
        escape_seen_at_ = now;
    }
    if (now < escape_seen_at_ + short_press_ticks) return;
    escape_break_waits_ = false;
    send_scan_code(pc_scan_code(SDL_SCANCODE_ESCAPE), true);
}

void sdl_window::set_look(picture_look look) {
    if (look == options_.look) return;
    options_.look = look;
    if (texture_) draw();
}

std::string sdl_window::save_screenshot(bool raw) {
    if (raw || options_.look != picture_look::crt || !renderer_)
        return save_screenshot_now(options_.screenshot_folder);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    picture_rect r = fit_picture(w, h, options_.square_pixels, options_.integer_scale);
    if (r.w <= 0 || r.h <= 0) return save_screenshot_now(options_.screenshot_folder);
    // The picture as the window shows it now: the newest frame with the look.
    std::vector<uint32_t> picture(size_t(r.w) * size_t(r.h));
    crt_.draw(video_screen(), r.w, r.h, picture.data());
    return save_screenshot_now(options_.screenshot_folder, picture.data(), r.w, r.h);
}

// The title says where a paused show stands ("paused at 1:23.50, 11690t").
void sdl_window::update_title() {
    std::string title = "Zaxamator";
    if (show_paused())
        title += " - paused at " + format_show_time(show_position()) + ", " +
                 std::to_string(show_position()) + "t";
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }
}

void window_pump() {
    if (active_window) active_window->pump();
}
