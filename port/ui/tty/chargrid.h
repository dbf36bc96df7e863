// A rectangle of character cells with attributes: everything the terminal
// backend draws lands here first, and the screen only copies it out. Tests
// read the same grid back as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port::ui::tty {

// Cell attributes, combined by OR.
enum : std::uint8_t {
    kAttrNormal = 0,
    kAttrBold = 1,
    kAttrReverse = 2,
    kAttrDim = 4,       // greyed (disabled) controls
    kAttrUnderline = 8, // the mnemonic letter of an "&" text, edit fields
    kAttrSelected = 16, // selected in a control that does not have the focus
    kAttrWindow = 32,   // inside a window (the screen's colours tell it apart)
    kAttrHint = 64,     // the key-hint line at the bottom of the screen
};

// Line-drawing characters, kept as their Unicode code points; the screen
// maps them to the terminal's alternate character set.
enum : char32_t {
    kHLine = 0x2500,
    kVLine = 0x2502,
    kULCorner = 0x250C,
    kURCorner = 0x2510,
    kLLCorner = 0x2514,
    kLRCorner = 0x2518,
    kLTee = 0x251C,
    kRTee = 0x2524,
    kUpArrow = 0x2191,
    kDownArrow = 0x2193,
    kLeftArrow = 0x2190,
    kRightArrow = 0x2192,
    kBlock = 0x2588,
    kShade = 0x2592,
};

struct Cell {
    char32_t ch = U' ';
    std::uint8_t attr = kAttrNormal;
    bool operator==(const Cell&) const = default;
};

// A rectangle in cells: column, row, width, height.
struct CellRect {
    int col = 0, row = 0, width = 0, height = 0;
    int right() const { return col + width; }   // exclusive
    int bottom() const { return row + height; } // exclusive
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int c, int r) const {
        return c >= col && c < right() && r >= row && r < bottom();
    }
    bool intersects(const CellRect& o) const {
        return !empty() && !o.empty() && col < o.right() && o.col < right() && row < o.bottom() &&
               o.row < bottom();
    }
    bool operator==(const CellRect&) const = default;
};

class CharGrid {
public:
    CharGrid() = default;
    CharGrid(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    void resize(int cols, int rows);
    void clear();

    // Writes outside the grid are dropped, and so are writes outside the
    // clip rectangle when one is set.
    void setClip(const CellRect& r) {
        clip_ = r;
        hasClip_ = true;
    }
    void clearClip() { hasClip_ = false; }

    void put(int col, int row, char32_t ch, std::uint8_t attr = kAttrNormal);
    // Writes the bytes of `s` from (col,row) rightwards, at most `maxWidth`
    // cells (all of it when negative). Bytes outside printable ASCII are
    // shown as '?'. Returns the number of cells written.
    int text(int col, int row, std::string_view s, std::uint8_t attr = kAttrNormal,
             int maxWidth = -1);
    void fill(const CellRect& r, char32_t ch, std::uint8_t attr = kAttrNormal);
    // A single-line frame on the border cells of `r`.
    void frame(const CellRect& r, std::uint8_t attr = kAttrNormal);

    const Cell& at(int col, int row) const { return cells_[row * cols_ + col]; }

    // The grid as UTF-8 text, one line a row, trailing blanks of each line
    // removed, each line ended by "\n".
    std::string toText() const;
    // One row as UTF-8 without trimming.
    std::string rowText(int row) const;

private:
    bool writable(int col, int row) const;

    int cols_ = 0, rows_ = 0;
    std::vector<Cell> cells_;
    CellRect clip_;
    bool hasClip_ = false;
};

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

} // namespace port::ui::tty
