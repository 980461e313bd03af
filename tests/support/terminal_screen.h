// A small terminal for tests: it reads what the terminal output writes (or
// what tmux's capture-pane -e prints) and keeps each cell's two colours, so
// a test can look at the picture a real terminal would show.
//
// Understood: cursor position (CSI row;col H), cursor forward (CSI n C),
// erase display (CSI 2 J), colours (SGR 0, 38/48 with ;2;r;g;b or ;5;n,
// 39, 49; others ignored), DEC private modes (ignored), CAN, newline (start
// of the next row), the space, the upper and lower half blocks U+2580 and
// U+2584 and the full block U+2588.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class terminal_screen {
  public:
    terminal_screen(int cols, int rows);
    void feed(std::string_view bytes);

    // The colours the cell shows in its upper and lower half, 0x00RRGGBB;
    // default colours and cells never written read as black.
    uint32_t top(int col, int row) const;
    uint32_t bottom(int col, int row) const;
    // Characters other than the space and the blocks that were drawn.
    int unknown_characters() const { return unknown_; }

  private:
    struct colour {
        bool set = false, indexed = false;
        uint32_t value = 0;
    };
    enum class glyph { space, upper_half, lower_half, full };
    struct cell {
        colour fg, bg;
        glyph shape = glyph::space;
    };
    void put(glyph g);
    void select_graphic_rendition(const std::vector<int>& params);
    static uint32_t rgb(const colour& c);

    int cols_, rows_;
    int col_ = 0, row_ = 0;
    colour fg_, bg_;
    std::vector<cell> cells_;
    int unknown_ = 0;
};
