// The terminal picture's pure part: layout, area-averaging scaler, the
// 256-colour palette, the cells' escape sequences and the keys' decoding.
// See terminal.h.
#include "host/terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "pc/video.h"

namespace {

constexpr char upper_half_block[] = "\xe2\x96\x80";  // U+2580
constexpr char lower_half_block[] = "\xe2\x96\x84";  // U+2584
constexpr char full_block[] = "\xe2\x96\x88";        // U+2588

void append_number(std::string& out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) out += digits[--n];
}

void append_colour(std::string& out, const char* kind, uint32_t colour, bool true_colour) {
    out += kind;
    if (true_colour) {
        out += ";2;";
        append_number(out, (colour >> 16) & 0xFF);
        out += ';';
        append_number(out, (colour >> 8) & 0xFF);
        out += ';';
        append_number(out, colour & 0xFF);
    } else {
        out += ";5;";
        append_number(out, colour);
    }
}

constexpr uint8_t cube_levels[6] = {0, 95, 135, 175, 215, 255};

int cube_step(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

int distance(uint32_t a, uint32_t b) {
    int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    int db = int(a & 0xFF) - int(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// ---- layout, scaling, cells ----

terminal_layout layout_terminal(int cols, int rows, double pixel_aspect) {
    terminal_layout l;
    // What a terminal says of its size is taken only up to a bound: nothing
    // the picture needs grows with a claim of 65535 x 65535 cells.
    l.cols = std::clamp(cols, 0, terminal_max_cols);
    l.rows = std::clamp(rows, 0, terminal_max_rows);
    int grid_w = l.cols, grid_h = 2 * l.rows;
    if (grid_w == 0 || grid_h == 0) return l;
    // w / (h * pixel_aspect) = 4 / 3; wider than the screen's 320 pixels
    // would only repeat them.
    int w = std::min(grid_w, screen_width);
    int h = int(3.0 * w / (4.0 * pixel_aspect) + 0.5);
    if (h > grid_h) {
        h = grid_h;
        w = std::min(grid_w, int(4.0 * h * pixel_aspect / 3.0 + 0.5));
    }
    l.w = std::max(w, 1);
    l.h = std::max(h, 1);
    l.x = (grid_w - l.w) / 2;
    l.y = 2 * ((l.rows - (l.h + 1) / 2) / 2);
    return l;
}

std::vector<area_scaler::tap> area_scaler::taps(int from, int to) {
    // Output pixel i covers [i * from, (i + 1) * from) and source pixel j
    // covers [j * to, (j + 1) * to), in units of 1 / (from * to) of the
    // picture: the overlaps are whole numbers and add up to `from`.
    std::vector<tap> result(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        int64_t start = int64_t(i) * from, end = start + from;
        tap& t = result[size_t(i)];
        t.first = int(start / to);
        for (int64_t j = t.first; j * to < end; ++j)
            t.weight.push_back(uint32_t(std::min(end, (j + 1) * to) - std::max(start, j * to)));
    }
    return result;
}

void area_scaler::resize(int w, int h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    across_ = taps(screen_width, w);
    down_ = taps(screen_height, h);
    rows_.assign(size_t(screen_height) * size_t(w) * 3, 0);
}

void area_scaler::scale(const uint32_t* pixels, uint32_t* out) {
    for (int y = 0; y < screen_height; ++y) {
        const uint32_t* row = pixels + y * screen_width;
        uint32_t* sums = &rows_[size_t(y) * size_t(w_) * 3];
        for (int x = 0; x < w_; ++x) {
            const tap& t = across_[size_t(x)];
            uint32_t r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.weight.size(); ++k) {
                uint32_t c = row[size_t(t.first) + k], wt = t.weight[k];
                r += ((c >> 16) & 0xFF) * wt;
                g += ((c >> 8) & 0xFF) * wt;
                b += (c & 0xFF) * wt;
            }
            sums[3 * x] = r;
            sums[3 * x + 1] = g;
            sums[3 * x + 2] = b;
        }
    }
    // Each sum now carries a factor of 320 and gains one of 200 below.
    constexpr uint32_t total = uint32_t(screen_width) * screen_height;
    for (int y = 0; y < h_; ++y) {
        const tap& t = down_[size_t(y)];
        for (int x = 0; x < w_; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.weight.size(); ++k) {
                const uint32_t* s = &rows_[(size_t(t.first) + k) * size_t(w_) * 3 + size_t(x) * 3];
                uint32_t wt = t.weight[k];
                r += s[0] * wt;
                g += s[1] * wt;
                b += s[2] * wt;
            }
            r = (r + total / 2) / total;
            g = (g + total / 2) / total;
            b = (b + total / 2) / total;
            out[size_t(y) * size_t(w_) + size_t(x)] = r << 16 | g << 8 | b;
        }
    }
}

int nearest_256_colour(uint32_t rgb) {
    int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int cube = 16 + 36 * cube_step(r) + 6 * cube_step(g) + cube_step(b);
    int grey = 232 + std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
    return distance(rgb, palette_256_colour(grey)) < distance(rgb, palette_256_colour(cube)) ? grey
                                                                                             : cube;
}

uint32_t palette_256_colour(int index) {
    if (index >= 232) {
        uint32_t v = uint32_t(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    int i = std::max(index, 16) - 16;
    return uint32_t(cube_levels[i / 36]) << 16 | uint32_t(cube_levels[i / 6 % 6]) << 8 |
           cube_levels[i % 6];
}

void terminal_cells(const terminal_layout& layout, const uint32_t* scaled, bool true_colour,
                    std::vector<terminal_cell>& cells) {
    cells.assign(size_t(layout.cols) * size_t(layout.rows), terminal_cell{});
    auto pixel = [&](int x, int y) -> uint32_t {
        x -= layout.x;
        y -= layout.y;
        if (x < 0 || y < 0 || x >= layout.w || y >= layout.h) return 0;
        return scaled[size_t(y) * size_t(layout.w) + size_t(x)];
    };
    int first_row = layout.y / 2, end_row = std::min(layout.rows, (layout.y + layout.h + 1) / 2);
    for (int row = first_row; row < end_row; ++row)
        for (int col = layout.x; col < layout.x + layout.w; ++col) {
            terminal_cell& c = cells[size_t(row) * size_t(layout.cols) + size_t(col)];
            c.top = pixel(col, 2 * row);
            c.bottom = pixel(col, 2 * row + 1);
        }
    if (!true_colour)
        for (terminal_cell& c : cells) {
            c.top = uint32_t(nearest_256_colour(c.top));
            c.bottom = uint32_t(nearest_256_colour(c.bottom));
        }
}

void encode_cells(const std::vector<terminal_cell>& cells, int cols, bool true_colour, int slack,
                  std::vector<terminal_cell>& shown, std::string& out) {
    bool everything = shown.size() != cells.size();
    if (everything) shown.assign(cells.size(), terminal_cell{});
    int cursor_row = -1, cursor_col = -1;
    int64_t fg = -1, bg = -1;  // the colours in effect; -1 not known
    // A colour close enough to the one wanted is taken for it.
    auto near = [&](int64_t have, uint32_t want) {
        if (have < 0) return false;
        if (!true_colour || slack == 0) return uint32_t(have) == want;
        uint32_t h = uint32_t(have);
        for (int shift : {16, 8, 0})
            if (std::abs(int((h >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > slack)
                return false;
        return true;
    };
    for (size_t i = 0; i < cells.size(); ++i) {
        const terminal_cell& c = cells[i];
        terminal_cell& drawn = shown[i];
        if (!everything && near(drawn.top, c.top) && near(drawn.bottom, c.bottom)) continue;
        int row = int(i / size_t(cols)), col = int(i % size_t(cols));
        if (row == cursor_row && col > cursor_col) {
            out += "\x1b[";
            if (col - cursor_col > 1) append_number(out, uint32_t(col - cursor_col));
            out += 'C';
        } else if (row != cursor_row || col != cursor_col) {
            out += "\x1b[";
            append_number(out, uint32_t(row + 1));
            out += ';';
            append_number(out, uint32_t(col + 1));
            out += 'H';
        }
        // The glyph that needs the fewest colour changes: a cell of one
        // colour is a space on it or a full block in it; two colours are the
        // upper half block in the top one on the bottom one, or the lower
        // half block the other way round.
        uint32_t want_fg = c.top, want_bg = c.bottom;
        const char* glyph = upper_half_block;
        if (near(c.top, c.bottom)) {
            bool full = !near(bg, c.top) && near(fg, c.top);
            glyph = full ? full_block : " ";
            want_fg = full ? c.top : uint32_t(fg);
            want_bg = full ? uint32_t(bg) : c.top;
        } else if (int(!near(fg, c.bottom)) + int(!near(bg, c.top)) <
                   int(!near(fg, c.top)) + int(!near(bg, c.bottom))) {
            glyph = lower_half_block;
            want_fg = c.bottom;
            want_bg = c.top;
        }
        bool set_fg = glyph != std::string_view(" ") && !near(fg, want_fg);
        bool set_bg = glyph != std::string_view(full_block) && !near(bg, want_bg);
        if (set_fg || set_bg) {
            out += "\x1b[";
            if (set_fg) append_colour(out, "38", want_fg, true_colour);
            if (set_fg && set_bg) out += ';';
            if (set_bg) append_colour(out, "48", want_bg, true_colour);
            out += 'm';
            if (set_fg) fg = want_fg;
            if (set_bg) bg = want_bg;
        }
        out += glyph;
        uint32_t shown_fg = uint32_t(fg), shown_bg = uint32_t(bg);
        if (glyph == std::string_view(" "))
            drawn = {shown_bg, shown_bg};
        else if (glyph == std::string_view(full_block))
            drawn = {shown_fg, shown_fg};
        else if (glyph == std::string_view(lower_half_block))
            drawn = {shown_bg, shown_fg};
        else
            drawn = {shown_fg, shown_bg};
        cursor_row = row;
        cursor_col = col + 1;
    }
}

// ---- keys ----

void split_terminal_keys(std::string& bytes, const std::function<bool(std::string&)>& more,
                         const std::function<void(std::string_view)>& on_key) {
    constexpr char esc = 27;
    // A keyboard sends a few bytes at a time: whatever more() adds, the
    // bytes looked at stay bounded.
    constexpr size_t most = 4096;
    // Whether bytes[at] is there, asking more() while an escape sequence
    // runs to the end of what has come (a sequence split across two reads
    // is one key all the same).
    auto have = [&](size_t at) {
        while (at >= bytes.size()) {
            const size_t before = bytes.size();
            if (before >= most || !more(bytes) || bytes.size() == before) return false;
        }
        return true;
    };
    auto is_final = [](char c) { return c >= 0x40 && c <= 0x7E; };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != esc) {
            on_key(std::string_view(bytes).substr(i, 1));
            continue;
        }
        if (!have(i + 1)) {
            on_key(std::string_view(bytes).substr(i, 1));
            break;
        }
        const size_t first = i;
        const char next = bytes[i + 1];
        if (next == esc) {
            on_key(std::string_view(bytes).substr(i, 1));
            continue;
        } else if (next == '[') {
            i += 2;
            // The Linux console's F1..F5 are ESC [ [ A..E.
            if (have(i) && bytes[i] == '[') ++i;
            while (have(i) && !is_final(bytes[i])) ++i;
        } else if (next == 'O') {
            i += 2;
            have(i);
        } else {
            i += 1;
        }
        const size_t end = std::min(i + 1, bytes.size());
        on_key(std::string_view(bytes).substr(first, end - first));
    }
}

// What terminals send (xterm and its kin, rxvt, the Linux console, with
// the keypad in either mode) for the keys the viewer has, as PC keys.
bool terminal_key_code(std::string_view bytes, uint16_t& scan_code, key_modifier& modifier) {
    struct sequence {
        std::string_view bytes;
        uint16_t scan_code;
        key_modifier modifier;
    };
    constexpr key_modifier none = key_modifier::none, shift = key_modifier::shift;
    static constexpr sequence sequences[] = {
        {"\x1b", 0x01, none},  // Esc alone
        {" ", 0x39, none},
        {".", 0x34, none},
        {",", 0x33, none},
        {"[", 0x1A, none},
        {"]", 0x1B, none},
        {"\x7f", 0x0E, none},  // Backspace: DEL in most terminals,
        {"\b", 0x0E, none},    // BS in some (and for Ctrl+H)
        {"\x1b[C", 0xE04D, none},
        {"\x1b[D", 0xE04B, none},
        {"\x1bOC", 0xE04D, none},
        {"\x1bOD", 0xE04B, none},
        {"\x1b[1;2C", 0xE04D, shift},
        {"\x1b[1;2D", 0xE04B, shift},
        {"\x1b[c", 0xE04D, shift},  // rxvt's Shift+Right, Shift+Left
        {"\x1b[d", 0xE04B, shift},
        {"\x1b[6~", 0xE051, none},
        {"\x1b[5~", 0xE049, none},
        {"\x1b[H", 0xE047, none},
        {"\x1bOH", 0xE047, none},
        {"\x1b[1~", 0xE047, none},
        {"\x1b[7~", 0xE047, none},
        {"\x1bOP", 0x3B, none},
        {"\x1b[11~", 0x3B, none},
        {"\x1b[[A", 0x3B, none},  // the Linux console's F1
    };
    for (const sequence& s : sequences)
        if (s.bytes == bytes) {
            scan_code = s.scan_code;
            modifier = s.modifier;
            return true;
        }
    return false;
}

time_action terminal_time_key(std::string_view keys) {
    uint16_t scan_code = 0;
    key_modifier modifier = key_modifier::none;
    if (!terminal_key_code(keys, scan_code, modifier)) return time_action::none;
    return viewer_key_action(scan_code, modifier, viewer_host::terminal);
}
