/*
 * Rebuilds the half-block picture a terminal would show. feed parses bytes into cursor moves,
 * colour changes and glyphs, and put stores each glyph with the current colours in a grid held row
 * by row. top and bottom read back the colour of each half of a cell. The cursor and colours
 * persist between feed calls, but an escape sequence must arrive within a single call.
 */
#include "support/terminal_screen.h"

#include "host/terminal/terminal.h"

terminal_screen::terminal_screen(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(size_t(cols) * size_t(rows)) {}

uint32_t terminal_screen::rgb(const colour& c) {
    // An unset colour reads as 0. An indexed colour is looked up in the 256-colour palette, and a
    // direct one is already 0x00RRGGBB.
    if (!c.set) return 0;
    return c.indexed ? palette_256_colour(int(c.value)) : c.value;
}

uint32_t terminal_screen::top(int col, int row) const {
    const cell& c = cells_[size_t(row) * size_t(cols_) + size_t(col)];
    // col and row must lie inside the screen. The upper half shows the foreground for an
    // upper-half or full block and the background otherwise; bottom mirrors this for the lower
    // half.
    return c.shape == glyph::upper_half || c.shape == glyph::full ? rgb(c.fg) : rgb(c.bg);
}

uint32_t terminal_screen::bottom(int col, int row) const {
    const cell& c = cells_[size_t(row) * size_t(cols_) + size_t(col)];
    return c.shape == glyph::lower_half || c.shape == glyph::full ? rgb(c.fg) : rgb(c.bg);
}

void terminal_screen::put(glyph g) {
    // Writes only inside the screen, but the column still advances up to cols_. A line that is too
    // long loses its tail instead of wrapping, and rows past the bottom are dropped.
    if (col_ < cols_ && row_ < rows_) {
        cell& c = cells_[size_t(row_) * size_t(cols_) + size_t(col_)];
        c.fg = fg_;
        c.bg = bg_;
        c.shape = g;
    }
    if (col_ < cols_) ++col_;
}

void terminal_screen::select_graphic_rendition(const std::vector<int>& p) {
    if (p.empty()) {
        // An empty parameter list, as in ESC[m, resets like code 0.
        fg_ = bg_ = colour{};
        return;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int code = p[i];
        if (code == 0) {
            fg_ = bg_ = colour{};
        } else if (code == 39) {
            fg_ = colour{};
        } else if (code == 49) {
            bg_ = colour{};
        } else if (code == 38 || code == 48) {
            colour c;
            // 38;2;r;g;b packs the colour as 0x00RRGGBB, so 255;128;0 gives 0xFF8000, while 38;5;n
            // keeps n as a palette index. With neither form the colour becomes unset, and the
            // following parameters are read as codes of their own.
            if (i + 4 < p.size() && p[i + 1] == 2) {
                c = {true, false,
                     uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 8 | uint32_t(p[i + 4])};
                i += 4;
            } else if (i + 2 < p.size() && p[i + 1] == 5) {
                c = {true, true, uint32_t(p[i + 2])};
                i += 2;
            }
            (code == 38 ? fg_ : bg_) = c;
        }
    }
}

void terminal_screen::feed(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            bool is_private = i < s.size() && s[i] == '?';
            if (is_private) ++i;
            std::vector<int> params;
            int value = 0;
            bool any = false;
            // An empty field counts as 0, so ESC[;5H parses to {0,5} and moves to row 0, column 4.
            for (; i < s.size() && (s[i] == ';' || (s[i] >= '0' && s[i] <= '9')); ++i) {
                if (s[i] == ';') {
                    params.push_back(any ? value : 0);
                    value = 0;
                    any = false;
                } else {
                    value = value * 10 + (s[i] - '0');
                    any = true;
                }
            }
            // A last value is kept if digits came or a ';' came before, so ESC[5; yields {5,0} and
            // ESC[m yields no parameters.
            if (any || !params.empty()) params.push_back(value);
            // A sequence cut off at the end of the input is dropped, and so is a DEC private one
            // such as ESC[?25l. For a private one, continue steps past its final byte.
            if (i >= s.size() || is_private) continue;
            char final_byte = s[i];
            if (final_byte == 'm') {
                select_graphic_rendition(params);
            } else if (final_byte == 'H') {
                // Positions are 1-based, with 0 or a missing value meaning 1. Neither value is
                // clamped here; put ignores cells outside the screen.
                row_ = (params.size() > 0 && params[0] > 0 ? params[0] : 1) - 1;
                col_ = (params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1;
            } else if (final_byte == 'C') {
                // Moves right n columns, at least 1, and stops at the last column.
                col_ += params.empty() || params[0] == 0 ? 1 : params[0];
                if (col_ > cols_ - 1) col_ = cols_ - 1;
            } else if (final_byte == 'J' && !params.empty() && params[0] == 2) {
                for (cell& c : cells_) c = cell{};
            }
        } else if (b == 0x1b) {
            ++i;  // a two-byte escape: nothing here uses one
        } else if (b == '\n') {
            ++row_;
            col_ = 0;
        } else if (b == '\r') {
            col_ = 0;
        } else if (b == 0x18) {
            // CAN: nothing open to cancel here
        } else if (b == ' ') {
            put(glyph::space);
        } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x96 &&
                   (s[i + 2] == '\x80' || s[i + 2] == '\x84' || s[i + 2] == '\x88')) {
            put(s[i + 2] == '\x80'   ? glyph::upper_half
                : s[i + 2] == '\x84' ? glyph::lower_half
                                     : glyph::full);
            i += 2;
        } else if (b >= 0x20 && (b < 0x80 || b >= 0xC0)) {
            put(glyph::space);
            ++unknown_;
        }
    }
}
