// The picture in the terminal: the video adapter's scan-out drawn with text.
//
//   terminal_output terminal;          // nothing is written yet
//   video_add_output(&terminal);       // pc/host/video.h
//   ... the show ...
//   video_remove_output(&terminal);
//
// Each character cell shows two pixels stacked: the upper half block U+2580
// in the top pixel's colour on a background of the bottom pixel's colour
// (or the lower half block, a space or a full block, whichever needs fewer
// colour changes).
// A cell of an ordinary terminal is about twice as tall as it is wide, so
// these half-cell pixels are square, and the picture is scaled to 4:3 (how
// 320x200 filled the monitors of the time) by area averaging, as large as
// the terminal allows, centred, with black around it.  A resized terminal
// (SIGWINCH) gets the new layout at the next frame.
//
// When the program sets a graphics mode the terminal switches to its
// alternate screen with the cursor hidden; back in text mode (or on any way
// out, through console_restore()) the main screen returns with the console's
// text and the cursor; a stop (Ctrl-Z) leaves it too and the continue takes
// it again.  Colours are 24-bit where COLORTERM says "truecolor"
// or "24bit", else the 256-colour palette.
//
// The show never waits for the terminal.  frame() only keeps a copy of the
// newest picture; a writer thread turns it into the escape sequences of the
// cells that changed since the last picture it wrote, at most
// terminal_frame_rate times a second, in one write.  When the terminal is
// slower the pictures in between are dropped, never queued.  The same thread
// reads standard input: Esc reaches port 60h held (a terminal reports no
// releases), which ends the show as a press of Esc in the window does;
// Ctrl-C interrupts as usual.
//
// The cells and their escape sequences (terminal_picture.cpp) are plain C++;
// the output itself (terminal_posix.cpp) needs a POSIX terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "viewer/time_keys.h"
#include "pc/host/video.h"

// The PC key (time_keys.h) a terminal's bytes stand for: one byte (" ",
// ".", ",", "[", "]", Backspace's DEL or BS), a lone Esc or an escape sequence (arrows, with
// Shift; PgDn, PgUp, Home, F1).  False for bytes that are no viewer's key.
bool terminal_key_code(std::string_view bytes, uint16_t& scan_code, key_modifier& modifier);
// What those bytes do in the terminal, by the viewer's keys.
time_action terminal_time_key(std::string_view keys);

inline constexpr int terminal_frame_rate = 30;  // pictures written per second, at most
// A cell whose colours moved by at most this much in every channel (of 255)
// is not rewritten, and a colour this close to the one in effect is used
// again: 40 % fewer bytes for a difference no one sees in a text cell.
inline constexpr int terminal_colour_slack = 4;

// Where the picture goes in a terminal of cols x rows cells, in half-cell
// pixels: the grid is cols wide and 2 * rows high, both capped.  pixel_aspect is the
// height of a half-cell pixel over its width (1 for the usual cells twice as
// tall as wide).  x and y are where the picture's top-left pixel lies (y even:
// the picture starts at the top of a cell), w and h its size.
struct terminal_layout {
    int cols = 0, rows = 0;
    int x = 0, y = 0, w = 0, h = 0;
};
// The picture is at most 320 half-cell pixels wide (one for each of the
// screen's), and the terminal is taken to be at most this big.
inline constexpr int terminal_max_cols = 1000, terminal_max_rows = 1000;
terminal_layout layout_terminal(int cols, int rows, double pixel_aspect = 1.0);

// One cell's two colours: 0x00RRGGBB, or a 256-colour palette index.
struct terminal_cell {
    uint32_t top = 0, bottom = 0;
    bool operator==(const terminal_cell&) const = default;
};

// The area-averaging scaler from 320x200 to a w x h picture: every output
// pixel is the mean of the source area it covers (fractions of source
// pixels weighted by how much of them it covers), rounded.
class area_scaler {
  public:
    void resize(int w, int h);
    // out: w * h pixels, 0x00RRGGBB.
    void scale(const uint32_t* pixels, uint32_t* out);

  private:
    struct tap {
        int first = 0;                 // first source pixel
        std::vector<uint32_t> weight;  // of each source pixel from first on
    };
    static std::vector<tap> taps(int from, int to);
    int w_ = 0, h_ = 0;
    std::vector<tap> across_, down_;
    std::vector<uint32_t> rows_;  // horizontally scaled rows, 3 channel sums a pixel
};

// The cells of the whole terminal for one picture: the scaled picture placed
// by the layout on black, each cell from two grid rows.  In 256-colour mode
// the colours become palette indexes.
void terminal_cells(const terminal_layout& layout, const uint32_t* scaled, bool true_colour,
                    std::vector<terminal_cell>& cells);

// The xterm 256-colour palette entry nearest to an RGB colour: from the
// 6x6x6 cube (16-231) or the grey ramp (232-255).
int nearest_256_colour(uint32_t rgb);
// The RGB colour of a palette entry 16-255 as xterm shows it.
uint32_t palette_256_colour(int index);

// Appends to out what redraws the cells that differ from `shown`, the cells
// as last drawn (all of them when shown is of another size), and updates
// shown.  With 24-bit colours, a colour within `slack` of the wanted one in
// every channel counts as the same (0: exact), so a cell that barely changed
// is not rewritten and a colour already in effect is used again.
void encode_cells(const std::vector<terminal_cell>& cells, int cols, bool true_colour, int slack,
                  std::vector<terminal_cell>& shown, std::string& out);

// What the keyboard sent, split into keys, each handed to on_key: the Esc
// key as a lone Esc byte; any other key as its bytes: one byte, or a
// sequence a cursor or function key sends (ESC [ ... final, ESC O x), or Alt
// with a key (Esc and the key).  Esc Esc is the Esc key, then whatever the
// second one starts.  When an Esc ends the bytes, more() is asked to append
// what arrives within a moment (false when nothing does: the Esc stands
// alone), and so is it while a sequence is not complete (one split across
// two reads is one key); a sequence cut short is handed on as far as it came.
void split_terminal_keys(std::string& bytes, const std::function<bool(std::string&)>& more,
                         const std::function<void(std::string_view)>& on_key);

class terminal_output : public picture_output {
  public:
    // Writes to the file descriptor fd (standard output); keys from standard
    // input when it is a terminal.
    explicit terminal_output(int fd = 1);
    ~terminal_output() override;
    terminal_output(const terminal_output&) = delete;
    terminal_output& operator=(const terminal_output&) = delete;

    void mode_set(int mode) override;
    void frame(const presented_frame& frame) override;

  private:
    void start();
    void stop();
    void writer_loop();
    void read_keys();
    void draw(const std::vector<uint32_t>& picture, bool full);

    int fd_;
    int out_fd_ = -1;  // the same terminal, opened not to block
    std::unique_ptr<struct sigaction> saved_winch_;  // the handler before ours
    bool true_colour_;
    bool keys_from_stdin_;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool fresh_ = false;              // newest_ has not been taken yet
    std::vector<uint32_t> newest_;    // the newest picture, 320x200
    std::vector<uint32_t> overlaid_;  // the picture with the time overlay over it (writer only)

    // Used by the writer thread only.
    terminal_layout layout_;
    area_scaler scaler_;
    std::vector<uint32_t> scaled_;
    std::vector<terminal_cell> cells_, shown_;
    std::string out_;
};
