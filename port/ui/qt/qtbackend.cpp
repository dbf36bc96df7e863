/*
 * Answers the window model's modal requests by putting up Qt widgets and running a nested loop
 * until the model or the user ends them. Dialogs and property sheets go to the shared Impl, while
 * file dialogs, message boxes and directory choosers are built here and stay on Impl's ownModals
 * stack as long as they run. In the file dialog, Qt's events become calls on the model, and the
 * widget then copies back what the model decided. Queued steps and lookups by control ID let
 * scripted input drive the same windows. Two C functions create and destroy the backend, along
 * with the application object if none existed.
 */
#include "port/ui/qt/qtbackend.h"

#include "port/os.h"

#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/filedlg.h"
#include "port/ui/msgbox.h"
#include "port/ui/navigation.h"
#include "port/ui/propsheet.h"
#include "port/ui/qt/qtwidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace port::ui::qt {

// Measures the font in whole pixels, at least 1 each way so that later divisions by a base unit
// cannot be by zero. An advance of 390 for the 52 letters gives 390 / 26 = 15, then (15 + 1) / 2 =
// 8, so an average of 7.5 rounds up.
DialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetrics fm(font);
    static const QString kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    DialogUnits u;
    // The average of the 52 letters, rounded to whole pixels.
    u.baseX = std::max(1, (fm.horizontalAdvance(kLetters) / 26 + 1) / 2);
    u.baseY = std::max(1, fm.height());
    return u;
}

namespace {

// A window of the backend's own that runs modally (box, chooser, viewer).
class OwnModal {
public:
    // Declare the guard after its widget: it is then destroyed first, and the stack never holds a
    // pointer to a dead window.
    explicit OwnModal(std::vector<QWidget*>& stack, QWidget* w) : stack_(stack) {
        stack_.push_back(w);
    }
    // Removes whatever is on top, so guards must end in the reverse order of their creation, as
    // nested modal calls do.
    ~OwnModal() { stack_.pop_back(); }
    OwnModal(const OwnModal&) = delete;
    OwnModal& operator=(const OwnModal&) = delete;

private:
    std::vector<QWidget*>& stack_;
};

// A message box whose Esc and close box only work when the box has a
// button that cancels.
class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // ShowMessageBox sets this once the buttons are known; both event handlers below read it.
    bool closable = true;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Swallows Esc alone; other keys still reach the buttons and their mnemonics.
        if (e->key() == Qt::Key_Escape && !closable)
            return;
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps the box on screen, so its loop goes on waiting for a button.
        if (!closable) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

} // namespace

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the class, because unique_ptr needs the complete Impl type to delete
// it.
QtBackend::~QtBackend() = default;

const DialogUnits& QtBackend::Units() const {
    return impl_->units;
}

void QtBackend::RunDialog(CDialog& dialog) {
    impl_->RunModalWindow(dialog);
}

void QtBackend::RunPropertySheet(CPropertySheet& sheet) {
    impl_->RunModalWindow(sheet);
}

