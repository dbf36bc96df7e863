#include "port/ui/tty/screen.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <unistd.h>

namespace port::ui::tty {
namespace {

// How long after Esc a letter still counts as Alt+letter.
constexpr int kAltWindowMs = 400;

chtype Glyph(char32_t ch) {
    switch (ch) {
    case kHLine:
        return ACS_HLINE;
    case kVLine:
        return ACS_VLINE;
    case kULCorner:
        return ACS_ULCORNER;
    case kURCorner:
        return ACS_URCORNER;
    case kLLCorner:
        return ACS_LLCORNER;
    case kLRCorner:
        return ACS_LRCORNER;
    case kLTee:
        return ACS_LTEE;
    case kRTee:
        return ACS_RTEE;
    case kUpArrow:
        return ACS_UARROW;
    case kDownArrow:
        return ACS_DARROW;
    case kLeftArrow:
        return ACS_LARROW;
    case kRightArrow:
        return ACS_RARROW;
    case kBlock:
        return ACS_BLOCK;
    case kShade:
        return ACS_CKBOARD;
    default:
        return ch >= 0x20 && ch < 0x7f ? static_cast<chtype>(ch) : '?';
    }
}

attr_t Attrs(std::uint8_t a) {
    attr_t r = A_NORMAL;
    if (a & kAttrBold)
        r |= A_BOLD;
    if (a & kAttrReverse)
        r |= A_REVERSE;
    if (a & kAttrDim)
        r |= A_DIM;
    if (a & kAttrUnderline)
        r |= A_UNDERLINE;
    return r;
}

} // namespace

Screen::~Screen() {
    stop();
}

bool Screen::start() {
    if (active_)
        return true;
    if (!initialised_) {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
            return false;
        std::setlocale(LC_CTYPE, "");
        if (!newterm(nullptr, stdout, stdin))
            return false;
        initialised_ = true;
        set_escdelay(25);
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        intrflush(stdscr, FALSE);
        // Cursor keys with Shift and Ctrl, where the terminal describes them.
        struct {
            const char* name;
            Key::Code key;
            bool shift, ctrl;
        } const names[] = {
            {"kUP", Key::Up, true, false},     {"kDN", Key::Down, true, false},
            {"kUP5", Key::Up, false, true},    {"kDN5", Key::Down, false, true},
            {"kUP6", Key::Up, true, true},     {"kDN6", Key::Down, true, true},
            {"kLFT5", Key::Left, false, true}, {"kRIT5", Key::Right, false, true},
            {"kHOM2", Key::Home, true, false}, {"kEND2", Key::End, true, false},
            {"kHOM5", Key::Home, false, true}, {"kEND5", Key::End, false, true},
        };
        for (const auto& n : names) {
            char* s = tigetstr(const_cast<char*>(n.name));
            if (!s || s == reinterpret_cast<char*>(-1))
                continue;
            int code = key_defined(s);
            if (code > 0 && nmods_ < static_cast<int>(std::size(mods_)))
                mods_[nmods_++] = {code, n.key, n.shift, n.ctrl};
        }
    } else {
        reset_prog_mode();
        refresh();
    }
    active_ = true;
    return true;
}

void Screen::stop() {
    if (!active_)
        return;
    curs_set(1);
    endwin();
    active_ = false;
}

int Screen::cols() const {
    return active_ ? COLS : 80;
}
int Screen::rows() const {
    return active_ ? LINES : 24;
}

void Screen::show(const CharGrid& g, int cursorCol, int cursorRow) {
    if (!active_)
        return;
    int h = std::min(g.rows(), LINES), w = std::min(g.cols(), COLS);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Writing the bottom right cell scrolls some terminals.
            if (y == LINES - 1 && x == COLS - 1)
                continue;
            const Cell& c = g.at(x, y);
            mvaddch(y, x, Glyph(c.ch) | Attrs(c.attr));
        }
    }
    if (cursorCol >= 0 && cursorCol < COLS && cursorRow >= 0 && cursorRow < LINES) {
        move(cursorRow, cursorCol);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

bool Screen::translate(int ch, Key& k) const {
    struct {
        int ch;
        Key::Code code;
        bool shift;
    } static const table[] = {
        {'\r', Key::Enter, false},
        {'\n', Key::Enter, false},
        {KEY_ENTER, Key::Enter, false},
        {'\t', Key::Tab, false},
        {KEY_BTAB, Key::BackTab, false},
        {KEY_UP, Key::Up, false},
        {KEY_DOWN, Key::Down, false},
        {KEY_LEFT, Key::Left, false},
        {KEY_RIGHT, Key::Right, false},
        {KEY_SR, Key::Up, true},
        {KEY_SF, Key::Down, true},
        {KEY_SLEFT, Key::Left, true},
        {KEY_SRIGHT, Key::Right, true},
        {KEY_HOME, Key::Home, false},
        {KEY_END, Key::End, false},
        {KEY_SHOME, Key::Home, true},
        {KEY_SEND, Key::End, true},
        {KEY_PPAGE, Key::PageUp, false},
        {KEY_NPAGE, Key::PageDown, false},
        {KEY_BACKSPACE, Key::Backspace, false},
        {127, Key::Backspace, false},
        {8, Key::Backspace, false},
        {KEY_DC, Key::Delete, false},
        {KEY_IC, Key::Insert, false},
        {KEY_F(1), Key::F1, false},
        {KEY_F(4), Key::F4, false},
        {0, Key::CtrlSpace, false},
        {1, Key::Home, false},      // Ctrl-A
        {5, Key::End, false},       // Ctrl-E
        {21, Key::KillLine, false}, // Ctrl-U
        {KEY_RESIZE, Key::Resize, false},
    };
    for (const auto& t : table)
        if (t.ch == ch) {
            k.code = t.code;
            k.shift = t.shift;
            return true;
        }
    for (int i = 0; i < nmods_; ++i)
        if (mods_[i].code == ch) {
            k.code = mods_[i].key;
            k.shift = mods_[i].shift;
            k.ctrl = mods_[i].ctrl;
            return true;
        }
    if (ch >= 0x20 && ch < 0x7f) {
        k.code = Key::Char;
        k.ch = static_cast<char>(ch);
        return true;
    }
    return false;
}

Key Screen::read(int timeoutMs) {
    if (!active_)
        return Key{};
    for (;;) {
        timeout(timeoutMs);
        int ch = getch();
        if (ch == ERR)
            return Key{};
        if (ch == 27) {
            timeout(kAltWindowMs);
            int next = getch();
            if (next != ERR && next < 0x80 && std::isalnum(next))
                return Key::AltLetter(static_cast<char>(next));
            if (next != ERR && next != 27)
                ungetch(next);
            return Key::Of(Key::Escape);
        }
        if (ch == 12) { // Ctrl-L: paint everything anew
            clearok(curscr, TRUE);
            return Key::Of(Key::Resize);
        }
        Key k;
        if (translate(ch, k))
            return k;
        // Anything else is ignored; a timed wait ends here.
        if (timeoutMs >= 0)
            return Key{};
    }
}

} // namespace port::ui::tty
