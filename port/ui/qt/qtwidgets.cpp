/*
 * Shows the model's windows, which are CWnd objects known by their HWND, as Qt widgets, and
 * carries what the user does back to the model. SyncAll walks the tracked top windows, makes
 * missing widgets and copies text, state, placement and focus from model to widget, largely
 * writing just what differs. Input goes the other way through Act, which looks the window up again
 * by handle and runs, postpones or drops the action. RunLoop drives both: posted messages first,
 * then a sync, then events. The flags syncing_, inWait_ and actionDepth_ keep the two directions
 * from feeding each other.
 */
#include "port/ui/qt/qtwidgets.h"

#include "port/ui/navigation.h"

#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/filedlg.h"
#include "port/ui/propsheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace port::ui::qt {
namespace {

// A face whose glyphs all have one advance, on any set of fonts: the
// system's fixed font where it is one, asked for as monospaced with fixed
// pitch (so that fontconfig's matching looks for one), with the common
// monospaced families after it.
QFont FixedFace() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    f.setFixedPitch(true);
    // f.family() is read before the list replaces it, so the system's own fixed font stays the
    // first choice and the named families are fallbacks.
    f.setFamilies({f.family(), "DejaVu Sans Mono", "Noto Sans Mono", "Noto Mono", "Liberation Mono",
                   "Courier New", "monospace"});
    return f;
}

// Dynamic property that ties a widget to its model window: the handle is stored as a quintptr by
// SyncTop and SyncChildren and read back by HwndOfWidget.
const char kHwndProperty[] = "lwzHwnd";
const char kSeparatorName[] = "lwzSeparator";
// Static text shown as it is, without mnemonics.
constexpr DWORD kSsNoPrefix = 0x0080;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string TextOf(const CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return s.str();
}

bool IsControl(const CWnd* w) {
    return w && w->GetWindowRole() == WindowRole::Control;
}

bool IsFileDialog(CWnd* w) {
    return dynamic_cast<CFileDialog*>(w) != nullptr;
}

bool IsModelessDialog(CWnd* w) {
    auto* d = dynamic_cast<CDialog*>(w);
    return d && w->GetWindowRole() == WindowRole::Dialog && !d->IsModal();
}

constexpr const char* kBusyName = "lwzBusyBar";

// A window with no close box draws its own caption: window managers give a
// title bar its buttons whatever the window asks (openbox keeps close and
// minimise on any window it decorates), so such a window is shown as one
// the window manager does not decorate, of the splash type.
constexpr const char* kOwnCaption = "lwzOwnCaption";

// 0 for a null widget and for one without the property, since an invalid QVariant converts to 0.
// Code that adds this height therefore needs no special case for decorated windows or for pages.
int OwnCaptionHeight(const QWidget* w) {
    return w ? w->property(kOwnCaption).toInt() : 0;
}

// A window that shows the program at work: a modeless dialog with no system
// menu and no push button (nothing the user could do there).
bool IsBusyWindow(CWnd* w) {
    // The answer depends on the children the dialog has at this moment, so it can change when a
    // push button is added. SyncTop and SyncBusy both ask it in the same pass to decide which of
    // them sets the window's size.
    if (!IsModelessDialog(w) || (w->GetStyle() & WS_SYSMENU))
        return false;
    for (CWnd* c : w->GetChildren())
        if (IsControl(c) && c->GetControlKind() == CtlKind::PushButton)
            return false;
    return true;
}

// Scales the bitmap to fit `size` with its proportions kept, so one side may come out smaller than
// asked. An unknown id, an empty bitmap or an empty size gives a null pixmap, which clears a label
// it is set on.
QPixmap BitmapPixmap(unsigned id, QSize size) {
    const BitmapResource* b = AfxFindBitmap(id);
    if (!b || b->width <= 0 || b->height <= 0 || size.isEmpty())
        return QPixmap();
    QImage img(b->width, b->height, QImage::Format_RGB32);
    for (int y = 0; y < b->height; ++y) {
        // The image is written one scan line at a time because QImage may pad its rows. The source
        // pixels are packed, row y starting at y * width, and get full alpha in the top byte.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < b->width; ++x)
            line[x] = 0xff000000u | b->pixels[static_cast<size_t>(y) * b->width + x];
    }
    return QPixmap::fromImage(img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The letter or digit of a key with Alt (or, unless `altOnly`, without
// any modifier but Shift); 0 for any other key.
char Letter(const QKeyEvent* e, bool altOnly) {
    // Shift and the keypad flag are ignored, so Alt+Shift+F gives 'f' like Alt+F. With Ctrl+Alt
    // the remaining modifiers differ from plain Alt and the result is 0.
    Qt::KeyboardModifiers m = e->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier;
    bool alt = m == Qt::AltModifier;
    if (!alt && (altOnly || m != Qt::NoModifier))
        return 0;
    int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<char>('a' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<char>('0' + (k - Qt::Key_0));
    return 0;
}

// A dialog or sheet window.
class TopWindow : public QWidget {
public:
    TopWindow(QtBackend::Impl* impl, HWND h, QWidget* parent)
        : QWidget(parent, Qt::Dialog), impl_(impl), h_(h) {}

protected:
    // The caption height is also added to the window's size in SyncTop and to its children's
    // positions in SyncChildren, so the bar painted here covers no control.
    void paintEvent(QPaintEvent* e) override {
        QWidget::paintEvent(e);
        int caption = OwnCaptionHeight(this);
        if (caption <= 0)
            return;
        // The caption and frame the window manager does not draw.
        QPainter p(this);
        QRect bar(0, 0, width(), caption);
        p.fillRect(bar, palette().color(QPalette::Highlight));
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::HighlightedText));
        p.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, width() - 12));
        p.setPen(palette().color(QPalette::Shadow));
        p.setBrush(Qt::NoBrush);
        // One pixel less on the right and bottom, because drawRect puts a one-pixel outline just
        // outside the rectangle's width and height and it would be cut off there.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void closeEvent(QCloseEvent* e) override {
        // The model decides whether the window goes.
        e->ignore();
        // The event is ignored, so Qt does not hide the window itself. It goes when the model
        // reports it destroyed (Forget) or no longer visible (SyncTop).
        impl_->Close(h_);
    }
    // Qt hands a key to the parent widget when the focused child ignores it, so this sees what the
    // controls left over. Enter, Escape, F1 and letters become model actions and are not passed on
    // further.
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            impl_->PressFocused(h_);
            return;
        case Qt::Key_Escape:
            impl_->Close(h_);
            return;
        case Qt::Key_F1:
            impl_->Help(h_);
            return;
        default:
            // A letter no control took (Alt+letter, or a letter on a button):
            // the model's mnemonic rule.
            if (char c = Letter(e, false)) {
                impl_->Mnemonic(h_, c);
                return;
            }
            QWidget::keyPressEvent(e);
        }
    }

private:
    QtBackend::Impl* impl_;
    HWND h_;
};

// Alt+letter in one of the model's windows: the model's mnemonic rule, not
// Qt's shortcuts (which would click a button whose letter is shared) nor the
// focused edit (which would type the letter).
class MnemonicKeys : public QObject {
public:
    explicit MnemonicKeys(QtBackend::Impl* impl) : impl_(impl) {}

protected:
    // Installed on the application, so it sees the key events of every object, including windows
    // that are not QWidgets and widgets with no model window behind them. Both cases end with a
    // null `wnd` and the event goes on untouched.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
            return false;
        auto* w = qobject_cast<QWidget*>(o);
        char c = w ? Letter(static_cast<QKeyEvent*>(e), true) : 0;
        CWnd* wnd = c ? CWnd::FromHandle(HwndOfWidget(w)) : nullptr;
        if (!wnd)
            return false;
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept(); // no shortcut: the key press follows
            return true;
        }
        // The mnemonic is looked up in the whole top window, so a control or page is first
        // replaced by its top-level parent.
        WindowRole role = wnd->GetWindowRole();
        CWnd* top = role == WindowRole::Control || role == WindowRole::Page
                        ? wnd->GetTopLevelParent()
                        : wnd;
        if (top)
            impl_->Mnemonic(top->GetSafeHwnd(), c);
        // The key is swallowed even when no control in the window has that letter; otherwise it
        // would go on to the focused widget.
        return true;
    }

private:
    QtBackend::Impl* impl_;
};

