// The dialogs the terminal backend makes itself: message boxes, help topics
// and text files in a scrolling window, and the directory chooser.
#include "port/os.h"
#include "port/ui/filedlg.h"
#include "port/ui/msgbox.h"
#include "port/ui/tty/ttyimpl.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace port::ui::tty {
namespace {

// Builds the backend's own dialogs as in-memory templates and runs them modally. Each dialog's
// constructor lays out its controls in character cells, which the two helpers here turn into
// dialog units, and hands the template to InitModalIndirect; the texts and lists that depend on
// live controls are filled in by OnInitDialog. The box-opening methods of TtyBackend give up early
// once gone_ is set, otherwise size a dialog from the terminal, call DoModal and turn its result
// into their own. RunDialog picks out the directory chooser by its type and attaches a key
// controller to it for the length of its loop.
DlgItemTemplate Item(int id, CtlKind kind, unsigned style, std::string text, int col, int row,
                     int width, int height = 1) {
    DlgItemTemplate t;
    t.id = id;
    t.kind = kind;
    t.style = style | WS_VISIBLE;
    t.text = std::move(text);
    t.x = col * kDuPerCol;
    t.y = row * kDuPerRow;
    t.cx = width * kDuPerCol;
    t.cy = height * kDuPerRow;
    return t;
}

// Takes the size in cells, the same unit Item uses, so the constructors can place controls
// relative to the right and bottom edges with plain subtraction.
DlgTemplate Template(std::string caption, int cols, int rows) {
    DlgTemplate t;
    t.caption = std::move(caption);
    t.cx = cols * kDuPerCol;
    t.cy = rows * kDuPerRow;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    return t;
}

// A message box: the icon as a word, the text, a row of buttons. Each
// button ends it with its id; Esc answers Cancel where there is one, OK
// where OK is the only button, and nothing otherwise.
class BoxDialog : public CDialog {
public:
    BoxDialog(const MessageBoxRequest& r, int screenCols) {
        // Indexed by the numeric value of r.icon, so the order here must match the enumerators.
        // The empty first entry means no icon word, and then no columns are kept for one.
        static const char* const icons[] = {"", "Error", "Warning", "Information", "Question"};
        std::string icon = icons[static_cast<int>(r.icon)];
        // The order of the entries is the order of the buttons from left to right. OnCommand and
        // WindowProc later look ids up in this same list, so a button missing here could not end
        // the box.
        switch (r.buttons) {
        case MessageBoxButtons::Ok:
            buttons_ = {{IDOK, "OK"}};
            break;
        case MessageBoxButtons::OkCancel:
            buttons_ = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
            break;
        case MessageBoxButtons::AbortRetryIgnore:
            buttons_ = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
            break;
        case MessageBoxButtons::YesNoCancel:
            buttons_ = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
            break;
        case MessageBoxButtons::YesNo:
            buttons_ = {{IDYES, "&Yes"}, {IDNO, "&No"}};
            break;
        case MessageBoxButtons::RetryCancel:
            buttons_ = {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
            break;
        }
        default_ = r.defaultAnswer;
        constexpr int kButtonW = 12, kGap = 2;
        // Two more columns than the word: one is part of the static control, the other is the
        // blank before the text. "Error" gives 7, so the control is 6 wide at column 2 and the
        // text starts at column 9.
        int iconW = icon.empty() ? 0 : static_cast<int>(icon.size()) + 2;
        // The last button has no gap after it, hence the subtraction: three buttons take 3 * 14 -
        // 2 = 40 columns.
        int buttonsW = static_cast<int>(buttons_.size()) * (kButtonW + kGap) - kGap;
        int maxText = std::clamp(screenCols - 8 - iconW, 20, 64);
        int longest = 0;
        for (const auto& l : SplitLines(r.text))
            longest = std::max(longest, static_cast<int>(l.size()));
        int textW = std::clamp(longest, std::max(1, buttonsW - iconW), maxText);
        // Wrapped at exactly the width the text control gets below, so the line count and the
        // control's height agree.
        int lines = static_cast<int>(WrapText(r.text, textW).size());
        // Two columns of margin on each side. With "Question", OK and Cancel and a 16-letter text
        // on 80 columns: iconW is 10, buttonsW 26, textW 16, so width is 30 and the buttons start
        // at columns 2 and 16.
        int width = std::max(iconW + textW, buttonsW) + 4;
        // The text fills rows 1 to lines; the other four are a blank row above it, one below it,
        // the button row and a blank last row.
        int rows = lines + 4;
        DlgTemplate t = Template(r.caption, width, rows);
        if (iconW)
            t.items.push_back(Item(-1, CtlKind::Static, kSsNoPrefix, icon, 2, 1, iconW - 1));
        t.items.push_back(
            Item(0xffff, CtlKind::Static, kSsNoPrefix, r.text, 2 + iconW, 1, textW, lines));
        int x = (width - buttonsW) / 2;
        for (const auto& [id, text] : buttons_) {
            t.items.push_back(
                Item(id, CtlKind::PushButton, WS_TABSTOP, text, x, rows - 2, kButtonW));
            x += kButtonW + kGap;
        }
        InitModalIndirect(t);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDefID(default_);
        // The focus goes to the default answer if the box has such a button. OnInitDialog then
        // returns FALSE, which tells the dialog code that the focus has been set already.
        if (CWnd* b = GetDlgItem(default_))
            b->SetFocus();
        return FALSE;
    }
    // Only ids from buttons_ end the box, and the id itself becomes DoModal's result. Other
    // commands are swallowed, as the base class is not called.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        int id = LOWORD(wParam);
        for (const auto& b : buttons_)
            if (b.first == id)
                EndDialog(id);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_CLOSE)
            return CDialog::WindowProc(message, wParam, lParam);
        // Zero stands for "no answer allowed": a Yes/No or Abort/Retry/Ignore box stays open on
        // WM_CLOSE. Impl::Loop relies on EndModalLoop for such boxes when the terminal is gone.
        int answer = 0;
        for (const auto& b : buttons_)
            if (b.first == IDCANCEL)
                answer = IDCANCEL;
        if (!answer && buttons_.size() == 1)
            answer = buttons_.front().first;
        if (answer)
            EndDialog(answer);
        return 0;
    }

private:
    std::vector<std::pair<int, std::string>> buttons_;
    int default_ = IDOK;
};

