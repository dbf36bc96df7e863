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
        Mouse,    // a mouse event at (col,row) of the screen
    };
    enum Button {
        NoButton,
        LeftButton, // the left button went down
        WheelUp,    // the wheel turned away from the user
        WheelDown,  // the wheel turned towards the user
    };
    Code code = None;
    char ch = 0;        // Char: the character; with `alt`, the letter pressed
    bool alt = false;   // Alt+ch (or Esc, then ch)
    bool shift = false; // with arrows, Home, End
    bool ctrl = false;  // with arrows, Home, End, and mouse clicks
    // Mouse: the cell and what happened there.
    int col = -1, row = -1;
    Button button = NoButton;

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
    static Key Click(int col, int row, Button b = LeftButton) {
        Key k;
        k.code = Mouse;
        k.col = col;
        k.row = row;
        k.button = b;
        return k;
    }
    static Key AltLetter(char c) {
        Key k = Printable(c);
        k.alt = true;
        return k;
    }
};

} // namespace port::ui::tty