// Arrow keys on a radio button move to the next one of its group and
// check it.
class RadioKeys : public QObject {
public:
    // The button is passed as parent, so the filter is deleted together with the radio button it
    // watches.
    RadioKeys(QtBackend::Impl* impl, QObject* parent) : QObject(parent), impl_(impl) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        int key = static_cast<QKeyEvent*>(e)->key();
        int dir = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                  : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                              : 0;
        if (dir == 0)
            return false;
        HWND h = HwndOfWidget(static_cast<QWidget*>(o));
        // Down and Right pass false, Up and Left pass true for moving backwards. The model moves
        // focus and check mark, and the next sync copies them to the buttons.
        impl_->Act(h, [dir](CWnd* w) { port::ui::MoveInRadioGroup(w, dir < 0); });
        // Taken even if Act drops the move, so that Qt's own arrow-key handling for buttons does
        // not run as well.
        return true;
    }

private:
    QtBackend::Impl* impl_;
};

// Draws a grid's cells; with floating cells on (the table's "floatCells"
// property), a text wider than its cell runs on over the empty cells to its
// right, up to the current cell, as the terminal draws it.
class FloatCellDelegate : public QStyledItemDelegate {
public:
    // The table is the parent and owns the delegate, so t_ stays valid as long as the delegate
    // lives.
    explicit FloatCellDelegate(QTableWidget* table) : QStyledItemDelegate(table), t_(table) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The current cell is drawn in the normal way and also stops the search to the left below,
        // so a floating text ends before it.
        if (!t_->property("floatCells").toBool() || IsCurrent(index.row(), index.column())) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        int row = index.row(), col = index.column();
        // The cell whose text is drawn here: this one, or the nearest one
        // to the left with a text when all between are empty.
        int from = col;
        // With a text in column 1, columns 2 and 3 empty and the current cell elsewhere, painting
        // column 3 steps from 2 to 1 and draws column 1's text. If nothing is found, `from` ends
        // at -1 and the text stays empty.
        if (Text(row, col).isEmpty()) {
            from = col - 1;
            while (from >= 0 && Text(row, from).isEmpty() && !IsCurrent(row, from))
                --from;
        }
        const QString text = from >= 0 && !IsCurrent(row, from) ? Text(row, from) : QString();
        const int margin = t_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t_) + 1;
        const int x = t_->columnViewportPosition(from) + margin;
        // A cell with its own text needs this path when the text is wider than the cell. An empty
        // one needs it when the text from the left ends beyond its left edge: a text starting at x
        // = 3 and 150 wide ends at 153, so it reaches a cell starting at 100 but not one starting
        // at 200.
        const bool reaches =
            !text.isEmpty() &&
            (from == col
                 ? option.fontMetrics.horizontalAdvance(text) + 2 * margin > option.rect.width()
                 : x + option.fontMetrics.horizontalAdvance(text) > option.rect.left());
        if (!reaches) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // The cell without its text, then the text unclipped by the cell's
        // width; over a cell it runs on to, the grid line before it too.
        QStyleOptionViewItem opt = option;
        // initStyleOption fills the copy with the cell's text and state; clearing the text
        // afterwards leaves just the background and decoration to be drawn.
        initStyleOption(&opt, index);
        opt.text.clear();
        t_->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, t_);
        p->save();
        QRect clip = option.rect;
        if (from != col) {
            if (t_->showGrid())
                clip.setLeft(clip.left() - 1);
            p->fillRect(clip, option.palette.brush(QPalette::Base));
        }
        // Each cell paints its own slice of the long text: the text is placed at the same x in all
        // of them, and the clip lets through the part over this cell. Together the slices read as
        // one line.
        p->setClipRect(clip);
        p->setPen(option.palette.color(QPalette::Text));
        p->setFont(option.font);
        QRect line(x, option.rect.top(), option.fontMetrics.horizontalAdvance(text) + 1,
                   option.rect.height());
        p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p->restore();
    }

    // A cell whose text does not fit its column shows the whole text as
    // its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && index.isValid()) {
            QString text = Text(index.row(), index.column());
            const int margin =
                t_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t_) + 1;
            if (!text.isEmpty() &&
                option.fontMetrics.horizontalAdvance(text) + 2 * margin > option.rect.width()) {
                QToolTip::showText(event->globalPos(), text, view);
                return true;
            }
            // A tip left from another cell is removed when this cell's text is empty or fits. The
            // event still counts as handled, so the base class shows no tip of its own.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    // The table has no item for a cell that was not filled yet; such a cell counts as empty, so
    // texts float over it.
    QString Text(int row, int col) const {
        QTableWidgetItem* item = t_->item(row, col);
        return item ? item->text() : QString();
    }
    bool IsCurrent(int row, int col) const {
        return t_->currentRow() == row && t_->currentColumn() == col;
    }
    QTableWidget* t_;
};

} // namespace

