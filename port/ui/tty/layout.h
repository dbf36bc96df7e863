// Fitting a dialog into the terminal it is shown in. Templates are laid out
// in dialog units, and a cell is 4 x 8 of them; a window larger than the
// screen at that size is scaled down, columns and rows each on their own,
// as far as every control and its text stay whole. Push buttons, radio
// buttons and check boxes keep the width their text needs.
#pragma once

#include "port/ui/tty/render.h"

namespace port::ui::tty {

struct FittedDialog {
    DialogView view;  // the dialog as drawn: scaled where it had to be
    bool fits = true; // false: it cannot be shown whole on this screen
    // The smallest screen on which the dialog can be shown whole.
    int needCols = 0, needRows = 0;
};

// Scales `d` for a screen of `cols` x `rows` cells. A dialog that fits as
// laid out is returned unchanged.
FittedDialog FitDialog(const DialogView& d, int cols, int rows);

// Fits a wizard sheet: `page` (sized to the sheet's page area, the same for
// every page) above the row of `buttons`. Where the sheet fits as laid out
// it is drawn so; else the frame takes the whole width or height of the
// screen that it lacks and the page alone is fitted into what the frame
// leaves it. Either way the frame and the buttons stay in one place
// whichever page shows.
FittedDialog FitSheet(const DialogView& page, const std::vector<SheetButton>& buttons, int cols,
                      int rows);

// The same dialog with every position and size scaled by sx (across) and
// sy (down), then widened where a control's text needs it.
DialogView ScaleDialog(const DialogView& d, double sx, double sy);

// The centred notice shown in place of a dialog that cannot fit.
void RenderTooSmall(CharGrid& g, int needCols, int needRows);

} // namespace port::ui::tty