namespace {

// The window model's file dialog drawn as Qt's own file dialog (never the
// platform's): its path bar, sidebar and list, the filters, and under them
// the template's extra controls ("&Create...", "Full Settings"). Qt only
// shows and reports: OK hands the name to the model's accept step
// (SubmitName), which checks it, asks what it asks and ends the dialog or
// keeps it open; Cancel ends it as the model's Cancel does.
class ModelFileDialog : public QFileDialog {
public:
    using Act = std::function<void(HWND, std::function<void(CWnd*)>)>;
    // The model is held by reference and must outlive this widget. Options come first, since they
    // decide whether Qt builds the widget layout that AddExtraControls extends.
    ModelFileDialog(QWidget* parent, CFileDialog& model, Act act)
        : QFileDialog(parent), model_(model), act_(std::move(act)) {
        setObjectName("lwzFileDialog");
        CString caption;
        model.GetWindowText(caption);
        setWindowTitle(Q(caption.IsEmpty() ? model.GetTitle().str() : caption.str()));
        setOption(QFileDialog::DontUseNativeDialog);
        // The model asks the overwrite question and checks that files exist.
        setOption(QFileDialog::DontConfirmOverwrite);
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(model.IsOpenDialog() ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        QStringList filters;
        for (const auto& [desc, patterns] : model.GetFilters()) {
            QString d = Q(desc);
            // Qt takes the patterns from the parentheses: "Text" with "*.txt;*.log" becomes "Text
            // (*.txt *.log)". A description that already has a parenthesis is passed on as it
            // stands.
            if (!d.contains('('))
                d += " (" + Q(patterns).replace(';', ' ') + ")";
            filters << d;
        }
        if (!filters.isEmpty()) {
            setNameFilters(filters);
            // The model counts filters from 1: index 2 selects filters[1]. Index 0 gives -1, which
            // is clamped to the first filter, and one past the end selects the last. The clamp
            // needs a list that is not empty.
            int i = std::clamp(static_cast<int>(model.m_ofn.nFilterIndex) - 1, 0,
                               static_cast<int>(filters.size()) - 1);
            selectNameFilter(filters[i]);
        }
        // The folder is set before the initial file is selected, because only the bare name is
        // passed then and Qt looks for it in the current folder.
        setDirectory(Q(model.GetCurrentFolder().str()));
        if (!model.GetInitialFileName().IsEmpty())
            selectFile(Q(port::path::FileName(model.GetInitialFileName().str())));
        AddExtraControls();
    }

    // The base class's accept is deliberately not called: it would close the widget before the
    // model had agreed to the name.
    void accept() override {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        QString typed = edit ? edit->text().trimmed() : QString();
        // With nothing typed, the selection in the list supplies the name, if there is one.
        if (typed.isEmpty() && !selectedFiles().isEmpty())
            typed = selectedFiles().value(0);
        std::string folder = directory().absolutePath().toStdString();
        std::string name = typed.toStdString();
        // Folder and name are captured by value, so the callback does not depend on the widget's
        // state. The cast holds because the handle is the file dialog's own.
        act_(model_.GetSafeHwnd(), [folder, name](CWnd* w) {
            auto* fd = static_cast<CFileDialog*>(w);
            // The folder the user went to here is the one names are taken in.
            fd->OpenFolder(CString(folder.c_str()));
            fd->SubmitName(CString(name.c_str()));
        });
        // The model may have stayed open in another folder, for instance; if it has ended, this
        // does nothing.
        Follow();
    }
    // Only the model is ended here. The widget stays up until RunFileDialog's loop sees that and
    // hides it.
    void reject() override {
        act_(model_.GetSafeHwnd(), [](CWnd* w) { static_cast<CDialog*>(w)->EndDialog(IDCANCEL); });
    }
    void closeEvent(QCloseEvent* e) override {
        // Keeps Qt from closing the window by itself, so the close box takes the same path as
        // Cancel.
        e->ignore();
        reject();
    }

    // Shows what the model holds now: the folder it went to, the state of
    // its check boxes.
    void Follow() {
        // Once the model has ended or lost its window there is nothing left to show, and its
        // controls must not be looked up.
        if (!model_.GetSafeHwnd() || !model_.ContinueModal())
            return;
        QString folder = Q(model_.GetCurrentFolder().str());
        // Setting the folder only when it differs leaves the list undisturbed after actions that
        // did not move.
        if (directory().absolutePath() != folder)
            setDirectory(folder);
        // setChecked does not emit clicked, so copying the state back cannot trigger another click
        // on the model.
        for (auto& [id, box] : checks_)
            if (auto* b = static_cast<CButton*>(model_.GetDlgItem(id)))
                box->setChecked(b->GetCheck() == BST_CHECKED);
    }

private:
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    void AddExtraControls() {
        // Without a grid as the top layout there is no place to add the row, and the dialog works
        // without the extra controls.
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!grid)
            return;
        auto* row = new QHBoxLayout();
        bool any = false;
        for (CWnd* c : model_.GetChildren()) {
            int id = c->GetDlgCtrlID();
            // Skips what Qt's dialog already offers or does not show: OK, Cancel, Help, the
            // read-only box, hidden controls and anything that is not a control.
            if (c->GetWindowRole() != WindowRole::Control || !c->IsWindowVisible() || id == IDOK ||
                id == IDCANCEL || id == IDC_FILEDLG_HELP || id == IDC_FILEDLG_READONLY)
                continue;
            CtlKind kind = c->GetControlKind();
            CString text;
            c->GetWindowText(text);
            // The click handlers keep the handle and not the pointer, and give it to act_ to reach
            // the control.
            HWND h = c->GetSafeHwnd();
            if (kind == CtlKind::PushButton) {
                auto* b = new QPushButton(Q(text.str()), this);
                b->setObjectName("lwzExtra" + QString::number(id));
                // Otherwise Qt could make this the button that Return presses, in place of the
                // dialog's own accept button.
                b->setAutoDefault(false);
                QObject::connect(b, &QPushButton::clicked, this, [this, h] {
                    act_(h, [](CWnd* w) { static_cast<CButton*>(w)->Click(); });
                    Follow();
                });
                row->addWidget(b);
                any = true;
            } else if (kind == CtlKind::CheckBox) {
                auto* b = new QCheckBox(Q(text.str()), this);
                b->setObjectName("lwzExtra" + QString::number(id));
                b->setChecked(static_cast<CButton*>(c)->GetCheck() == BST_CHECKED);
                // Qt has already toggled its box when clicked arrives. The model's button is then
                // clicked too, and Follow makes the box show the model's state, even if the model
                // refused the change.
                QObject::connect(b, &QCheckBox::clicked, this, [this, h] {
                    act_(h, [](CWnd* w) { static_cast<CButton*>(w)->Click(); });
                    Follow();
                });
                checks_.emplace_back(id, b);
                row->addWidget(b);
                any = true;
            }
        }
        // The row has no parent until it joins the grid, so an unused one must be deleted here.
        if (!any) {
            delete row;
            return;
        }
        row->addStretch(1);
        // Puts the row below the last one, across all columns; the grid then owns it.
        grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
    }