// Looks just at environment variables and the file system, so it can be called before a
// QApplication exists. True means that starting Qt is worth trying, not that the connection will
// succeed.
bool DisplayAvailable() {
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // A platform other than xcb named in the environment, such as offscreen, does not depend on
    // DISPLAY.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return !platform.isEmpty() || std::getenv("WAYLAND_DISPLAY") != nullptr;
    std::string d = display;
    // "unix:0" names a local display just as ":0" does; dropping the first four characters leaves
    // ":0".
    if (d.rfind("unix:", 0) == 0)
        d = d.substr(4);
    if (d.empty() || d[0] != ':')
        return true; // a display over the network: Qt finds out
    // The digits between the colon and the screen number: ":10.0" has its dot at index 3, so two
    // characters are taken and the result is "10". Without a dot the rest of the string is used.
    std::string number =
        d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
    struct stat st;
    // A local X server has its socket under this name. The test shows that the socket file exists,
    // not that a server answers on it.
    return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

// Climbs from any widget to the nearest one that carries a handle, so the viewport of a list or
// the line edit inside a combo box leads to its control. Null if none is found.
HWND HwndOfWidget(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid())
            return reinterpret_cast<HWND>(v.value<quintptr>());
        // The climb ends at a window. A help or text window owned by a model window would
        // otherwise be taken for its owner, and keys typed there would act on the owner.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Needs an existing QApplication, since the font for the dialog units, the focus signal and the
// event filter all come from it.
QtBackend::Impl::Impl() : units(DialogUnitsOf(QApplication::font())) {
    focusConnection_ = QObject::connect(qApp, &QApplication::focusChanged,
                                        [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    mnemonicKeys_ = new MnemonicKeys(this);
    qApp->installEventFilter(mnemonicKeys_);
}

// The order matters: first the callbacks into this object are cut, then the widgets go, as
// deleting them can move the focus and send events.
QtBackend::Impl::~Impl() {
    QObject::disconnect(focusConnection_);
    delete mnemonicKeys_.data();
    FlushGraveyard();
    // A help window with a parent is deleted by that parent; one without has no other owner.
    if (help && !help->parentWidget())
        delete help.data();
    // Just the windows are deleted here, as their child widgets go with them. A window owned by
    // one deleted earlier in the loop has a null pointer by then and is skipped.
    for (auto& [h, v] : views_)
        if (v.widget && v.widget->isWindow())
            delete v.widget.data();
    // Each restoreOverrideCursor takes one cursor off Qt's stack, so it is called once for each
    // wait still open.
    while (waitCount-- > 0)
        QApplication::restoreOverrideCursor();
}

// Looks up without creating. Null means that the handle has no view yet or that its widget has
// been deleted in the meantime.
QWidget* QtBackend::Impl::Find(HWND h) const {
    auto it = views_.find(h);
    return it == views_.end() ? nullptr : it->second.widget.data();
}

// Adds at the end and ignores duplicates, so the list stays in the order the windows were first
// seen. InputWindow relies on this when it searches from the back for the newest.
void QtBackend::Impl::Track(HWND top) {
    if (top && std::find(tops_.begin(), tops_.end(), top) == tops_.end())
        tops_.push_back(top);
    dirty = true;
}

// Called with each change of a model window. Most changes just set `dirty` and are shown by the
// next sync; creation of a top window and destruction are handled at once.
void QtBackend::Impl::Changed(CWnd& wnd, WindowChange change) {
    HWND h = wnd.GetSafeHwnd();
    WindowRole role = wnd.GetWindowRole();
    // The model's file dialog is drawn by Qt's file dialog alone
    // (RunFileDialog): its own layout gets no window.
    if (change == WindowChange::Created &&
        (role == WindowRole::Dialog || role == WindowRole::Sheet) && !IsFileDialog(&wnd))
        Track(h);
    // Returns before anything below looks at the window again: a destroyed window must get no new
    // view and no sync.
    if (change == WindowChange::Destroyed) {
        Forget(h);
        return;
    }
    dirty = true;
    // A modeless window (the progress window) shows each change at once:
    // the code that changes it keeps the loop from running.
    CWnd* top =
        role == WindowRole::Control || role == WindowRole::Page ? wnd.GetTopLevelParent() : &wnd;
    if (top && !syncing_ && IsModelessDialog(top) &&
        std::find(tops_.begin(), tops_.end(), top->GetSafeHwnd()) != tops_.end()) {
        SyncAll();
        Flush();
    }
}

// Removes all that is remembered of a window, while its widget lives on in the graveyard until
// FlushGraveyard. It works for controls and pages as well as for top windows.
void QtBackend::Impl::Forget(HWND h) {
    tops_.erase(std::remove(tops_.begin(), tops_.end(), h), tops_.end());
    if (appliedFocus_ == h)
        appliedFocus_ = nullptr;
    auto it = views_.find(h);
    if (it == views_.end())
        return;
    // Copied out first, because erasing the entry destroys the view that holds the pointer.
    QPointer<QWidget> w = it->second.widget;
    views_.erase(it);
    if (!w)
        return;
    // The child widgets will die with this one, so their entries go too. isAncestorOf stays within
    // one window, so a separate window owned by this one keeps its view. A later Destroyed for a
    // child then finds nothing to do.
    for (auto i = views_.begin(); i != views_.end();) {
        QWidget* o = i->second.widget.data();
        if (o && w->isAncestorOf(o)) {
            if (appliedFocus_ == i->first)
                appliedFocus_ = nullptr;
            i = views_.erase(i);
        } else {
            ++i;
        }
    }
    // Deleted later: a signal of one of its widgets may be running.
    w->hide();
    graveyard_.push_back(w);
}

// Deletes the widgets Forget put aside. RunLoop calls it when no action is running, so that no
// signal handler further up the stack still uses one of them.
void QtBackend::Impl::FlushGraveyard() {
    std::vector<QPointer<QWidget>> keep;
    for (QPointer<QWidget>& w : graveyard_) {
        // The pointer is null if the widget already went with its parent, perhaps one deleted
        // earlier in this loop.
        if (!w)
            continue;
        // A box or chooser of ours still shown over it goes first.
        bool owns = false;
        // Climbs from each of our open modal windows through its parents. ShowText keeps its
        // dialog on the stack, and deleting the parent would make Qt delete that dialog too. Such
        // a widget stays for a later call.
        for (QWidget* m : ownModals)
            for (QWidget* p = m->parentWidget(); p && !owns; p = p->parentWidget())
                owns = p == w;
        if (owns)
            keep.push_back(w);
        else
            delete w.data();
    }
    graveyard_ = std::move(keep);
}

// Brings all tracked windows in line with the model. The syncing_ flag stops a nested call and
// also tells the signal handlers that a change comes from here and not from the user.
void QtBackend::Impl::SyncAll() {
    if (syncing_)
        return;
    syncing_ = true;
    tops_.erase(std::remove_if(tops_.begin(), tops_.end(),
                               [](HWND h) { return CWnd::FromHandle(h) == nullptr; }),
                tops_.end());
    // A copy, because a window created while one is being synced is added to tops_ through Track
    // and would upset the iteration.
    std::vector<HWND> tops = tops_;
    for (HWND h : tops)
        SyncTop(h);
    // The file dialog is shown while its model is (the project-open dialog
    // hides itself while its wizard runs).
    if (fileDialog) {
        CWnd* model = CWnd::FromHandle(fileDialogModel);
        bool shown = model && model->IsWindowVisible();
        if (fileDialog->isVisible() != shown)
            fileDialog->setVisible(shown);
    }
    // After the windows, because SyncFocus passes over a widget that is missing or not visible
    // yet.
    SyncFocus();
    syncing_ = false;
    dirty = false;
}

// Puts the present state on the screen without returning to the loop, for model code that runs for
// long.
void QtBackend::Impl::Flush() {
    bool any = false;
    for (HWND h : tops_)
        if (QWidget* w = Find(h); w && w->isVisible()) {
            w->repaint();
            any = true;
        }
    // Lets paint and window system events through but leaves clicks and keys queued for a later
    // processEvents, so the user cannot act in the middle of the model's work.
    if (any)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Creates the window for a model top window if it has none, then updates it. The children are
// synced before the window is shown, so it appears with its contents in place. Null if the handle
// is no longer known.
QWidget* QtBackend::Impl::SyncTop(HWND h) {
    CWnd* w = CWnd::FromHandle(h);
    if (!w)
        return nullptr;
    View& v = views_[h];
    bool sheet = w->GetWindowRole() == WindowRole::Sheet;
    if (!v.widget) {
        // Owned by the window that took input when it was made, so that it
        // stays in front of it.
        QWidget* parent = nullptr;
        if (CWnd* modal = port::ui::TopModalWindow(); modal && modal != w)
            parent = WindowOf(modal);
        if (!parent && w->GetOwner())
            parent = WindowOf(w->GetOwner());
        auto* tw = new TopWindow(this, h, parent);
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::MSWindowsFixedSizeDialogHint;
        // A close button goes to sheets, to windows with a system menu and to dialogs that are not
        // modeless. What is left, a modeless dialog without system menu, draws its own caption.
        if (sheet || (w->GetStyle() & WS_SYSMENU) || !IsModelessDialog(w)) {
            flags |= Qt::WindowCloseButtonHint;
        } else {
            flags = Qt::SplashScreen | Qt::FramelessWindowHint;
            QFont f = tw->font();
            f.setBold(true);
            // The bold font's height plus 8 pixels: a height of 16 gives a bar of 24. paintEvent
            // draws the title in the same bold font.
            tw->setProperty(kOwnCaption, QFontMetrics(f).height() + 8);
        }
        tw->setWindowFlags(flags);
        tw->setProperty(kHwndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(h)));
        // Set before the window is first shown, since Qt applies a change of modality when a
        // window is shown and not while it is visible.
        if (!IsModelessDialog(w))
            tw->setWindowModality(Qt::ApplicationModal);
        CRect r = w->GetPlacement();
        // The position is taken from the model just once, so a window the user has dragged is not
        // pulled back by later syncs. The size below is compared on each pass.
        tw->move(units.X(r.left), units.Y(r.top));
        v.widget = tw;
        v.role = w->GetWindowRole();
    }
    QWidget* tw = v.widget;
    CRect r = w->GetPlacement();
    QSize size(units.X(r.Width()), units.Y(r.Height()) + OwnCaptionHeight(tw));
    if (tw->size() != size && !IsBusyWindow(w)) // SyncBusy sizes a busy window
        tw->setFixedSize(size);

    QString title = Q(TextOf(w));
    auto* ps = sheet ? static_cast<CPropertySheet*>(w) : nullptr;
    // In a wizard the active page's caption replaces the sheet's title; an empty caption leaves
    // the sheet's own title.
    if (ps && ps->IsWizard())
        if (CPropertyPage* page = ps->GetActivePage(); page && page->GetSafeHwnd()) {
            CString caption = page->GetCaption();
            if (!caption.IsEmpty())
                title = Q(caption.str());
        }
    if (tw->windowTitle() != title)
        tw->setWindowTitle(title);

    bool visible = w->IsWindowVisible() != FALSE;
    // Must come before the default button, the tab order and SyncBusy, all of which look for the
    // children's widgets.
    SyncChildren(w, tw, visible);
    SyncBusy(w, tw);

    // The default button: Finish or Next in a wizard, else the dialog's.
    int defId = port::ui::DefaultButtonId(w);
    for (CWnd* c : w->GetChildren())
        if (IsControl(c) && c->GetControlKind() == CtlKind::PushButton)
            if (auto* b = dynamic_cast<QPushButton*>(Find(c->GetSafeHwnd())))
                b->setDefault(c->GetDlgCtrlID() == defId);

    if (ps && ps->IsWizard()) {
        // An etched line between the page and the buttons.
        auto* line = tw->findChild<QFrame*>(kSeparatorName, Qt::FindDirectChildrenOnly);
        if (!line) {
            line = new QFrame(tw);
            line->setObjectName(kSeparatorName);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
        }
        // The line lies five dialog units above the Next button, across the full width. Without
        // that button it is not placed.
        if (CWnd* next = w->GetDlgItem(ID_WIZNEXT)) {
            int y = units.Y(next->GetPlacement().top - 5);
            line->setGeometry(0, y, tw->width(), 2);
            line->show();
        }
    }
    SyncTabOrder(w);
    // Raising and activating happen when the window turns visible and not on each sync, so a
    // window the user has put behind another stays there.
    if (visible != tw->isVisible()) {
        tw->setVisible(visible);
        if (visible) {
            tw->raise();
            tw->activateWindow();
        }
    }
    return tw;
}

// A busy window gets a progress bar in busy mode under its text, and is
// kept within the screen it is on.
void QtBackend::Impl::SyncBusy(CWnd* w, QWidget* tw) {
    // Runs after SyncChildren, which sets the children back to the model's rectangles on each
    // pass; the narrowing below has to be done again each time.
    if (!IsBusyWindow(w))
        return;
    auto* bar = tw->findChild<QProgressBar*>(kBusyName, Qt::FindDirectChildrenOnly);
    CRect r = w->GetPlacement();
    int width = units.X(r.Width()), height = units.Y(r.Height()) + OwnCaptionHeight(tw);
    QScreen* screen = tw->screen() ? tw->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Room for the frame the window system draws around it.
        int room = screen->availableGeometry().width() - 16;
        // On a screen 800 pixels wide there is room for 784, so a window laid out at 900 becomes
        // 784. The lower bound of 100 dialog units wins if the screen offers less.
        width = std::max(std::min(width, room), units.X(100));
    }
    int margin = units.X(7), barHeight = units.Y(10);
    if (!bar) {
        bar = new QProgressBar(tw);
        bar->setObjectName(kBusyName);
        bar->setRange(0, 0); // busy: no steps to count
        bar->setTextVisible(false);
    }
    // The bar starts where the model's layout ends, and the window grows by the bar's height and a
    // margin of seven dialog units below it.
    bar->setGeometry(margin, height, width - 2 * margin, barHeight);
    bar->show();
    QSize size(width, height + barHeight + units.Y(7));
    if (tw->size() != size)
        tw->setFixedSize(size);
    // Texts narrower than the window as laid out keep within it.
    for (QWidget* c : tw->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c != bar && c->geometry().right() >= width)
            c->setGeometry(c->x(), c->y(), std::max(0, width - c->x()), c->height());
    if (screen) {
        QRect avail = screen->availableGeometry();
        QPoint at = tw->pos();
        // std::clamp needs its lower bound not to exceed the upper one; the inner max ensures that
        // when the window is wider than the screen, which then keeps it at the left edge.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width)));
        if (at != tw->pos())
            tw->move(at);
    }
}

// Creates and updates the widgets of a window's or page's direct children and calls itself for
// pages, so a sheet's page controls become children of the page's widget.
void QtBackend::Impl::SyncChildren(CWnd* parent, QWidget* container, bool topVisible) {
    for (CWnd* c : parent->GetChildren()) {
        HWND ch = c->GetSafeHwnd();
        WindowRole role = c->GetWindowRole();
        // Other roles, such as a dialog owned by this window, have a top window of their own and
        // are left to SyncTop.
        if (role != WindowRole::Page && role != WindowRole::Control)
            continue;
        View& v = views_[ch];
        if (!v.widget) {
            v.role = role;
            v.kind = c->GetControlKind();
            v.widget =
                role == WindowRole::Page ? new QWidget(container) : MakeControl(c, container);
            v.widget->setProperty(kHwndProperty,
                                  QVariant::fromValue(reinterpret_cast<quintptr>(ch)));
        }
        QWidget* w = v.widget;
        CRect r = c->GetPlacement();
        // The size is the difference of the converted edges, not a converted width. Two controls
        // sharing an edge in the model then get the same pixel for it, whatever the rounding.
        QRect g(units.X(r.left), units.Y(r.top), units.X(r.right) - units.X(r.left),
                units.Y(r.bottom) - units.Y(r.top));
        g.translate(0, OwnCaptionHeight(container));
        // A combo box's rectangle includes its dropped-down list.
        if (v.kind == CtlKind::ComboBox && role == WindowRole::Control)
            g.setHeight(std::min(g.height(), w->sizeHint().height()));
        // setGeometry runs before the control's contents are synced, because a picture is scaled
        // to the size its label has by then.
        if (w->geometry() != g)
            w->setGeometry(g);
        if (role == WindowRole::Page)
            SyncChildren(c, w, topVisible);
        else
            SyncControl(c, w, topVisible);
        bool enabled = c->IsWindowEnabled() != FALSE;
        // Asked relative to the container: under a disabled container isEnabled() would be false
        // for each child and say nothing of the child's own setting.
        if (w->isEnabledTo(container) != enabled)
            w->setEnabled(enabled);
        // While the top window is hidden the children's visibility is left as it was. isVisibleTo
        // answers as if the container were shown, so this also works before the window's first
        // show.
        if (topVisible) {
            bool shown = c->IsWindowVisible() != FALSE;
            if (w->isVisibleTo(container) != shown)
                w->setVisible(shown);
        }
    }
    // Last, because a label's buddy may be a control that comes after it and needs a widget first.
    SyncGroups(parent);
}

// Makes the widget and connects its signals. The handlers keep the handle and not the CWnd
// pointer, since an action may run later, when the window is gone; Act looks it up again. Contents
// are filled in by SyncControl.
QWidget* QtBackend::Impl::MakeControl(CWnd* c, QWidget* container) {
    HWND h = c->GetSafeHwnd();
    DWORD style = c->GetStyle();
    // Without WS_TABSTOP a control can still take the focus by a click, but Tab passes over it.
    // Statics, pictures and group boxes return early and keep Qt's own policy.
    Qt::FocusPolicy policy = (style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    QWidget* made = nullptr;
    switch (c->GetControlKind()) {
    case CtlKind::Static: {
        auto* l = new QLabel(container);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        // The low two style bits hold the horizontal alignment; any value other than centre or
        // right is treated as left.
        Qt::Alignment a = (style & 0x3) == SS_CENTER  ? Qt::AlignHCenter
                          : (style & 0x3) == SS_RIGHT ? Qt::AlignRight
                                                      : Qt::AlignLeft;
        a |= (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        l->setAlignment(a);
        return l;
    }
    case CtlKind::Picture: {
        auto* l = new QLabel(container);
        l->setAlignment(Qt::AlignCenter);
        if (style & SS_SUNKEN)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return l;
    }
    case CtlKind::GroupBox: {
        auto* g = new QGroupBox(container);
        // Puts the frame behind the widgets already made in this container, so it does not cover
        // controls listed before it. Later ones are stacked above it anyway.
        g->lower();
        return g;
    }
    case CtlKind::Edit:
        if (style & ES_MULTILINE) {
            auto* e = new QPlainTextEdit(container);
            e->setLineWrapMode((style & WS_HSCROLL) ? QPlainTextEdit::NoWrap
                                                    : QPlainTextEdit::WidgetWidth);
            // Tab leaves the box for the next control instead of typing a tab character.
            e->setTabChangesFocus(true);
            // textChanged also fires when the program sets the text, hence the test of syncing_.
            // The textEdited signal of QLineEdit below fires for the user's typing alone and needs
            // no such test.
            QObject::connect(e, &QPlainTextEdit::textChanged, [this, h, e] {
                if (syncing_ || e->isReadOnly())
                    return;
                std::string text = e->toPlainText().toStdString();
                Act(h, [text](CWnd* w) { w->SetWindowText(text.c_str()); });
            });
            made = e;
        } else {
            auto* e = new QLineEdit(container);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            QObject::connect(e, &QLineEdit::textEdited, [this, h](const QString& t) {
                std::string text = t.toStdString();
                Act(h, [text](CWnd* w) { w->SetWindowText(text.c_str()); });
            });
            made = e;
        }
        break;
    case CtlKind::PushButton: {
        auto* b = new QPushButton(container);
        // The default button is chosen by the model and marked in SyncTop; with auto-default on,
        // Qt could move the mark along with the focus.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked,
                         [this, h] { Act(h, [](CWnd* w) { static_cast<CButton*>(w)->Click(); }); });
        made = b;
        break;
    }
    case CtlKind::RadioButton: {
        auto* b = new QRadioButton(container);
        // Qt's exclusivity works on all radio buttons with the same parent and would join separate
        // groups into one. The model clears the others of the group, and SyncControl copies the
        // result.
        b->setAutoExclusive(false);
        b->installEventFilter(new RadioKeys(this, b));
        QObject::connect(b, &QRadioButton::clicked, [this, h] {
            Act(h, [](CWnd* w) {
                w->SetFocus();
                static_cast<CButton*>(w)->Click();
            });
        });
        made = b;
        break;
    }
    case CtlKind::CheckBox: {
        auto* b = new QCheckBox(container);
        QObject::connect(b, &QCheckBox::clicked, [this, h] {
            Act(h, [](CWnd* w) {
                w->SetFocus();
                static_cast<CButton*>(w)->Click();
            });
        });
        made = b;
        break;
    }
    case CtlKind::ListBox: {
        auto* l = new QListWidget(container);
        l->setSelectionMode((style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                            : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                        : QAbstractItemView::SingleSelection);
        l->setUniformItemSizes(true);
        // The selection is copied by value before Act, because the action may be postponed and the
        // list widget may have changed or gone by then.
        QObject::connect(l, &QListWidget::itemSelectionChanged, [this, h, l] {
            if (syncing_)
                return;
            std::vector<bool> sel(static_cast<size_t>(l->count()));
            for (int i = 0; i < l->count(); ++i)
                sel[static_cast<size_t>(i)] = l->item(i)->isSelected();
            int current = l->currentRow();
            Act(h, [sel, current](CWnd* w) {
                auto* lb = static_cast<CListBox*>(w);
                if (lb->IsMultipleSelection()) {
                    // Bounded by both counts, as the model's list may have grown or shrunk since
                    // the copy was made. SetSel is called just for items whose state differs.
                    for (int i = 0; i < lb->GetCount() && i < static_cast<int>(sel.size()); ++i)
                        if ((lb->GetSel(i) > 0) != sel[static_cast<size_t>(i)])
                            lb->SetSel(i, sel[static_cast<size_t>(i)] ? TRUE : FALSE);
                    if (current >= 0)
                        lb->SetCaretIndex(current);
                } else {
                    // In a single-selection list the copy has at most one true entry: {false,
                    // false, true} picks 2. With none selected -1 is passed on.
                    int pick = -1;
                    for (size_t i = 0; i < sel.size(); ++i)
                        if (sel[i])
                            pick = static_cast<int>(i);
                    lb->SetCurSel(pick);
                }
                if (lb->GetStyle() & LBS_NOTIFY)
                    port::ui::NotifyParent(*lb, LBN_SELCHANGE);
            });
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, [this, h](QListWidgetItem*) {
            Act(h, [](CWnd* w) {
                if (w->GetStyle() & LBS_NOTIFY)
                    port::ui::NotifyParent(*w, LBN_DBLCLK);
            });
        });
        made = l;
        break;
    }
    case CtlKind::ComboBox: {
        auto* cb = new QComboBox(container);
        // The list style is tested on the low two bits as a whole; a combo box of any other type
        // gets an edit field.
        bool editable = (style & 0x3) != CBS_DROPDOWNLIST;
        cb->setEditable(editable);
        // `activated` fires when the user picks an entry, also the one already shown, and not when
        // SyncControl calls setCurrentIndex.
        QObject::connect(cb, &QComboBox::activated, [this, h](int index) {
            Act(h, [index](CWnd* w) {
                static_cast<CComboBox*>(w)->SetCurSel(index);
                port::ui::NotifyParent(*w, CBN_SELCHANGE);
            });
        });
        if (editable)
            QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, [this, h](const QString& t) {
                std::string text = t.toStdString();
                Act(h, [text](CWnd* w) {
                    w->SetWindowText(text.c_str());
                    port::ui::NotifyParent(*w, CBN_EDITCHANGE);
                });
            });
        made = cb;
        break;
    }
    case CtlKind::Grid: {
        auto* t = new QTableWidget(container);
        // setItemDelegate does not take ownership; the table owns the delegate because it is
        // passed as its parent.
        t->setItemDelegate(new FloatCellDelegate(t));
        // What a floating text covers changes with the current cell.
        QObject::connect(t, &QTableWidget::currentCellChanged, [t] { t->viewport()->update(); });
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // Typing, F2, a double click or a click on the current cell edit it.
        t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
        // Tab goes to the next control of the dialog instead of the next cell.
        t->setTabKeyNavigation(false);
        t->verticalHeader()->setDefaultSectionSize(units.Y(10));
        // The user sizes the columns; they start as wide as their headers
        // and what is in them need (see SyncControl) and the last one takes
        // what the control has left.
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        t->horizontalHeader()->setStretchLastSection(true);
        t->horizontalHeader()->setMinimumSectionSize(units.X(10));
        // The signal comes from the header, so the blocker on the table in SyncControl does not
        // silence it, and it fires for sizes set by the program too. The lwzSizing property tells
        // the two apart. The mark is kept per column, as lwzUserSized2 for column index 2.
        QObject::connect(
            t->horizontalHeader(), &QHeaderView::sectionResized, [t](int col, int, int) {
                // Sized by the user: SyncControl leaves it so.
                if (!t->property("lwzSizing").toBool())
                    t->setProperty(("lwzUserSized" + std::to_string(col)).c_str(), true);
            });
        // Enter ends the typing; the grid says which cell is current then.
        QObject::connect(t->itemDelegate(), &QAbstractItemDelegate::closeEditor,
                         [h, t](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                             // Qt's delegate sends this hint when Enter ends the editing; Tab,
                             // Escape and loss of focus come with other hints and leave the
                             // current cell to Qt.
                             if (hint != QAbstractItemDelegate::SubmitModelCache)
                                 return;
                             auto* g = dynamic_cast<CGridCtrl*>(CWnd::FromHandle(h));
                             if (!g || t->currentRow() < 0 || t->currentColumn() < 0)
                                 return;
                             int row = 0, col = 0;
                             // The model counts cells from 1 and the table from 0, so 1 is added
                             // on the way in and taken off on the way out. A target still at 0
                             // means that the current cell stays.
                             g->EnterMoveTarget(t->currentRow() + 1, t->currentColumn() + 1, &row,
                                                &col);
                             if (row >= 1 && col >= 1)
                                 t->setCurrentCell(row - 1, col - 1);
                         });
        // itemChanged also fires when SyncControl fills the cells; without the test each sync
        // would write the texts back as the user's input.
        QObject::connect(t, &QTableWidget::itemChanged, [this, h](QTableWidgetItem* item) {
            if (syncing_)
                return;
            int row = item->row() + 1, col = item->column() + 1;
            std::string text = item->text().toStdString();
            Act(h, [row, col, text](CWnd* w) {
                static_cast<CGridCtrl*>(w)->UserSetCell(row, col, text.c_str());
            });
        });
        made = t;
        break;
    }
    }
    if (made)
        made->setFocusPolicy(policy);
    return made;
}

// Copies one control's state from model to widget. Values are compared before they are set, as
// setting the same text again would move the cursor, drop a selection or cost a repaint on each
// pass.
void QtBackend::Impl::SyncControl(CWnd* c, QWidget* w, bool) {
    // Keeps the widget's own signals quiet until the function returns, so that changes made here
    // do not come back as actions of the user.
    QSignalBlocker block(w);
    DWORD style = c->GetStyle();
    switch (c->GetControlKind()) {
    case CtlKind::Static:
        break; // the text goes with the mnemonic (SyncGroups)
    case CtlKind::Picture: {
        auto* l = static_cast<QLabel*>(w);
        unsigned id = static_cast<CStatic*>(c)->GetBitmapID();
        QVariant shown = l->property("lwzBitmap");
        QSize inner = l->contentsRect().size();
        // The id and the label's inner size are remembered on the label, so the bitmap is scaled
        // again just when one of them changes.
        if (!shown.isValid() || shown.toUInt() != id || l->property("lwzBitmapSize") != inner) {
            l->setPixmap(BitmapPixmap(id, inner));
            l->setProperty("lwzBitmap", id);
            l->setProperty("lwzBitmapSize", inner);
        }
        break;
    }
    case CtlKind::GroupBox: {
        QString t = Q(TextOf(c));
        if (static_cast<QGroupBox*>(w)->title() != t)
            static_cast<QGroupBox*>(w)->setTitle(t);
        break;
    }
    case CtlKind::Edit:
        if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) {
            // The widget's text has plain newlines. Compared with the model's CR LF it would
            // differ on each sync, and setPlainText would throw the cursor back to the start while
            // the user types.
            QString t = Q(TextOf(c)).replace("\r\n", "\n");
            if (e->toPlainText() != t)
                e->setPlainText(t);
            e->setReadOnly((style & ES_READONLY) != 0);
        } else if (auto* le = dynamic_cast<QLineEdit*>(w)) {
            QString t = Q(TextOf(c));
            if (le->text() != t)
                le->setText(t);
            le->setReadOnly((style & ES_READONLY) != 0);
            UINT limit = static_cast<CEdit*>(c)->GetLimitText();
            // A limit of 0 counts as none and, like one above 32767, becomes 32767, which is
            // QLineEdit's own default; a limit of 20 stays 20.
            int max = limit == 0 || limit > 32767 ? 32767 : static_cast<int>(limit);
            if (le->maxLength() != max)
                le->setMaxLength(max);
        }
        break;
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox: {
        auto* b = static_cast<QAbstractButton*>(w);
        QString t = Q(TextOf(c));
        if (b->text() != t)
            b->setText(t);
        if (c->GetControlKind() != CtlKind::PushButton) {
            b->setCheckable(true);
            bool checked = static_cast<CButton*>(c)->GetCheck() == BST_CHECKED;
            if (b->isChecked() != checked)
                b->setChecked(checked);
        }
        break;
    }
    case CtlKind::ListBox: {
        auto* l = static_cast<QListWidget*>(w);
        auto* lb = static_cast<CListBox*>(c);
        int n = std::max(0, lb->GetCount());
        // The list is rebuilt just when the count or a text differs, because clear() loses the
        // scroll position along with the items.
        bool same = l->count() == n;
        for (int i = 0; same && i < n; ++i) {
            CString t;
            lb->GetText(i, t);
            same = l->item(i)->text() == Q(t.str());
        }
        if (!same) {
            l->clear();
            for (int i = 0; i < n; ++i) {
                CString t;
                lb->GetText(i, t);
                l->addItem(Q(t.str()));
            }
        }
        bool multi = lb->IsMultipleSelection();
        int current = multi ? lb->GetCaretIndex() : lb->GetCurSel();
        // NoUpdate moves the current row without selecting it. The selection is set item by item
        // below, so in a multiple-selection list the caret may rest on an unselected item.
        if (current >= 0 && current < n && l->currentRow() != current)
            l->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        for (int i = 0; i < n; ++i) {
            bool sel = multi ? lb->GetSel(i) > 0 : lb->GetCurSel() == i;
            if (l->item(i)->isSelected() != sel)
                l->item(i)->setSelected(sel);
        }
        break;
    }
    case CtlKind::ComboBox: {
        auto* cb = static_cast<QComboBox*>(w);
        auto* m = static_cast<CComboBox*>(c);
        int n = std::max(0, m->GetCount());
        bool same = cb->count() == n;
        for (int i = 0; same && i < n; ++i) {
            CString t;
            m->GetLBText(i, t);
            same = cb->itemText(i) == Q(t.str());
        }
        if (!same) {
            cb->clear();
            for (int i = 0; i < n; ++i) {
                CString t;
                m->GetLBText(i, t);
                cb->addItem(Q(t.str()));
            }
        }
        // After the list is filled, since Qt makes the first item added to an empty combo box
        // current by itself. An index of -1 from the model clears the choice.
        if (cb->currentIndex() != m->GetCurSel())
            cb->setCurrentIndex(m->GetCurSel());
        // After the index, because setCurrentIndex writes the entry's text into the edit field and
        // would replace what the user typed.
        if (cb->isEditable()) {
            QString t = Q(TextOf(c));
            if (cb->currentText() != t)
                cb->setEditText(t);
        }
        break;
    }
    case CtlKind::Grid: {
        auto* t = static_cast<QTableWidget*>(w);
        auto* g = static_cast<CGridCtrl*>(c);
        int rows = std::max(0, g->GetRowCount()), cols = std::max(0, g->GetColCount());
        if (t->property("floatCells").toBool() != (g->GetFloatCells() != FALSE)) {
            t->setProperty("floatCells", g->GetFloatCells() != FALSE);
            t->viewport()->update();
        }
        if (t->rowCount() != rows)
            t->setRowCount(rows);
        if (t->columnCount() != cols)
            t->setColumnCount(cols);
        int curRow = 0, curCol = 0;
        // The request is a number that is compared with the one last carried out. As long as it is
        // unchanged the current cell belongs to the user, and a sync does not move it back.
        unsigned request = g->GetCurrentCellRequest(&curRow, &curCol);
        if (t->property("cellRequest").toUInt() != request) {
            // The program moved the current cell.
            t->setProperty("cellRequest", request);
            // The target is checked against the sizes set just above. One outside the grid is
            // dropped and not tried again, since the request already counts as done.
            if (curRow >= 1 && curRow <= rows && curCol >= 1 && curCol <= cols)
                t->setCurrentCell(curRow - 1, curCol - 1);
        }
        // Row 0 of the model holds the column headers and column 0 the row headers; the cells
        // themselves start at (1, 1), which is the table's (0, 0).
        QStringList colHeaders, rowHeaders;
        for (int col = 1; col <= cols; ++col)
            colHeaders << Q(g->GetHeaderText(0, col).str());
        for (int row = 1; row <= rows; ++row)
            rowHeaders << Q(g->GetHeaderText(row, 0).str());
        for (int col = 0; col < cols; ++col) {
            QTableWidgetItem* hi = t->horizontalHeaderItem(col);
            if (!hi || hi->text() != colHeaders[col])
                t->setHorizontalHeaderItem(col, new QTableWidgetItem(colHeaders[col]));
        }
        for (int row = 0; row < rows; ++row) {
            QTableWidgetItem* hi = t->verticalHeaderItem(row);
            if (!hi || hi->text() != rowHeaders[row])
                t->setVerticalHeaderItem(row, new QTableWidgetItem(rowHeaders[row]));
            for (int col = 0; col < cols; ++col) {
                QString text = Q(g->GetCellText(row + 1, col + 1).str());
                QTableWidgetItem* item = t->item(row, col);
                // A cell gets its item on the first sync, and the table owns it from then on.
                // Later syncs change the text in place.
                if (!item)
                    t->setItem(row, col, new QTableWidgetItem(text));
                else if (item->text() != text)
                    item->setText(text);
            }
        }
        // The columns start as wide as their headers and their texts need
        // (a text of up to 24 characters; a longer one floats or shows in
        // its tooltip), the table scrolling sideways where they are wider
        // than the control. A column the user sized stays so; the last one
        // stretches.
        t->setProperty("lwzSizing", true);
        QFontMetrics fm(t->font()), hfm(t->horizontalHeader()->font());
        // With a style margin of 2 and an average character width of 8 this is 2 * 3 + 8 = 14, and
        // the cap below is 24 * 8 + 14 = 206 pixels.
        const int pad =
            2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1) +
            fm.averageCharWidth();
        const int most = 24 * fm.averageCharWidth() + pad;
        for (int col = 0; col + 1 < cols; ++col) {
            if (t->property(("lwzUserSized" + std::to_string(col)).c_str()).toBool())
                continue;
            // The header is never cut: one 60 pixels wide asks for 60 + 16 = 76. Then with the
            // same font a text of 100 raises that to 114, and one of 300 to no more than 206.
            int want = hfm.horizontalAdvance(colHeaders[col]) + 2 * fm.averageCharWidth();
            for (int row = 0; row < rows; ++row)
                if (QTableWidgetItem* item = t->item(row, col))
                    want = std::max(want, std::min(most, fm.horizontalAdvance(item->text()) + pad));
            if (t->columnWidth(col) != want)
                t->setColumnWidth(col, want);
        }
        // Cleared again before events can run, so that the next resize by the user's mouse is
        // recorded as such.
        t->setProperty("lwzSizing", false);
        break;
    }
    }
}

void QtBackend::Impl::SyncGroups(CWnd* parent) {
    // Works on one container at a time but needs the tab stops of the whole window, so for a page
    // the parent sheet is asked.
    std::vector<CWnd*> ch = parent->GetChildren();
    // One tab stop per radio group: the one the model's tab order has.
    CWnd* top = parent->GetWindowRole() == WindowRole::Page ? parent->GetParent() : parent;
    std::vector<CWnd*> stops = port::ui::TabStops(top ? top : parent);
    for (CWnd* c : ch) {
        if (!IsControl(c) || c->GetControlKind() != CtlKind::RadioButton)
            continue;
        if (QWidget* w = Find(c->GetSafeHwnd())) {
            bool stop = std::find(stops.begin(), stops.end(), c) != stops.end();
            // The other buttons of a group keep focus by click; the arrow keys reach them through
            // RadioKeys. The policy set in MakeControl is replaced here on each sync, as the stop
            // may move with the check mark.
            w->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
    for (size_t i = 0; i < ch.size(); ++i) {
        if (!IsControl(ch[i]) || ch[i]->GetControlKind() != CtlKind::Static)
            continue;
        auto* label = dynamic_cast<QLabel*>(Find(ch[i]->GetSafeHwnd()));
        if (!label)
            continue;
        std::string text = TextOf(ch[i]);
        // A label's mnemonic selects the next control that is a tab stop.
        QWidget* buddy = nullptr;
        if (!(ch[i]->GetStyle() & kSsNoPrefix) && port::ui::ParseMnemonic(text).shown != text)
            for (size_t k = 1; k < ch.size() && !buddy; ++k) {
                // The search starts after the label and wraps round: with five children and the
                // label at index 3 it looks at 4, 0, 1 and 2.
                CWnd* c = ch[(i + k) % ch.size()];
                if (IsControl(c) && IsInteractiveKind(c->GetControlKind()) &&
                    (c->GetStyle() & WS_TABSTOP))
                    buddy = Find(c->GetSafeHwnd());
            }
        // The buddy makes QLabel underline the letter. It does not handle the key, since
        // MnemonicKeys accepts Alt+letter before Qt tries its shortcuts.
        if (label->buddy() != buddy)
            label->setBuddy(buddy);
        // QLabel treats the ampersand as a mnemonic mark while a buddy is set and would otherwise
        // show it as a character, so a label without a buddy gets the parsed text.
        QString shown = Q(buddy ? text : port::ui::ParseMnemonic(text).shown);
        if (label->text() != shown)
            label->setText(shown);
    }
}

// Builds one chain from the model's order of children: the controls of a sheet's active page
// first, then the window's own, such as the wizard buttons. Controls that are no tab stops are
// included, and their focus policy makes Tab skip them.
void QtBackend::Impl::SyncTabOrder(CWnd* top) {
    std::vector<QWidget*> chain;
    auto add = [&](CWnd* parent) {
        for (CWnd* c : parent->GetChildren())
            if (IsControl(c) && IsInteractiveKind(c->GetControlKind()))
                if (QWidget* w = Find(c->GetSafeHwnd()))
                    chain.push_back(w);
    };
    if (top->GetWindowRole() == WindowRole::Sheet) {
        if (CPropertyPage* page = static_cast<CPropertySheet*>(top)->GetActivePage();
            page && page->GetSafeHwnd())
            add(page);
    }
    add(top);
    // Each pair is linked in order, and a pair that already follows one another is left alone.
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i - 1]->nextInFocusChain() != chain[i])
            QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Moves Qt's focus when the model's focus has changed since the last time. appliedFocus_ holds the
// control on which both sides last agreed, so a focus the user moved to a window without a handle
// is not pulled back.
void QtBackend::Impl::SyncFocus() {
    HWND f = CWnd::GetFocus() ? CWnd::GetFocus()->GetSafeHwnd() : nullptr;
    if (f == appliedFocus_ || !f)
        return;
    QWidget* w = Find(f);
    // appliedFocus_ stays as it is here, so the next sync tries again once the widget is visible.
    if (!w || !w->isVisible())
        return;
    w->setFocus(Qt::OtherFocusReason);
    appliedFocus_ = f;
}

void QtBackend::Impl::OnFocusChanged(QWidget* now) {
    // A null `now` means that the application has lost the focus; the model keeps its own then.
    // During a sync the change comes from SyncFocus and the model has it already.
    if (syncing_ || !now)
        return;
    HWND h = HwndOfWidget(now);
    CWnd* c = CWnd::FromHandle(h);
    if (!IsControl(c))
        return;
    // Noted before the model is told. If the model's reaction sets the focus elsewhere, the two
    // differ and the next SyncFocus moves Qt along.
    appliedFocus_ = h;
    if (CWnd::GetFocus() != c)
        c->SetFocus();
}

// The Qt window that shows a model window. For a file dialog that is Qt's dialog, and just for the
// model it was opened for; another one gives null.
QWidget* QtBackend::Impl::WindowOf(CWnd* top) const {
    if (!top)
        return nullptr;
    if (IsFileDialog(top))
        return top->GetSafeHwnd() == fileDialogModel ? fileDialog : nullptr;
    return Find(top->GetSafeHwnd());
}

// The window a new box should belong to: the latest of our own modal windows, else the model's
// modal window, else the newest visible top window. Null if none is shown.
QWidget* QtBackend::Impl::InputWindow() {
    CWnd* t = port::ui::TopModalWindow();
    if (!ownModals.empty()) {
        // A model window opened from the file dialog takes input over it.
        if (ownModals.back() == fileDialog && t && !IsFileDialog(t))
            if (QWidget* w = Find(t->GetSafeHwnd()); w && w->isVisible())
                return w;
        return ownModals.back();
    }
    if (QWidget* w = WindowOf(t))
        return w;
    for (auto it = tops_.rbegin(); it != tops_.rend(); ++it)
        if (QWidget* w = Find(*it); w && w->isVisible())
            return w;
    return nullptr;
}

// Tells whether input for this window may reach the model. It must belong to the model's top modal
// window, and none of our own boxes may be open over it, except the file dialog, which has a model
// window behind it.
bool QtBackend::Impl::IsAccepting(HWND h) const {
    CWnd* w = CWnd::FromHandle(h);
    if (!w || (!ownModals.empty() && (!fileDialog || ownModals.back() != fileDialog)))
        return false;
    WindowRole role = w->GetWindowRole();
    CWnd* top =
        role == WindowRole::Control || role == WindowRole::Page ? w->GetTopLevelParent() : w;
    return top && top == port::ui::TopModalWindow();
}

// The one way from a widget to the model. `fn` gets the window found by its handle at the time it
// runs, so it needs no null test of its own.
void QtBackend::Impl::Act(HWND h, std::function<void(CWnd*)> fn) {
    // inWait_ is true while RunLoop lets events through. Outside of that model code is running,
    // for example when Flush is called in the middle of its work, and the action is queued until
    // the loop is waiting again.
    if (!inWait_) {
        deferred_.push_back([this, h, fn] { Act(h, fn); });
        return;
    }
    // Tested when the action runs and not when it was queued: one meant for a window that has
    // closed or been covered by a modal window since is dropped.
    CWnd* w = CWnd::FromHandle(h);
    if (!w || !IsAccepting(h))
        return;
    // While `fn` runs, signals it causes are queued instead of entering the model a second time.
    // `fn` may itself open a modal window, whose RunLoop sets the flag for its own wait and puts
    // it back.
    inWait_ = false;
    // actionDepth_ keeps FlushGraveyard from deleting the widget whose signal is still on the
    // stack; actions_ tells RunLoop that something happened.
    ++actionDepth_;
    ++actions_;
    fn(w);
    --actionDepth_;
    inWait_ = true;
    dirty = true;
}

void QtBackend::Impl::PressFocused(HWND top) {
    HWND fh = HwndOfWidget(QApplication::focusWidget());
    CWnd* fc = CWnd::FromHandle(fh);
    // The focus may be in another window, so the button must belong to the window that got the
    // key. Then Enter presses the button with the focus; in all other cases it presses the default
    // one.
    if (IsControl(fc) && fc->GetControlKind() == CtlKind::PushButton && fc->GetTopLevelParent() &&
        fc->GetTopLevelParent()->GetSafeHwnd() == top) {
        Act(fh, [](CWnd* w) { static_cast<CButton*>(w)->Click(); });
        return;
    }
    PressDefault(top);
}

void QtBackend::Impl::PressDefault(HWND top) {
    Act(top, [](CWnd* w) { port::ui::PressDefaultButton(w); });
}

void QtBackend::Impl::Mnemonic(HWND top, char letter) {
    Act(top, [letter](CWnd* w) { port::ui::PressMnemonic(w, letter); });
}

void QtBackend::Impl::Close(HWND top) {
    Act(top, [](CWnd* w) {
        // A modeless dialog without system menu cannot be closed by the user, so neither Escape
        // nor a request of the window manager gets through to it.
        if (IsModelessDialog(w) && !(w->GetStyle() & WS_SYSMENU))
            return;
        w->SendMessage(WM_CLOSE);
    });
}

void QtBackend::Impl::Help(HWND top) {
    Act(top, [](CWnd* w) { port::ui::SendHelpRequest(*w); });
}

void QtBackend::Impl::RunModalWindow(CWnd& wnd) {
    // Track ignores a window it already knows, so this matters just for one whose creation was not
    // reported here.
    Track(wnd.GetSafeHwnd());
    RunLoop([&] { return wnd.ContinueModal() != FALSE; }, nullptr);
}

void QtBackend::Impl::RunLoop(const std::function<bool()>& more,
                              const std::function<void()>& atWait) {
    // Loops nest, as an action may open another modal window. Each turn puts the flag back, so
    // that the outer loop finds it as it left it.
    bool savedWait = inWait_;
    while (more()) {
        // Messages the model has posted go first and may end the loop, hence the second test of
        // more() before anything is shown.
        port::ui::ProcessPostedMessages();
        if (!more())
            break;
        SyncAll();
        if (atWait) {
            atWait();
            if (!more())
                break;
        }
        // Inside an action an outer signal handler may still be using a widget in the graveyard;
        // such widgets wait until the outermost loop runs again.
        if (actionDepth_ == 0)
            FlushGraveyard();
        inWait_ = true;
        // One queued action per turn, so that its posted messages are handled and the widgets
        // synced before the next one. inWait_ is set just above; without it Act would queue the
        // action again, endlessly.
        if (!deferred_.empty()) {
            auto fn = std::move(deferred_.front());
            deferred_.pop_front();
            fn();
            inWait_ = savedWait;
            continue;
        }
        unsigned before = actions_;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The loop goes idle only if the events caused no action and nothing is queued or posted.
        // Waiting in spite of such work would leave it undone until the next event from outside.
        if (actions_ == before && more() && deferred_.empty() && !port::ui::HasPostedMessages()) {
            if (!steps.empty()) {
                idleWaits_ = 0;
                auto step = std::move(steps.front());
                steps.pop_front();
                // The events just handled may have changed the model, so a step sees widgets that
                // are up to date. inWait_ is still true, so input made by the step acts at once.
                SyncAll();
                step();
            } else if (outOfSteps) {
                // Each idle turn sleeps 10 ms, and after 100 of them, about a second with nothing
                // happening, the next one calls outOfSteps. Any activity starts the count again.
                if (++idleWaits_ > 100) {
                    idleWaits_ = 0;
                    outOfSteps();
                } else {
                    QThread::msleep(10);
                }
            } else {
                // Sleeps until an event arrives, so an idle window uses no processor time.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        } else {
            idleWaits_ = 0;
        }
        inWait_ = savedWait;
    }
}

// Shows a text in a modal window and returns when it is closed. It uses RunLoop instead of
// QDialog::exec, so posted messages and syncs go on meanwhile.
void QtBackend::Impl::ShowText(const std::string& title, const std::string& text) {
    QDialog viewer(InputWindow());
    viewer.setObjectName("lwzTextViewer");
    viewer.setWindowTitle(Q(title));
    auto* layout = new QVBoxLayout(&viewer);
    auto* body = new QPlainTextEdit(&viewer);
    body->setReadOnly(true);
    body->setPlainText(Q(text).replace("\r\n", "\n"));
    layout->addWidget(body);
    auto* close = new QPushButton("&Close", &viewer);
    close->setDefault(true);
    layout->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, &viewer, &QDialog::accept);
    viewer.resize(units.X(320), units.Y(200));
    viewer.setWindowModality(Qt::ApplicationModal);
    bool done = false;
    // `finished` comes for the button, the close box and Escape alike.
    QObject::connect(&viewer, &QDialog::finished, [&](int) { done = true; });
    // From here until the pop IsAccepting turns down input for the model's windows, and
    // FlushGraveyard keeps the owner alive. Nested boxes are pushed and popped in order, so the
    // last entry is the one on top.
    ownModals.push_back(&viewer);
    viewer.show();
    RunLoop([&] { return !done && !gone; }, nullptr);
    ownModals.pop_back();
}

// Shows a help text without blocking. A help window already open for the same owner is filled anew
// and stays where the user has put it; otherwise one is made and placed beside the owner.
void QtBackend::Impl::ShowHelp(const std::string& title, const std::string& text) {
    QWidget* owner = InputWindow();
    if (help && help->parentWidget() != owner) {
        // Deleting it clears `help`, so the test below makes a new one under the present owner.
        delete help.data(); // it belonged to a window no longer taking input
    }
    QPlainTextEdit* body = nullptr;
    if (!help) {
        // A window of its own: an owned, non-modal dialog is not blocked by
        // the modal window that owns it.
        auto* d = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                         Qt::WindowMinMaxButtonsHint);
        d->setObjectName("lwzHelpWindow");
        // The window deletes itself when closed. `help` then turns null, and the next call builds
        // it again.
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setAttribute(Qt::WA_ShowWithoutActivating);
        d->setWindowModality(Qt::NonModal);
        auto* layout = new QVBoxLayout(d);
        body = new QPlainTextEdit(d);
        body->setReadOnly(true);
        // Topics are laid out in columns with spaces: a fixed-pitch face
        // keeps them aligned, and they are not wrapped.
        body->setFont(FixedFace());
        body->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(body);
        auto* close = new QPushButton("&Close", d);
        layout->addWidget(close, 0, Qt::AlignRight);
        QObject::connect(close, &QPushButton::clicked, d, &QDialog::close);
        QFontMetrics fm(body->font());
        // Room for 80 columns and, below, 24 lines, with some dialog units added for margins,
        // scroll bar and button.
        int w = fm.horizontalAdvance(QString(80, QChar('x'))) + units.X(24);
        int h = fm.lineSpacing() * 24 + units.Y(40);
        // Beside the window taking input, never over it where the screen has
        // room: on the side with room for it; else, when the screen is wide
        // enough for both, that window moves over as far as it takes, and the
        // help is made narrower (down to 40 columns) when it must be.
        if (owner) {
            QRect g = owner->geometry();
            QRect known = owner->frameGeometry();
            // Until the window manager has given its frame, room for one.
            QRect o = known != g ? known : g.marginsAdded(QMargins(4, 24, 4, 4));
            // The help's frame will be drawn like the owner's.
            int frameW = o.width() - g.width(), frameH = o.height() - g.height();
            QScreen* screen = owner->screen();
            // Without a screen to ask, a large square is assumed, so that the arithmetic below
            // still gives a usable place.
            QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
            const int gap = 8;
            int fw = w + frameW, fh = h + frameH;
            int minFw = fm.horizontalAdvance(QString(40, QChar('x'))) + units.X(24) + frameW;
            // For a screen 1920 wide and an owner at x = 600 that is 500 wide, the room on the
            // right is 1920 - 1108 = 812 and on the left 600 - 8 = 592. A help window 700 wide
            // with its frame then goes on the right.
            int roomRight = avail.x() + avail.width() - (o.x() + o.width() + gap);
            int roomLeft = o.x() - gap - avail.x();
            QPoint at(o.x() + o.width() + gap, o.y());
            if (fw <= roomRight) {
                // on the right, as it is
            } else if (fw <= roomLeft) {
                at.setX(o.x() - gap - fw);
            } else if (avail.width() >= o.width() + gap + minFw) {
                fw = std::min(fw, avail.width() - o.width() - gap);
                w = fw - frameW;
                // Both windows are fitted into the width together. With 1280 pixels, an owner at
                // 400 that is 500 wide and a help of 700, there is 372 on the right and 392 on the
                // left: the help goes to the left edge and the owner moves to 708, ending at 1208.
                int x = o.x();
                if (roomRight >= roomLeft) {
                    x = avail.x() + avail.width() - fw - gap - o.width();
                    at.setX(x + o.width() + gap);
                } else {
                    x = avail.x() + fw + gap;
                    at.setX(avail.x());
                }
                // move() places the frame as far as Qt knows it.
                owner->move(x + (g.x() - o.x()) - (g.x() - known.x()), known.y());
            } else {
                at.setX(std::max(avail.x(), o.x() - gap - fw)); // no room beside it
            }
            // Keeps the frame within the screen from top to bottom. If it is taller than the
            // screen, the inner max gives the top edge, which also keeps the bounds of std::clamp
            // in order.
            at.setY(std::clamp(at.y(), avail.y(),
                               std::max(avail.y(), avail.y() + avail.height() - fh)));
            d->move(at);
        }
        d->resize(w, h);
        help = d;
    } else {
        // The help window holds just one QPlainTextEdit, so looking for the type is enough to find
        // the text box.
        body = help->findChild<QPlainTextEdit*>();
    }
    help->setWindowTitle(Q(title));
    body->setPlainText(Q(text).replace("\r\n", "\n"));
    body->moveCursor(QTextCursor::Start);
    help->show();
    help->raise();
    // The user goes on where they were.
    if (owner)
        owner->activateWindow();
}

} // namespace port::ui::qt
