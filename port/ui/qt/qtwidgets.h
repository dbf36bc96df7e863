// Inside the desktop backend: the widgets that show the model's windows,
// how they follow the model, and the modal loops.
#pragma once

#include "port/ui/qt/qtbackend.h"
#include "port/ui/wnd.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace port::ui::qt {

// False when Qt would have no display to open (a local X display whose
// socket is missing); Qt itself aborts in that case.
bool DisplayAvailable();

// The model window a widget shows (the widget or its nearest ancestor that
// shows one); null when none.
HWND HwndOfWidget(const QWidget* w);

class QtBackend::Impl {
public:
    Impl();
    ~Impl();

    DialogUnits units;
    std::vector<QWidget*> ownModals; // boxes, choosers, viewers running, innermost last
    // The Qt file dialog that draws the model's file dialog fileDialogModel
    // (one of ownModals): the model's window takes input through it and has
    // no window of its own.
    QWidget* fileDialog = nullptr;
    HWND fileDialogModel = nullptr;
    std::deque<std::function<void()>> steps;
    std::function<void()> outOfSteps;
    int waitCount = 0;
    bool dirty = true;
    bool gone = false;

    // ---- the widgets ----
    void Track(HWND top);
    void Changed(CWnd& wnd, WindowChange change);
    // Brings every tracked window's widgets up to date.
    void SyncAll();
    // Paints what changed and lets the window system show it, taking no
    // user input.
    void Flush();
    QWidget* Find(HWND h) const;
    // The window that shows the model's top-level window `top` (for the file
    // dialog, the Qt file dialog drawing it); null when none.
    QWidget* WindowOf(CWnd* top) const;
    QWidget* InputWindow();

    // ---- modal loops ----
    void RunModalWindow(CWnd& wnd);
    // Waits for and delivers user actions while more() holds. atWait (may
    // be empty) runs before each wait.
    void RunLoop(const std::function<bool()>& more, const std::function<void()>& atWait);
    // Delivers a user action to the model window h (dropped when h is gone
    // or not the window taking input; kept for later while model code runs).
    void Act(HWND h, std::function<void(CWnd*)> fn);
    // A read-only text in a modal viewer window.
    void ShowText(const std::string& title, const std::string& text);
    // A help topic in the help window: a window of its own beside the one
    // taking input, which stays open while the user goes on working there
    // and shows the next topic asked for. Returns at once.
    void ShowHelp(const std::string& title, const std::string& text);
    QPointer<QWidget> help;

    // Actions (called from widget signals and key handling).
    void PressDefault(HWND top);
    void PressFocused(HWND top);
    void Close(HWND top);
    void Help(HWND top);
    // A mnemonic letter typed in window `top` (the model's rule).
    void Mnemonic(HWND top, char letter);

private:
    QPointer<QObject> mnemonicKeys_; // Alt+letter for the model, on the application
    struct View {
        QPointer<QWidget> widget;
        CtlKind kind = CtlKind::Static;
        WindowRole role = WindowRole::None;
    };

    QWidget* SyncTop(HWND h);
    void SyncChildren(CWnd* parent, QWidget* container, bool topVisible);
    void SyncBusy(CWnd* w, QWidget* tw);
    QWidget* MakeControl(CWnd* c, QWidget* container);
    void SyncControl(CWnd* c, QWidget* w, bool topVisible);
    void SyncGroups(CWnd* parent);
    void SyncTabOrder(CWnd* top);
    void SyncFocus();
    void Forget(HWND h);
    void FlushGraveyard();
    bool IsAccepting(HWND h) const;
    void OnFocusChanged(QWidget* now);
    void RunPendingStep();

    QMetaObject::Connection focusConnection_;
    std::map<HWND, View> views_;
    std::vector<HWND> tops_;
    std::vector<QPointer<QWidget>> graveyard_;
    std::deque<std::function<void()>> deferred_;
    HWND appliedFocus_ = nullptr;
    bool inWait_ = false;
    bool syncing_ = false;
    int actionDepth_ = 0;
    unsigned actions_ = 0; // actions delivered so far
    int idleWaits_ = 0;    // short waits in a row with nothing to do (outOfSteps)
};

} // namespace port::ui::qt