    CFileDialog& model_;
    Act act_;
    // Control ID and check box, for Follow. The boxes are children of the dialog, which deletes
    // them.
    std::vector<std::pair<int, QCheckBox*>> checks_;
};

} // namespace

void QtBackend::RunFileDialog(CFileDialog& dialog) {
    ModelFileDialog fd(impl_->InputWindow(), dialog,
                       [this](HWND h, std::function<void(CWnd*)> fn) { impl_->Act(h, fn); });
    fd.setWindowModality(Qt::ApplicationModal);
    OwnModal own(impl_->ownModals, &fd);
    // Saved and put back after the loop, so that a file dialog opened from within another leaves
    // the outer one registered again.
    QWidget* outer = impl_->fileDialog;
    HWND outerModel = impl_->fileDialogModel;
    impl_->fileDialog = &fd;
    impl_->fileDialogModel = dialog.GetSafeHwnd();
    fd.show();
    impl_->RunLoop([&] { return dialog.ContinueModal() != FALSE && !impl_->gone; }, nullptr);
    impl_->fileDialog = outer;
    impl_->fileDialogModel = outerModel;
    // True only if the loop stopped because of gone; the model is then still running and is ended
    // as cancelled.
    if (dialog.ContinueModal())
        dialog.EndModalLoop(IDCANCEL);
    fd.hide();
}

