// The terminal itself: ncurses set-up, copying a CharGrid to the screen,
// and reading keys. Nothing else in the backend touches ncurses.
#pragma once

#include "port/ui/tty/chargrid.h"
#include "port/ui/tty/keys.h"

#include <iterator>
#include <termios.h>

namespace port::ui::tty {

class Screen {
public:
    Screen() = default;
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Takes over the terminal on standard input and output. False when
    // they are not a terminal ncurses can drive. While it is taken, Ctrl-C
    // (SIGINT), SIGTERM and SIGHUP give the terminal back and end the
    // process with status 128 + the signal (130 for Ctrl-C).
    bool start();
    // Gives the terminal back (idempotent); start() resumes.
    void stop();

    int cols() const;
    int rows() const;

    // Shows the grid and puts the cursor at (col,row), or hides it when col
    // is negative.
    void show(const CharGrid& g, int cursorCol, int cursorRow);

    // Waits for a key: without limit when timeoutMs is negative. Esc
    // with a letter or digit that arrived together with it is Alt+that
    // key; a lone Esc is Esc at once.
    // Keys come through the terminal's description (keypad mode); an
    // escape sequence it does not name is read whole and, when it is not
    // one of the common editing, cursor or mouse forms, ignored. Mouse
    // clicks and the wheel come as Key::Mouse where the terminal reports
    // them.
    // Key::None after the time ran out, or at once when the terminal is gone.
    Key read(int timeoutMs = -1);

    // Whether greyed text can be shown greyed: the terminal dims, or has a
    // grey colour (known once started).
    bool canDim() const;

private:
    bool translate(int ch, Key& k) const;
    bool sequence(int intro, Key& k) const;
    bool mouse(Key& k) const;

    bool active_ = false;
    bool initialised_ = false;
    // Codes of the modified cursor keys this terminal sends.
    struct Mod {
        int code;
        Key::Code key;
        bool shift, ctrl;
    };
    Mod mods_[16] = {};
    int nmods_ = 0;
    bool mouse_ = false;
    bool colour_ = false;          // colour pairs are set up
    struct termios shellModes_ {}; // the terminal's modes before start()
    short greyPair_ = 0;           // greyed text in a window, 0: none
};

} // namespace port::ui::tty