// A scrollable text with a Close button: help topics (laid out in
// paragraphs filled to the window's width) and log files (line by line).
class TextDialog : public CDialog {
public:
    // Lines leaves the edit control's style as it is; Paragraphs makes Build add kEsParagraphs.
    enum class Layout { Lines, Paragraphs };
    // A window of width x rows cells (frame included) at most.
    TextDialog(const std::string& caption, const std::string& text, Layout layout, int screenCols,
               int screenRows)
        : text_(text) {
        // An 80 x 24 screen gives 76 x 20. The lower limits hold even on a smaller screen, so the
        // window can be larger than the terminal.
        int width = std::clamp(screenCols - 4, 30, 96);
        int rows = std::clamp(screenRows - 4, 8, 40);
        Build(caption, layout, width, rows);
    }
    TextDialog(const std::string& caption, const std::string& text, Layout layout,
               const CellRect& room)
        : text_(text) {
        // Takes two cells off each direction of the given room, after capping it: 40 x 10 becomes
        // 38 x 8, and 200 x 60 becomes 94 x 38.
        Build(caption, layout, std::min(room.width, 96) - 2, std::min(room.height, 40) - 2);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The template carries an empty edit control, so the text is put in here, from the copy
        // kept in text_. Focus on the edit lets the scrolling keys work at once.
        SetDlgItemText(100, text_.c_str());
        if (CWnd* e = GetDlgItem(100))
            e->SetFocus();
        return FALSE;
    }

private:
    void Build(const std::string& caption, Layout layout, int width, int rows) {
        DlgTemplate t = Template(caption, width, rows);
        unsigned style = ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
        if (layout == Layout::Paragraphs)
            style |= kEsParagraphs;
        // The text takes every row but the last, which belongs to the button; the button ends two
        // columns short of the right edge.
        t.items.push_back(Item(100, CtlKind::Edit, style, "", 1, 0, width - 2, rows - 1));
        t.items.push_back(
            Item(IDOK, CtlKind::PushButton, WS_TABSTOP, "&Close", width - 14, rows - 1, 12));
        InitModalIndirect(t);
    }

