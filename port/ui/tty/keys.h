// Keystrokes as the terminal backend sees them, independent of ncurses.
#pragma once

namespace port::ui::tty {

struct Key {
    enum Code {
        None, // nothing arrived in time
        Char, // a printable character in `ch`
        Enter,
        Escape,
        Tab,
        BackTab, // Shift-Tab
        Up,
        Down,
        Left,
        Right,
        Home,
        End,
        PageUp,
        PageDown,
        Backspace,
        Delete,
        Insert,
        F1,
        F4,
        CtrlSpace,
        KillLine, // Ctrl-U: clear the field
        Resize,   // the terminal changed its size, or a repaint was asked for
    };
    Code code = None;
    char ch = 0;        // Char: the character; with `alt`, the letter pressed
    bool alt = false;   // Alt+ch (or Esc, then ch)
    bool shift = false; // with arrows, Home, End
    bool ctrl = false;  // with arrows, Home, End

    static Key Of(Code c) {
        Key k;
        k.code = c;
        return k;
    }
    static Key Printable(char c) {
        Key k;
        k.code = Char;
        k.ch = c;
        return k;
    }
    static Key AltLetter(char c) {
        Key k = Printable(c);
        k.alt = true;
        return k;
    }
};

} // namespace port::ui::tty
