/*
 * Keeps a rectangle of character cells in one row-major vector and turns it back into UTF-8 text.
 * Strings, fills and frames all end in put, where one test drops what lies outside the grid or the
 * clip, so callers may draw shapes that hang over an edge. rowText and toText read the cells back
 * without that test, as their loops stay within the columns.
 */
#include "port/ui/tty/chargrid.h"

namespace port::ui::tty {

CharGrid::CharGrid(int cols, int rows) {
    resize(cols, rows);
}

void CharGrid::resize(int cols, int rows) {
    cols_ = cols < 0 ? 0 : cols;
    rows_ = rows < 0 ? 0 : rows;
    cells_.assign(static_cast<size_t>(cols_) * rows_, Cell{});
    // A clip set earlier does not outlive a resize, while clear leaves it in force.
    hasClip_ = false;
}

void CharGrid::clear() {
    cells_.assign(cells_.size(), Cell{});
}

bool CharGrid::writable(int col, int row) const {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_)
        return false;
    return !hasClip_ || clip_.contains(col, row);
}

void CharGrid::put(int col, int row, char32_t ch, std::uint8_t attr) {
    if (writable(col, row))
        cells_[row * cols_ + col] = Cell{ch, attr};
}

int CharGrid::text(int col, int row, std::string_view s, std::uint8_t attr, int maxWidth) {
    int n = 0;
    for (unsigned char c : s) {
        if (maxWidth >= 0 && n >= maxWidth)
            break;
        // n also counts cells that put drops, so the result tells the width used, not the cells
        // changed.
        put(col + n, row, (c >= 0x20 && c < 0x7f) ? c : U'?', attr);
        ++n;
    }
    return n;
}

void CharGrid::fill(const CellRect& r, char32_t ch, std::uint8_t attr) {
    for (int y = r.row; y < r.bottom(); ++y)
        for (int x = r.col; x < r.right(); ++x)
            put(x, y, ch, attr);
}

void CharGrid::frame(const CellRect& r, std::uint8_t attr) {
    // Below two cells either way, opposite corners would share a cell.
    if (r.width < 2 || r.height < 2)
        return;
    for (int x = r.col + 1; x < r.right() - 1; ++x) {
        put(x, r.row, kHLine, attr);
        put(x, r.bottom() - 1, kHLine, attr);
    }
    for (int y = r.row + 1; y < r.bottom() - 1; ++y) {
        put(r.col, y, kVLine, attr);
        put(r.right() - 1, y, kVLine, attr);
    }
    put(r.col, r.row, kULCorner, attr);
    put(r.right() - 1, r.row, kURCorner, attr);
    put(r.col, r.bottom() - 1, kLLCorner, attr);
    put(r.right() - 1, r.bottom() - 1, kLRCorner, attr);
}

void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // For kHLine, 0x2500, the three bytes are E2 94 80.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string CharGrid::rowText(int row) const {
    std::string out;
    for (int x = 0; x < cols_; ++x)
        AppendUtf8(out, at(x, row).ch);
    return out;
}

std::string CharGrid::toText() const {
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        int end = cols_;
        // Only the character decides: a reversed or underlined blank at the end of a row is
        // trimmed as well.
        while (end > 0 && at(end - 1, y).ch == U' ')
            --end;
        for (int x = 0; x < end; ++x)
            AppendUtf8(out, at(x, y).ch);
        out += '\n';
    }
    return out;
}

} // namespace port::ui::tty