    std::string text_;
};

// The directory chooser: the folder being looked at, its subfolders, and
// OK / Cancel. Enter on a subfolder opens it; OK takes the path in the
// field, which must name a directory.
class DirDialog : public CDialog {
public:
    // Public because DirController recognises the list by kFolders.
    enum { kPath = 1152, kFolders = 1121 };
    DirDialog(const DirectoryRequest& r, int screenCols, int screenRows) {
        int width = std::clamp(screenCols - 6, 40, 72);
        int rows = std::clamp(screenRows - 4, 10, 22);
        DlgTemplate t = Template(r.title.empty() ? "Choose Directory" : r.title, width, rows);
        t.items.push_back(Item(-1, CtlKind::Static, 0, "&Folder:", 2, 1, 8));
        t.items.push_back(Item(kPath, CtlKind::Edit, WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, "",
                               11, 1, width - 13));
        t.items.push_back(Item(-1, CtlKind::Static, 0, "&Subfolders:", 2, 3, 12));
        // Starts at row 4 and leaves three rows under it: with rows at 20 the list covers rows 4
        // to 16 and the buttons stand on row 18.
        t.items.push_back(Item(kFolders, CtlKind::ListBox,
                               WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, "", 2, 4,
                               width - 4, rows - 7));
        t.items.push_back(Item(IDOK, CtlKind::PushButton, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK",
                               width - 28, rows - 2, 12));
        t.items.push_back(
            Item(IDCANCEL, CtlKind::PushButton, WS_TABSTOP, "Cancel", width - 14, rows - 2, 12));
        InitModalIndirect(t);
        std::string dir = r.initialDir;
        if (!dir.empty())
            dir = port::path::ExpandTypedPath(dir);
        // A missing or unusable start folder falls back to the working directory.
        // GetCurrentDirectory returns nonzero on failure.
        if (dir.empty() || !port::IsDirectory(dir))
            if (port::GetCurrentDirectory(&dir))
                dir.clear(); // no working directory either: "." below
        folder_ = NormalizeFolder(dir.empty() ? "." : dir);
    }

    // Empty until OnOK has accepted a directory, so read it only after DoModal returned IDOK.
    const std::string& chosen() const { return chosen_; }

    // Moves the chooser to a subfolder of folder_, or to its parent for "..", and refills the
    // controls. A result that comes out empty or as "." becomes the root.
    void Open(const std::string& name) {
        folder_ = name == ".." ? NormalizeFolder(port::path::ParentPath(folder_))
                               : NormalizeFolder(port::path::Join(folder_, name));
        if (folder_.empty() || folder_ == ".")
            folder_.assign(1, '/'); // (not = "/": gcc 12 warns wrongly of an overlap there)
        Fill();
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        Fill();
        if (CWnd* l = GetDlgItem(kFolders))
            l->SetFocus();
        return FALSE;
    }

    // A relative path is resolved against the folder on show. Empty input or a path that is no
    // directory leaves the dialog open with the typed text intact; chosen_ changes only on
    // success.
    void OnOK() override {
        CString typed;
        GetDlgItemText(kPath, typed);
        std::string p = ResolvePath(folder_, typed.str());
        if (p.empty())
            return;
        if (!port::IsDirectory(p)) {
            std::string text = "The folder \"" + p + "\" does not exist.";
            AfxMessageBox(text.c_str(), UINT(MB_OK) | UINT(MB_ICONWARNING));
            return;
        }
        chosen_ = p;
        EndDialog(IDOK);
    }

private:
    // Brings the path field and the list in line with folder_, replacing anything typed in the
    // field. The root gets no ".." entry, and the first row is selected so that Enter has
    // something to open.
    void Fill() {
        SetDlgItemText(kPath, folder_.c_str());
        auto* list = static_cast<CListBox*>(GetDlgItem(kFolders));
        if (!list)
            return;
        list->ResetContent();
        if (folder_ != "/")
            list->AddString("..");
        for (const auto& d : ListFolder(folder_, "", false).folders)
            list->AddString(d.c_str());
        if (list->GetCount() > 0)
            list->SetCurSel(0);
    }

