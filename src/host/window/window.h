// The picture in a window (SDL2): the video adapter's scan-out, shown with
// nearest-neighbour pixels.
//
//   window_options o;                 // from --fullscreen, --square-pixels, --integer-scale
//   sdl_window window(o);             // nothing opens yet
//   video_add_output(&window);        // pc/host/video.h
//   ... the show ...                  // call window_pump() while waiting without frames
//   video_remove_output(&window);
//
// The window opens when the program sets a graphics mode and goes away when
// it returns to text mode.  It draws the newest frame once per refresh period
// of its monitor (the show presents 140 a second, more than a monitor shows)
// and never waits for the refresh itself.  The picture keeps 4:3 (how
// 320x200 filled the monitors of the time) unless square pixels are asked
// for; integer scaling repeats every pixel the same number of times.
// Alt+Enter toggles desktop fullscreen; F2 switches between sharp pixels and
// the look of a VGA monitor (crt_look.h), drawn by the host over the
// scan-out at the picture's size; F12 saves a screenshot of what the window
// shows (with the monitor's look, the picture at the window's size),
// Shift+F12 the 320x200 frame itself.  The time keys (time_keys.h: Space,
// . , arrows, PgDn PgUp, Home, [ ], F1) work the show's clock and draw their
// overlay over the picture.  Every other key
// reaches the keyboard port 60h as PC scan codes (make, and make | 80h on
// release).  Closing the window holds Esc for good, so the show ends as it
// does when Esc is held, and shuts down in order.
//
// Events are pumped whenever a frame or a mode change arrives, and by
// window_pump().  If no window can be opened (no display), one note goes to
// standard error and the show goes on without a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/crt_look.h"
#include "viewer/time_keys.h"
#include "pc/host/video.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_KeyboardEvent;

struct window_options {
    bool fullscreen = false;              // start in desktop fullscreen
    bool square_pixels = false;           // 16:10 instead of 4:3
    bool integer_scale = false;           // whole multiples of each pixel
    std::string screenshot_folder = ".";  // where F12 saves the screen (empty: it saves nothing)
    picture_look look = picture_look::sharp;  // --look; F2 switches
};

class sdl_window : public picture_output {
  public:
    explicit sdl_window(const window_options& options);
    ~sdl_window() override;
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;

    void mode_set(int mode) override;
    void frame(const presented_frame& frame) override;  // the screen is read when drawn

    // Handles the window's pending events: keys, Alt+Enter, resizing, close.
    void pump();
    bool is_open() const { return window_ != nullptr; }
    // The viewer closed the window: it stays closed for the rest of the run.
    bool closed_by_viewer() const { return closed_; }
    // The connection to the display was lost (the X server went away): the
    // window is gone and the show ran on to its end as with a held Esc.
    bool display_lost() const { return lost_; }
    bool is_fullscreen() const;
    void toggle_fullscreen();
    SDL_Window* sdl() const { return window_; }
    picture_look look() const { return options_.look; }
    void set_look(picture_look look);
    // F12: what the window shows (raw: the 320x200 frame).  The path written, or "".
    std::string save_screenshot(bool raw);

  private:
    void open();
    void close();
    void draw();
    void draw_if_due();
    void follow_monitor(bool changed = false);
    void update_title();
    void take_key(const SDL_KeyboardEvent& key);
    bool hold_escape(bool released);
    void release_escape_when_seen();

    window_options options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool video_initialised_ = false;
    bool closed_ = false;
    bool failed_ = false;
    bool lost_ = false;
    // Esc let go before the program read port 60h with it held: its break
    // code waits until the program has seen it held as long as a short press.
    bool escape_break_waits_ = false;
    bool switch_fullscreen_ = false;  // Alt+Enter read from this pump's queue, an odd number of times
    bool said_no_fullscreen_ = false;  // without a window manager: said once
    uint64_t escape_made_reads_ = 0;  // keyboard_port_reads() at the last Esc press
    int64_t escape_seen_at_ = -1;     // the platform tick it was first seen held
    // The monitor's look: drawn into `look_texture_` at the picture's size
    // and shown 1:1.
    crt_look crt_;
    SDL_Texture* look_texture_ = nullptr;
    int look_w_ = 0, look_h_ = 0;
    bool look_stale_ = true;       // looked_ does not show the newest frame yet
    bool sharp_stale_ = true;      // nor texture_
    bool draws_in_place_ = false;  // SDL's software renderer: the window's pixels persist
    bool undrawn_ = false;         // a frame has arrived since the last draw (not uploaded yet)
    int refresh_rate_ = 60;        // of the monitor the window is on
    int display_index_ = -1;       // SDL's number of that monitor (-1: not known)
    uint64_t next_draw_ = 0;       // performance-counter deadline of the next draw
    std::vector<uint32_t> overlay_;  // the screen with the time overlay over it
    bool overlay_shown_ = false;     // the texture holds the overlay
    std::string title_ = "Zaxamator";
};

// Pumps the events of the window that exists now, if any.
void window_pump();

// The viewer's key (time_keys.h) an SDL key is in the window, with SDL's
// modifier bits; null for a key that is only the show's.
const viewer_key* window_viewer_key(int sdl_scancode, unsigned sdl_modifiers);

// Where the 320x200 picture goes in an output of the given size: as large as
// fits with the chosen aspect, centred.  With integer scaling each pixel is
// k columns wide and, at 4:3, round(1.2 k) rows high (k rows with square
// pixels), for the largest k that fits; an output smaller than the picture
// falls back to plain fitting.
struct picture_rect {
    int x, y, w, h;
};
picture_rect fit_picture(int output_w, int output_h, bool square_pixels, bool integer_scale);
