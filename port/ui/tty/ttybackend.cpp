/*
 * Passes the window model's requests to Impl, which runs the loops, tracks windows and paints, and
 * gives a host C functions to create and destroy a backend on the real terminal. Repaints asked
 * for here go through Impl::Paint with the top modal window, whichever window changed.
 * ScreenTerminal adapts Screen to the Terminal interface, and ScreenBackend owns that terminal and
 * gives it back when deleted.
 */
#include "port/ui/tty/ttybackend.h"

#include "port/ui/filedlg.h"
#include "port/ui/tty/screen.h"
#include "port/ui/tty/ttyimpl.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace port::ui::tty {

// ---- the backend --------------------------------------------------------------

TtyBackend::TtyBackend(Terminal* terminal) : impl_(std::make_unique<Impl>(terminal)) {}
TtyBackend::~TtyBackend() = default;

void TtyBackend::RunPropertySheet(CPropertySheet& sheet) {
    impl_->Loop(sheet);
}

void TtyBackend::RunFileDialog(CFileDialog& dialog) {
    impl_->Loop(dialog);
}

void TtyBackend::PageActivated(CPropertySheet& sheet, CPropertyPage& page) {
    impl_->Track(sheet);
    // The page's first control takes the focus, unless the page chose one.
    CWnd* f = CWnd::GetFocus();
    // Focus on another page's control or on a sheet button does not count as the page's choice and
    // falls through to the search below.
    if (f && f->GetParent() == &page && Impl::Focusable(f))
        return;
    // The tab stops are those of the whole sheet, so the parent test picks out this page's first.
    // A page without one leaves the focus as it was.
    for (CWnd* c : impl_->TabStops(&sheet))
        if (c->GetParent() == &page) {
            impl_->SetFocusTo(c);
            return;
        }
}

void TtyBackend::WindowChanged(CWnd& wnd, WindowChange change) {
    WindowRole role = wnd.GetWindowRole();
    bool top = role == WindowRole::Dialog || role == WindowRole::Sheet;
    switch (change) {
    case WindowChange::Created:
        if (top)
            impl_->Track(wnd);
        return;
    case WindowChange::Destroyed:
        // Done for a window of any role, unlike Created, Shown and Hidden, which concern only
        // dialogs and sheets.
        impl_->Forget(wnd);
        return;
    case WindowChange::Shown:
    case WindowChange::Hidden:
        if (top) {
            impl_->Track(wnd);
            impl_->Paint(TopModalWindow());
        }
        return;
    case WindowChange::Text: {
        // A modeless window (the progress window) repaints at once: the
        // program is busy and does not come back to the loop meanwhile.
        auto* dlg = dynamic_cast<CDialog*>(wnd.GetTopLevelParent());
        if (dlg && !dlg->IsModal() && dlg->IsWindowVisible())
            impl_->Paint(TopModalWindow());
        return;
    }
    default:
        return;
    }
}

void TtyBackend::BeginWaitCursor() {
    ++impl_->waitCount_;
}
void TtyBackend::EndWaitCursor() {
    // An EndWaitCursor without its Begin is ignored, so the count stays at zero or above and the
    // next Begin still makes it 1.
    if (impl_->waitCount_ > 0)
        --impl_->waitCount_;
}
void TtyBackend::RepaintNow() {
    impl_->Paint(TopModalWindow());
}
int TtyBackend::DesktopWidth() const {
    return impl_->term_->cols() * kDuPerCol;
}
int TtyBackend::DesktopHeight() const {
    return impl_->term_->rows() * kDuPerRow;
}
const CharGrid& TtyBackend::LastScreen() const {
    return impl_->screen_;
}

CharGrid TtyBackend::Draw(CWnd& top, std::vector<std::string>* problems) {
    FittedDialog fit =
        impl_->FitTop(&top, impl_->term_->cols(), Impl::WindowArea(impl_->term_->rows()));
    const DialogView& view = fit.view;
    // The grid takes its size from the fitted view, so the window is drawn from cell (0,0) with no
    // desktop around it.
    CharGrid g(WindowCols(view), WindowRows(view));
    RenderResult r = RenderDialog(g, view, 0, 0);
    // The caller's list is replaced, not added to.
    if (problems) {
        *problems = r.problems;
        if (!fit.fits)
            problems->push_back("does not fit: needs " + std::to_string(fit.needCols) + " x " +
                                std::to_string(fit.needRows));
    }
    return g;
}

} // namespace port::ui::tty

// ---- entry points for the host ----------------------------------------------------

namespace {

struct ScreenTerminal : port::ui::tty::Terminal {
    port::ui::tty::Screen screen;
    int cols() const override { return screen.cols(); }
    int rows() const override { return screen.rows(); }
    void show(const port::ui::tty::CharGrid& g, int c, int r) override { screen.show(g, c, r); }
    port::ui::tty::Key read(int timeoutMs) override { return screen.read(timeoutMs); }
    bool canDim() const override { return screen.canDim(); }
};

struct ScreenBackend : port::ui::tty::TtyBackend {
    // The base is initialised before the member, so t still owns the terminal when get() runs; the
    // move does not change the terminal's address.
    explicit ScreenBackend(std::unique_ptr<ScreenTerminal> t)
        : TtyBackend(t.get()), terminal(std::move(t)) {}
    ~ScreenBackend() override { terminal->screen.stop(); }
    std::unique_ptr<ScreenTerminal> terminal;
};

} // namespace

extern "C" port::ui::Backend* lwzCreateTtyBackend() {
    auto t = std::make_unique<ScreenTerminal>();
    // On failure the unique_ptr frees the terminal object.
    if (!t->screen.start())
        return nullptr;
    return new ScreenBackend(std::move(t));
}

extern "C" void lwzDestroyTtyBackend(port::ui::Backend* backend) {
    // The destructor is virtual, so this runs ~ScreenBackend, which stops the screen.
    delete backend;
}
