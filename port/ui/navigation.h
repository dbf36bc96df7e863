// Keyboard navigation of dialogs and sheets: radio groups, tab order, the
// default button and mnemonics. The window model, data exchange and every
// backend ask these functions, so that a dialog behaves the same whichever
// backend shows it.
//
// A top-level window here is a dialog or a property sheet. The controls of a
// sheet are those of its active page, in their order, followed by the
// sheet's own buttons.
#pragma once

#include "port/portapi.h"

#include <string>
#include <vector>

class CWnd;

namespace port::ui {

inline constexpr unsigned kStaticNoPrefix = 0x0080u; // SS_NOPREFIX: "&" shown as is

// The controls of `top` the user moves among, in tab (creation) order.
PORT_API std::vector<CWnd*> DialogControls(CWnd* top);

// A live control of a kind the user works with, itself visible and
// enabled (whether its parent shows yet does not matter).
PORT_API bool CanTakeFocus(const CWnd* c);

// The radio buttons of the group `c` belongs to, in order. A group runs
// from a control with WS_GROUP (or the first child) up to the next control
// with WS_GROUP; controls of other kinds inside it belong to it without
// ending it. Empty when `c` is not a radio button.
PORT_API std::vector<CWnd*> RadioGroupOf(CWnd* c);

// The tab stops of `top` in order: every control that can take the focus
// and has WS_TABSTOP, and one stop per radio group that has a WS_TABSTOP
// button: its focused button, else its checked one, else its first that can
// take the focus.
PORT_API std::vector<CWnd*> TabStops(CWnd* top);
// The stop after (or before) `from` in TabStops, wrapping; the first (last)
// stop when `from` is none of them. Null when there is no stop.
PORT_API CWnd* NextTabStop(CWnd* top, CWnd* from, bool backwards);

// The radio button the arrow keys go to from `from`: the next (previous)
// button of its group that can take the focus, wrapping. Null when there is
// none.
PORT_API CWnd* NextInRadioGroup(CWnd* from, bool backwards);
// Moves the focus that way and checks the button, as the arrow keys do.
// False when `from` is not a radio button of a group with another button.
PORT_API bool MoveInRadioGroup(CWnd* from, bool backwards);

// The id of the default button of `top`: on a wizard sheet Finish while it
// shows, else Next; on another sheet OK; on a dialog the id set with
// SetDefID, else the first push button with BS_DEFPUSHBUTTON, else IDOK.
PORT_API int DefaultButtonId(CWnd* top);
// Enter: clicks the default button of `top` when it is a push button that
// can be pressed (a hidden or disabled one does nothing); without such a
// control a dialog gets the command as if it had been clicked.
PORT_API void PressDefaultButton(CWnd* top);

// A mnemonic letter typed in `top` (Alt+letter, or a letter while the focus
// is on a control that takes no typing). The controls whose text has that
// letter are searched from the one after the focus, wrapping; a label stands
// for the control after it. When only one control has the letter, it is
// focused and, for a button, clicked (a check box toggles, a radio button is
// checked). When several have it, the focus moves to the next of them and
// nothing is clicked, so that repeated presses go round them. False when no
// control has the letter.
PORT_API bool PressMnemonic(CWnd* top, char letter);

} // namespace port::ui