// Returns the ID of the button pressed, or the request type's default answer if the loop ends
// without one.
int QtBackend::ShowMessageBox(const MessageBoxRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MessageBoxIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageBoxIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageBoxIcon::Info:
        icon = QMessageBox::Information;
        break;
    case MessageBoxIcon::Question:
        icon = QMessageBox::Question;
        break;
    case MessageBoxIcon::None:
        break;
    }
    const char* caption =
        request.caption.empty() ? port::ui::GetApplicationName() : request.caption.c_str();
    Box box(icon, QString::fromUtf8(caption), QString::fromStdString(request.text),
            QMessageBox::NoButton, impl_->InputWindow());
    struct Answer {
        const char* text;
        int result;
        QMessageBox::ButtonRole role;
    };
    std::vector<Answer> answers;
    switch (request.buttons) {
    case MessageBoxButtons::Ok:
        answers = {{"OK", IDOK, QMessageBox::AcceptRole}};
        break;
    case MessageBoxButtons::OkCancel:
        answers = {{"OK", IDOK, QMessageBox::AcceptRole},
                   {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MessageBoxButtons::AbortRetryIgnore:
        answers = {{"&Abort", IDABORT, QMessageBox::RejectRole},
                   {"&Retry", IDRETRY, QMessageBox::AcceptRole},
                   {"&Ignore", IDIGNORE, QMessageBox::AcceptRole}};
        break;
    case MessageBoxButtons::YesNoCancel:
        answers = {{"&Yes", IDYES, QMessageBox::YesRole},
                   {"&No", IDNO, QMessageBox::NoRole},
                   {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MessageBoxButtons::YesNo:
        answers = {{"&Yes", IDYES, QMessageBox::YesRole}, {"&No", IDNO, QMessageBox::NoRole}};
        break;
    case MessageBoxButtons::RetryCancel:
        answers = {{"&Retry", IDRETRY, QMessageBox::AcceptRole},
                   {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    }
    std::map<QAbstractButton*, int> results;
    QPushButton* escape = nullptr;
    for (const Answer& a : answers) {
        QPushButton* b = box.addButton(QString::fromUtf8(a.text), a.role);
        // FindControl looks for this name: the button for IDYES, which is 6, is called "answer6".
        b->setObjectName(QString("answer%1").arg(a.result));
        results[b] = a.result;
        if (a.result == request.defaultAnswer)
            box.setDefaultButton(b);
        // Esc maps to Cancel, or to OK when that is the sole button. Yes/No and Abort/Retry/Ignore
        // get no escape button, so they must be answered by a button.
        if (a.result == IDCANCEL || (answers.size() == 1 && a.result == IDOK))
            escape = b;
    }
    box.closable = escape != nullptr;
    if (escape)
        box.setEscapeButton(escape);
    box.setWindowModality(Qt::ApplicationModal);

    // 0 means not answered yet, which works because none of the answer IDs is 0.
    int answer = 0;
    QObject::connect(&box, &QMessageBox::buttonClicked,
                     [&](QAbstractButton* b) { answer = results.count(b) ? results[b] : 0; });
    OwnModal own(impl_->ownModals, &box);
    box.show();
    impl_->RunLoop([&] { return answer == 0 && !impl_->gone; }, nullptr);
    return answer != 0 ? answer : port::ui::DefaultMessageBoxAnswer(request.type);
}

// Writes *path only on success; on cancel or an early end of the loop it is left alone.
bool QtBackend::ChooseDirectory(const DirectoryRequest& request, std::string* path) {
    QString title =
        request.title.empty() ? QString("Choose Directory") : QString::fromStdString(request.title);
    QFileDialog fd(impl_->InputWindow(), title);
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setOption(QFileDialog::ShowDirsOnly);
    fd.setFileMode(QFileDialog::Directory);
    QString dir = QString::fromStdString(request.initialDir);
    // An empty or missing start folder falls back to the current directory.
    fd.setDirectory(dir.isEmpty() || !QDir(dir).exists() ? QDir::currentPath() : dir);
    fd.setWindowModality(Qt::ApplicationModal);
    OwnModal own(impl_->ownModals, &fd);
    bool done = false;
    // finished is emitted for accepting and rejecting alike, so the outcome is read from result()
    // after the loop. If the loop was cut short, result() is still Rejected.
    QObject::connect(&fd, &QDialog::finished, [&](int) { done = true; });
    fd.show();
    impl_->RunLoop([&] { return !done && !impl_->gone; }, nullptr);
    if (fd.result() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return false;
    *path = fd.selectedFiles().value(0).toStdString();
    return true;
}

// A topic without text still opens the window, with a sentence naming the topic and book, so the
// result is true either way.
bool QtBackend::ShowHelpTopic(const std::string& book, const std::string& tag,
                              const std::string& title, const std::string& text) {
    std::string body =
        text.empty() ? "There is no text for topic " + tag + " of " + book + "." : text;
    impl_->ShowHelp(title.empty() ? "Help" : "Help - " + title, body);
    return true;
}

bool QtBackend::ViewTextFile(const std::string& path, const std::string& title) {
    std::string text;
    // ReadWholeFile returns nonzero on failure; no window is opened then.
    if (port::ReadWholeFile(path, &text))
        return false;
    impl_->ShowText(title.empty() ? path : title, text);
    return true;
}

void QtBackend::PageActivated(CPropertySheet& sheet, CPropertyPage& page) {
    impl_->Track(sheet.GetSafeHwnd());
    impl_->dirty = true;
    // The page's first tab stop takes the focus, unless the page chose one.
    CWnd* f = CWnd::GetFocus();
    // Focus is kept only on a visible, enabled direct child of this page. Focus left on a control
    // of the previous page fails the parent test and moves to the first tab stop.
    if (f && f->GetParent() == &page && f->IsWindowVisible() && f->IsWindowEnabled())
        return;
    if (CWnd* first = port::ui::NextTabStop(&page, nullptr, false))
        first->SetFocus();
}

void QtBackend::WindowChanged(CWnd& wnd, WindowChange change) {
    impl_->Changed(wnd, change);
}

// Calls nest: only the first sets the cursor and only the matching last EndWaitCursor restores it,
// so Qt's cursor stack holds one entry from here at most.
void QtBackend::BeginWaitCursor() {
    if (impl_->waitCount++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtBackend::EndWaitCursor() {
    // A surplus call is ignored and does not make the count negative.
    if (impl_->waitCount > 0 && --impl_->waitCount == 0)
        QApplication::restoreOverrideCursor();
}

void QtBackend::RepaintNow() {
    // Model changes must reach the widgets before the flush, or the old state would be painted.
    impl_->SyncAll();
    impl_->Flush();
}

QWidget* QtBackend::HelpWindow() {
    return impl_->help && impl_->help->isVisible() ? impl_->help.data() : nullptr;
}

// The model measures in dialog units, so the pixels of the available screen area are converted;
// with no screen the base class's value is used.
int QtBackend::DesktopWidth() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? impl_->units.UnitsX(s->availableGeometry().width()) : Backend::DesktopWidth();
}

int QtBackend::DesktopHeight() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? impl_->units.UnitsY(s->availableGeometry().height()) : Backend::DesktopHeight();
}

QWidget* QtBackend::WidgetOf(const CWnd* wnd) {
    impl_->SyncAll();
    return impl_->Find(wnd ? wnd->GetSafeHwnd() : nullptr);
}

QWidget* QtBackend::InputWindow() {
    return impl_->InputWindow();
}

// Searches the window taking input in a fixed order: message box answers, extra file dialog
// controls, then visible widgets tied to a model control with this ID. Null means no window or no
// match.
QWidget* QtBackend::FindControl(int id) {
    QWidget* window = impl_->InputWindow();
    if (!window)
        return nullptr;
    impl_->SyncAll();
    if (QWidget* answer = window->findChild<QPushButton*>(QString("answer%1").arg(id)))
        return answer;
    // An extra control of the file dialog.
    if (QWidget* extra = window->findChild<QWidget*>(QString("lwzExtra%1").arg(id)))
        return extra;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Widgets without this property are Qt's internal parts and have no model window to ask
        // for an ID.
        if (!w->property("lwzHwnd").isValid() || !w->isVisible())
            continue;
        CWnd* c = CWnd::FromHandle(HwndOfWidget(w));
        if (c && c->GetWindowRole() == WindowRole::Control && c->GetDlgCtrlID() == id)
            return w;
    }
    return nullptr;
}

// Only queues the step at the end; nothing runs during this call.
void QtBackend::AddStep(std::function<void()> step) {
    impl_->steps.push_back(std::move(step));
}

std::size_t QtBackend::PendingSteps() const {
    return impl_->steps.size();
}

void QtBackend::SetOutOfSteps(std::function<void()> fn) {
    impl_->outOfSteps = std::move(fn);
}

} // namespace port::ui::qt

namespace {
// Set only when the application object was created here; an application that already existed is
// never deleted by this code.
QApplication* g_ownApp = nullptr;
// QApplication keeps references to argc and argv, so both must live as long as it does and cannot
// be locals.
int g_argc = 0;
std::vector<char*> g_argv;
} // namespace

// Returns null when there is no display or the playback file is rejected. Otherwise the caller
// owns the backend and gives it back to lwzDestroyQtBackend.
extern "C" port::ui::Backend* lwzCreateQtBackend(int argc, char** argv) {
    if (!QApplication::instance()) {
        // Must come before the constructor, because QApplication ends the process when it cannot
        // connect to a display.
        if (!port::ui::qt::DisplayAvailable())
            return nullptr;
        g_argc = argc;
        g_argv.assign(argv, argv + argc);
        // Restores the null that ends argv by convention; g_argc does not count it. Only pointers
        // are copied, so the caller's strings must stay alive.
        g_argv.push_back(nullptr);
        g_ownApp = new QApplication(g_argc, g_argv.data());
        // Closing one dialog would otherwise ask the application to quit, though the program may
        // open another.
        g_ownApp->setQuitOnLastWindowClosed(false);
    }
    auto* backend = new port::ui::qt::QtBackend();
    if (const char* file = std::getenv("LWZ_QT_PLAYBACK"); file && *file) {
        std::string error;
        if (!port::ui::qt::LoadPlayback(*backend, file, &error)) {
            std::fprintf(stderr, "lwizard: %s\n", error.c_str());
            delete backend;
            return nullptr;
        }
    }
    return backend;
}

extern "C" void lwzDestroyQtBackend(port::ui::Backend* backend) {
    // The backend goes first, since widgets must not outlive the QApplication.
    delete backend;
    delete g_ownApp;
    // Clearing the pointer makes a second call harmless for the application and lets a later
    // create start afresh.
    g_ownApp = nullptr;
}