    std::string folder_;
    std::string chosen_;
};

// HandleKey asks a controller before the focused control and the default button, so Enter on the
// list opens a folder instead of pressing OK. It holds only a reference, so the dialog must
// outlive it.
class DirController : public Controller {
public:
    explicit DirController(DirDialog& d) : d_(d) {}
    bool OnKey(const Key& k, CWnd* focus) override {
        if (k.code != Key::Enter || !focus || focus->GetDlgCtrlID() != DirDialog::kFolders)
            return false;
        auto* list = static_cast<CListBox*>(focus);
        int i = list->GetCurSel();
        if (i >= 0) {
            CString name;
            list->GetText(i, name);
            d_.Open(name.str());
        }
        // Also taken when nothing is selected; otherwise Enter on an empty list would go on to the
        // default button.
        return true;
    }

private:
    DirDialog& d_;
};

} // namespace

// ---- the backend's boxes -------------------------------------------------------

void TtyBackend::RunDialog(CDialog& dialog) {
    // The controller lives on this stack frame, which is enough because RunWith removes it from
    // the map before returning.
    if (auto* dir = dynamic_cast<DirDialog*>(&dialog)) {
        DirController c(*dir);
        impl_->RunWith(dialog, &c);
        return;
    }
    impl_->Loop(dialog);
}

int TtyBackend::ShowMessageBox(const MessageBoxRequest& request) {
    if (impl_->gone_)
        return DefaultMessageBoxAnswer(request.type);
    BoxDialog box(request, impl_->term_->cols());
    INT_PTR r = box.DoModal();
    // Button ids are positive, so zero or a negative result means that no button answered and the
    // default stands in.
    return r > 0 ? static_cast<int>(r) : DefaultMessageBoxAnswer(request.type);
}

// Writes *path only when the user confirmed a directory; on false the caller's string is
// untouched.
bool TtyBackend::ChooseDirectory(const DirectoryRequest& request, std::string* path) {
    if (impl_->gone_)
        return false;
    DirDialog d(request, impl_->term_->cols(), impl_->term_->rows());
    if (d.DoModal() != IDOK)
        return false;
    *path = d.chosen();
    return true;
}

bool TtyBackend::ShowHelpTopic(const std::string& book, const std::string& tag,
                               const std::string& title, const std::string& text) {
    if (impl_->gone_)
        return false;
    // A topic without text still opens a window, which names the tag and the book that were looked
    // up.
    std::string body =
        text.empty() ? "There is no text for topic " + tag + " of " + book + "." : text;
    std::string caption = title.empty() ? "Help" : "Help - " + title;
    // Beside the window it helps with (or under it) where the screen has
    // room for a help window of 40 x 10 cells there; over it only where not.
    CellRect room;
    HWND owner = nullptr;
    if (impl_->MakeRoomBeside(40, 10, &room, &owner)) {
        TextDialog d(caption, body, TextDialog::Layout::Paragraphs, room);
        // pinNext_ applies to the next window tracked, so it is set directly before DoModal; a
        // window opened in between would take the place.
        impl_->pinNext_ = {room.col, room.row};
        d.DoModal();
        impl_->pinned_.erase(owner); // back in the middle
        return true;
    }
    TextDialog d(caption, body, TextDialog::Layout::Paragraphs, impl_->term_->cols(),
                 impl_->term_->rows());
    d.DoModal();
    return true;
}

bool TtyBackend::ViewTextFile(const std::string& path, const std::string& title) {
    if (impl_->gone_)
        return false;
    std::string text;
    // ReadWholeFile returns nonzero on failure. False therefore means either an unreadable file or
    // a lost terminal, and no window was shown.
    if (port::ReadWholeFile(path, &text))
        return false;
    TextDialog d(title.empty() ? path : title, text, TextDialog::Layout::Lines,
                 impl_->term_->cols(), impl_->term_->rows());
    d.DoModal();
    return true;
}

} // namespace port::ui::tty
