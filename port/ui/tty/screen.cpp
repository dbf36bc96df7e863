#include "port/ui/tty/screen.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace port::ui::tty {
namespace {

// Alt+letter reaches us as Esc and the letter in one write; a lone Esc is
// Esc. What comes after Esc within this time (ncurses has waited its
// ESCDELAY already) belongs to the same key.
constexpr int kTogetherMs = 5;
// How long the bytes of one escape sequence may lie apart.
constexpr int kSequenceMs = 50;

// Ctrl-C (and SIGTERM, SIGHUP) while the terminal is ours: the terminal is
// given back with what is safe in a signal handler (the saved terminal
// modes, and the terminal's own strings for leaving the full-screen mode,
// prepared at start), then a handler the program had set before (one that
// undoes work under way) runs, and the process ends with status 128 + the
// signal (130 for Ctrl-C). A handler set later for the time of some work (a
// save removing its lock file) takes the signal first and hands it on to
// this one.
struct Restore {
    bool armed = false;
    struct termios modes {};
    char text[512] = {};
    size_t length = 0;
    struct sigaction previous[3] = {};
};
Restore g_restore;
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void Append(const char* s) {
    if (!s || s == reinterpret_cast<const char*>(-1))
        return;
    size_t n = std::strlen(s);
    if (g_restore.length + n < sizeof g_restore.text) {
        std::memcpy(g_restore.text + g_restore.length, s, n);
        g_restore.length += n;
    }
}

extern "C" void OnEndSignal(int sig) {
    if (g_restore.armed) {
        (void)tcsetattr(STDIN_FILENO, TCSAFLUSH,
                        &g_restore.modes); // nothing more to do if it fails
        size_t done = 0;
        while (done < g_restore.length) {
            ssize_t n = write(STDOUT_FILENO, g_restore.text + done, g_restore.length - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    for (int i = 0; i < 3; ++i) {
        void (*before)(int) = g_restore.previous[i].sa_handler;
        if (kSignals[i] == sig && !(g_restore.previous[i].sa_flags & SA_SIGINFO) &&
            before != SIG_DFL && before != SIG_IGN && before != nullptr)
            before(sig);
    }
    _exit(128 + sig);
}

// The handlers the program had before the terminal was taken (ncurses sets
// its own when it starts, which these replace).
void SaveSignals() {
    static bool saved = false;
    if (saved)
        return;
    saved = true;
    for (int i = 0; i < 3; ++i)
        (void)sigaction(kSignals[i], nullptr, &g_restore.previous[i]); // a query: cannot fail
}

// Prepares the way back for OnEndSignal and takes the signals over.
void ArmRestore(const struct termios& shellModes, bool mouse) {
    g_restore.modes = shellModes;
    g_restore.length = 0;
    if (mouse)
        Append("\033[?1000l\033[?1002l\033[?1006l");
    Append(tigetstr(const_cast<char*>("sgr0")));
    Append(tigetstr(const_cast<char*>("cnorm")));
    Append(tigetstr(const_cast<char*>("rmkx")));
    Append(tigetstr(const_cast<char*>("rmcup")));
    Append("\r\n");
    g_restore.armed = true;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        (void)sigaction(sig, &sa, nullptr); // cannot fail for these
}

// The signals as they were before ArmRestore.
void DisarmRestore() {
    if (!g_restore.armed)
        return;
    g_restore.armed = false;
    for (int i = 0; i < 3; ++i)
        (void)sigaction(kSignals[i], &g_restore.previous[i], nullptr); // cannot fail for these
}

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

// Colour pairs, when the terminal has colours: a blue screen, windows in
// black on light grey, the focus in white on blue, a selection without the
// focus in black on cyan, the key hints in black on cyan.
enum Pair : short { kScreenPair = 1, kWindowPair, kFocusPair, kSelectedPair, kHintPair };

attr_t Attrs(std::uint8_t a, bool colour) {
    attr_t r = A_NORMAL;
    if (a & kAttrBold)
        r |= A_BOLD;
    if (a & kAttrDim)
        r |= A_DIM;
    if (a & kAttrUnderline)
        r |= A_UNDERLINE;
    if (!colour) {
        // Without colours the focus is reverse video and a selection
        // without it reverse and dim.
        if (a & (kAttrReverse | kAttrSelected | kAttrHint))
            r |= A_REVERSE;
        if (a & kAttrSelected)
            r = (r & ~A_BOLD) | A_DIM;
        return r;
    }
    short pair = (a & kAttrHint)       ? kHintPair
                 : (a & kAttrReverse)  ? kFocusPair
                 : (a & kAttrSelected) ? kSelectedPair
                 : (a & kAttrWindow)   ? kWindowPair
                                       : kScreenPair;
    return r | COLOR_PAIR(pair);
}

// A mouse report's button byte (xterm's encoding) as a key; releases and
// motion are not wanted.
bool MouseReport(int b, int col, int row, bool press, Key& k) {
    if (!press || (b & 32) || col < 0 || row < 0)
        return false;
    Key::Button which = Key::NoButton;
    switch (b & ~(4 | 8 | 16)) {
    case 0:
        which = Key::LeftButton;
        break;
    case 64:
        which = Key::WheelUp;
        break;
    case 65:
        which = Key::WheelDown;
        break;
    default:
        return false;
    }
    k = Key::Click(col, row, which);
    k.shift = (b & 4) != 0;
    k.ctrl = (b & 16) != 0;
    return true;
}

} // namespace

bool Screen::mouse(Key& k) const {
    MEVENT ev;
    if (getmouse(&ev) != OK)
        return false;
    Key::Button which = Key::NoButton;
    if (ev.bstate & BUTTON1_PRESSED)
        which = Key::LeftButton;
    else if (ev.bstate & BUTTON4_PRESSED)
        which = Key::WheelUp;
    else if (ev.bstate & BUTTON5_PRESSED)
        which = Key::WheelDown;
    else
        return false;
    k = Key::Click(ev.x, ev.y, which);
    k.shift = (ev.bstate & BUTTON_SHIFT) != 0;
    k.ctrl = (ev.bstate & BUTTON_CTRL) != 0;
    return true;
}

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
        if (tcgetattr(STDIN_FILENO, &shellModes_) != 0)
            return false;
        SaveSignals();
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
        // Colours where the terminal has them and the user did not turn
        // them off (NO_COLOR set to anything but the empty string).
        const char* noColour = std::getenv("NO_COLOR");
        if (has_colors() && !(noColour && *noColour) && start_color() == OK && COLOR_PAIRS > 6) {
            colour_ = true;
            init_pair(kScreenPair, COLOR_WHITE, COLOR_BLUE);
            init_pair(kWindowPair, COLOR_BLACK, COLOR_WHITE);
            init_pair(kFocusPair, COLOR_WHITE, COLOR_BLUE);
            init_pair(kSelectedPair, COLOR_BLACK, COLOR_CYAN);
            init_pair(kHintPair, COLOR_BLACK, COLOR_CYAN);
            // Greyed text: dark grey on the window where there are 16 colours.
            if (COLORS >= 16 && COLOR_PAIRS > 7) {
                init_pair(6, 8, COLOR_WHITE);
                greyPair_ = 6;
            }
            bkgdset(' ' | COLOR_PAIR(kScreenPair));
        }
        // Clicks and the wheel, where the terminal can report them.
        mouseinterval(0);
        mouse_ = mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED | BUTTON_SHIFT |
                               BUTTON_CTRL,
                           nullptr) != 0 &&
                 has_mouse();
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
    ArmRestore(shellModes_, mouse_);
    active_ = true;
    return true;
}

void Screen::stop() {
    if (!active_)
        return;
    DisarmRestore();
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

bool Screen::canDim() const {
    return !initialised_ || greyPair_ != 0 || (termattrs() & A_DIM) != 0;
}

void Screen::show(const CharGrid& g, int cursorCol, int cursorRow) {
    if (!active_)
        return;
    int h = std::min(g.rows(), LINES), w = std::min(g.cols(), COLS);
    // Every cell is written, the bottom right one too. A cell left out
    // keeps what an earlier frame put there, and a resize keeps the cells
    // of the old frame that are still on the screen: after the screen
    // shrank, its new bottom right corner would show a cell from the middle
    // of the old frame. Storing that cell leaves mvaddch no place to move
    // the cursor to, so it reports an error that means nothing here; the
    // refresh puts the cell on the terminal without scrolling it.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Cell& c = g.at(x, y);
            attr_t at = Attrs(c.attr, colour_);
            // Greyed text in a window: dark grey where the terminal has it.
            if (greyPair_ && (c.attr & kAttrDim) && PAIR_NUMBER(at) == kWindowPair)
                at = (at & ~(A_COLOR | A_DIM)) | COLOR_PAIR(greyPair_);
            (void)mvaddch(y, x, Glyph(c.ch) | at); // see above for the last cell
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

// The rest of an escape sequence the terminal's description did not name:
// CSI (Esc [) or SS3 (Esc O) with its parameters, read up to its final
// byte. The common VT and xterm forms of the editing and function keys are
// understood; anything else is swallowed whole and ignored, so that it is
// never taken for Esc followed by letters.
bool Screen::sequence(int intro, Key& k) const {
    std::string params;
    int final = 0;
    for (int n = 0; n < 32; ++n) {
        timeout(kSequenceMs);
        int c = getch();
        if (c == ERR)
            return false; // cut short: nothing usable
        if (c >= 0x40 && c <= 0x7e && !(intro == 'O' && c >= '0' && c <= '9')) {
            final = c;
            break;
        }
        if (c < 0x20 || c > 0x3f)
            return false; // not a sequence byte: give up on it
        params += static_cast<char>(c);
    }
    if (final == 0)
        return false;
    if (intro == '[' && final == 'M' && params.empty()) {
        // X10 mouse report: three bytes, each 32 above its value.
        int b[3];
        for (int& v : b) {
            timeout(kSequenceMs);
            v = getch();
            if (v == ERR || v < 32)
                return false;
            v -= 32;
        }
        return MouseReport(b[0], b[1] - 1, b[2] - 1, true, k);
    }
    if (intro == '[' && (final == 'M' || final == 'm') && !params.empty() && params[0] == '<') {
        // SGR mouse report: "<button;col;row" with M pressed, m released.
        int v[3] = {0, 0, 0}, i = 0;
        for (size_t p = 1; p < params.size() && i < 3; ++p) {
            if (params[p] == ';')
                ++i;
            else if (std::isdigit(static_cast<unsigned char>(params[p])))
                v[i] = v[i] * 10 + (params[p] - '0');
        }
        return MouseReport(v[0], v[1] - 1, v[2] - 1, final == 'M', k);
    }
    // "1;5" and the like: the first number is the key, the second its
    // modifiers (1 + Shift 1, Alt 2, Ctrl 4).
    int num = 0, mod = 0;
    size_t semi = params.find(';');
    for (size_t i = 0; i < params.size() && i < semi; ++i)
        if (std::isdigit(static_cast<unsigned char>(params[i])))
            num = num * 10 + (params[i] - '0');
    if (semi != std::string::npos)
        for (size_t i = semi + 1;
             i < params.size() && std::isdigit(static_cast<unsigned char>(params[i])); ++i)
            mod = mod * 10 + (params[i] - '0');
    if (mod > 1) {
        k.shift = ((mod - 1) & 1) != 0;
        k.ctrl = ((mod - 1) & 4) != 0;
    }
    if (final == '~') {
        switch (num) {
        case 1:
        case 7:
            k.code = Key::Home;
            return true;
        case 4:
        case 8:
            k.code = Key::End;
            return true;
        case 2:
            k.code = Key::Insert;
            return true;
        case 3:
            k.code = Key::Delete;
            return true;
        case 5:
            k.code = Key::PageUp;
            return true;
        case 6:
            k.code = Key::PageDown;
            return true;
        case 11:
            k.code = Key::F1;
            return true;
        case 14:
            k.code = Key::F4;
            return true;
        default:
            return false;
        }
    }
    switch (final) {
    case 'A':
        k.code = Key::Up;
        return true;
    case 'B':
        k.code = Key::Down;
        return true;
    case 'C':
        k.code = Key::Right;
        return true;
    case 'D':
        k.code = Key::Left;
        return true;
    case 'H':
        k.code = Key::Home;
        return true;
    case 'F':
        k.code = Key::End;
        return true;
    case 'Z':
        k.code = Key::BackTab;
        k.shift = false;
        return true;
    case 'P':
        k.code = Key::F1;
        return true;
    case 'S':
        k.code = Key::F4;
        return true;
    case 'M':
        if (intro == 'O') { // keypad Enter
            k.code = Key::Enter;
            return true;
        }
        return false;
    default:
        return false;
    }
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
            timeout(kTogetherMs);
            int next = getch();
            if (next == '[' || next == 'O') {
                // Esc [ or Esc O with nothing after it in time is Alt+[ or
                // Alt+O typed by hand; with more it is a sequence.
                timeout(kSequenceMs);
                int after = getch();
                if (after == ERR) {
                    if (next == 'O')
                        return Key::AltLetter('O');
                    // Alt+[ means nothing here; Key::None would read as
                    // the terminal gone.
                    if (timeoutMs >= 0)
                        return Key{};
                    continue;
                }
                ungetch(after);
                Key k;
                if (sequence(next, k))
                    return k;
                if (timeoutMs >= 0)
                    return Key{};
                continue;
            }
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
        if (ch == KEY_MOUSE) {
            Key k;
            if (mouse(k))
                return k;
            if (timeoutMs >= 0)
                return Key{};
            continue;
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
