/*
 * Runs a file open or save dialog whose browsing and accept rules live in the dialog itself, plus
 * a few folder helpers. DoModal turns the options in m_ofn into a control template, OnInitDialog
 * picks the filter and starting folder, and the backend then drives the window. The folder, the
 * typed pattern and the chosen filter are the shared browsing state; whatever changes one of them
 * calls RefreshListing to refill the lists. A name from the edit field, the file list or a script
 * goes through SubmitName, which either changes that state, shows a message, or ends the dialog
 * through AcceptPath.
 */
#include "port/ui/filedlg.h"

#include "port/os.h"
#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/msgbox.h"
#include "port/ui/wndimpl.h"

#include <algorithm>
#include <cstring>
#include <fnmatch.h>

using namespace port::ui::detail;

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

BEGIN_MESSAGE_MAP(CFileDialog, CCommonDialog)
ON_LBN_SELCHANGE(IDC_FILEDLG_FILES, OnFileSelChange)
ON_LBN_DBLCLK(IDC_FILEDLG_FILES, OnFileDblClk)
ON_LBN_DBLCLK(IDC_FILEDLG_FOLDERS, OnFolderDblClk)
ON_CBN_SELCHANGE(IDC_FILEDLG_FILTER, OnFilterChange)
END_MESSAGE_MAP()

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt),
      m_strInitialFile(lpszFileName) {
    m_ofn.hwndOwner = pParentWnd;
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    // lpstrDefExt points into m_strDefExt, so that string has to stay unchanged while m_ofn is in
    // use.
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    if (lpszFilter) {
        m_filter = lpszFilter;
        // Turns the '|' form into the '\0' form that GetFilters walks: "Text|*.txt||" becomes
        // "Text\0*.txt\0\0". The extra '\0' pushed afterwards ends the list even when the caller
        // left out the final "||". lpstrFilter points into m_filter, so m_filter must not be
        // modified after this.
        for (char& c : m_filter)
            if (c == '|')
                c = '\0';
        m_filter.push_back('\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
    // The buffer is zero-filled and 1024 bytes longer than the initial name, so the copy below
    // needs no terminator of its own.
    m_fileBuffer.assign(static_cast<size_t>(m_strInitialFile.GetLength()) + 1024, '\0');
    std::memcpy(m_fileBuffer.data(), m_strInitialFile.GetString(),
                static_cast<size_t>(m_strInitialFile.GetLength()));
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
}

CFileDialog::~CFileDialog() = default;

CString CFileDialog::GetTitle() const {
    if (m_ofn.lpstrTitle)
        return CString(m_ofn.lpstrTitle);
    return CString(m_bOpenFileDialog ? "Open" : "Save As");
}

std::string CFileDialog::GetFilterText() const {
    std::string out;
    for (const auto& [desc, pat] : GetFilters())
        out += desc + "|" + pat + "|";
    // Each pair already ends in '|', so one more gives the closing "||". Without filters the
    // result stays empty instead of becoming a lone "|".
    return out.empty() ? out : out + "|";
}

// Reads m_ofn.lpstrFilter rather than m_filter, so a filter the caller assigned after construction
// is used too. A null pointer or an empty first string gives no pairs.
std::vector<std::pair<std::string, std::string>> CFileDialog::GetFilters() const {
    std::vector<std::pair<std::string, std::string>> out;
    const char* p = m_ofn.lpstrFilter;
    while (p && *p) {
        std::string desc = p;
        p += desc.size() + 1;
        std::string pat = p;
        p += pat.size() + 1;
        out.emplace_back(desc, pat);
        // An empty pattern means the list ended after a description. Stopping here matters because
        // p has already moved past the terminator. The description is still kept, with empty
        // patterns.
        if (pat.empty())
            break;
    }
    return out;
}

// Splits at ';' and tries each piece: "*.cpm;*.lib" is tested as "*.cpm", then as "*.lib" from
// index 6. Empty pieces match nothing, so an empty pattern list returns false; ListFolder handles
// "empty means every file" before calling this.
bool CFileDialog::MatchesPattern(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        std::string pat = patterns.substr(start, end == std::string::npos ? end : end - start);
        // "*.*" is tested by hand because fnmatch would demand a dot in the name, and a file such
        // as "README" would be left out.
        if (pat == "*.*" || (!pat.empty() && fnmatch(pat.c_str(), name.c_str(), 0) == 0))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

namespace {
// Expands a typed path and joins a relative one to the process's current directory, not to the
// folder being shown. SubmitName therefore resolves against m_strFolder first. If the current
// directory can't be read, the path stays relative.
std::string Absolute(const CString& path) {
    std::string p = port::path::ExpandTypedPath(path.str());
    if (!port::path::IsAbsolute(p)) {
        std::string cwd;
        if (!port::GetCurrentDirectory(&cwd))
            p = port::path::Join(cwd, p);
    }
    return p;
}
} // namespace

bool CFileDialog::CheckPath(const CString& path, CString* problem) const {
    std::string p = Absolute(path);
    std::string dir = port::path::ParentPath(p);
    // The folder is checked before the file, so with both options set a missing folder is reported
    // as a bad path and not as a missing file. `problem` may be null when only the verdict is
    // wanted.
    if ((m_ofn.Flags & OFN_PATHMUSTEXIST) && !dir.empty() && !port::IsDirectory(dir)) {
        if (problem)
            problem->Format("%s\nPath does not exist.\nCheck the path and try again.", p.c_str());
        return false;
    }
    if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !port::IsRegularFile(p)) {
        if (problem)
            problem->Format("%s\nFile not found.\nCheck the file name and try again.", p.c_str());
        return false;
    }
    return true;
}

CString CFileDialog::OverwriteQuestion(const CString& path) const {
    CString q;
    std::string p = Absolute(path);
    if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && port::FileExists(p))
        q.Format("%s already exists.\nDo you want to replace it?", p.c_str());
    return q;
}

CString CFileDialog::CompletePath(const CString& path) const {
    std::string p = Absolute(path);
    std::string name = port::path::FileName(p);
    // A dot anywhere in the last component counts as an extension. With the default "cpm", "a"
    // becomes "a.cpm" while "a.txt" stays as it is. Applying this twice changes nothing more,
    // which lets SubmitName complete a path that AcceptPath completes again.
    if (!m_strDefExt.IsEmpty() && !name.empty() && name.find('.') == std::string::npos)
        p += "." + m_strDefExt.str();
    return CString(p);
}

void CFileDialog::AcceptPath(const CString& path) {
    std::string p = CompletePath(path).str();
    m_strPathName = p;
    std::string name = port::path::FileName(p);
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // The flag is cleared as well as set, so a value left from an earlier run does not survive.
    // With the default "cpm", accepting "a.txt" sets it and "a.cpm" clears it.
    if (!m_strDefExt.IsEmpty() && ext != m_strDefExt.str())
        m_ofn.Flags |= OFN_EXTENSIONDIFFERENT;
    else
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT);
    // Resizing can move the storage, so lpstrFile and nMaxFile are set again after the copy.
    if (m_fileBuffer.size() < p.size() + 1)
        m_fileBuffer.resize(p.size() + 1);
    std::memcpy(m_fileBuffer.data(), p.c_str(), p.size() + 1);
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    // Both offsets count from the start of the path. For "/tmp/a.cpm" (10 characters, name of 5,
    // dot at 1) the file offset is 5 and the extension offset is 10 - 5 + 1 + 1 = 7, the 'c'.
    // Without a dot the extension offset is the path's length, which is the terminator.
    m_ofn.nFileOffset = static_cast<WORD>(p.size() - name.size());
    m_ofn.nFileExtension =
        static_cast<WORD>(dot == std::string::npos ? p.size() : p.size() - name.size() + dot + 1);
    EndDialog(IDOK);
}

CString CFileDialog::GetPathName() const {
    return m_strPathName;
}

CString CFileDialog::GetFileName() const {
    return CString(port::path::FileName(m_strPathName.str()));
}

CString CFileDialog::GetFileExt() const {
    std::string n = port::path::FileName(m_strPathName.str());
    // The last dot decides, so "a.tar.gz" has the extension "gz".
    size_t dot = n.rfind('.');
    return dot == std::string::npos ? CString() : CString(n.substr(dot + 1));
}

// Builds the template anew on each call, so the title, filter and flags a caller put into m_ofn
// after construction take effect. The window's contents that depend on browsing are filled later,
// in OnInitDialog.
INT_PTR CFileDialog::DoModal() {
    DlgTemplate t;
    t.id = 0;
    t.caption = GetTitle().str();
    t.cx = 268;
    t.cy = 134;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    auto add = [&](int id, CtlKind kind, unsigned style, const char* text, int x, int y, int cx,
                   int cy) {
        DlgItemTemplate it;
        it.id = id;
        it.kind = kind;
        it.style = style;
        it.text = text;
        it.x = x, it.y = y, it.cx = cx, it.cy = cy;
        t.items.push_back(it);
    };
    add(-1, CtlKind::Static, 0, "File &name:", 6, 6, 76, 9);
    add(IDC_FILEDLG_NAME, CtlKind::Edit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
        m_strInitialFile.GetString(), 6, 16, 90, 12);
    add(IDC_FILEDLG_FILES, CtlKind::ListBox,
        WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, "", 6, 32, 90, 68);
    add(-1, CtlKind::Static, 0, "&Folders:", 110, 6, 96, 9);
    add(IDC_FILEDLG_FOLDER, CtlKind::Static, 0, "", 110, 18, 96, 9);
    add(IDC_FILEDLG_FOLDERS, CtlKind::ListBox,
        WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, "", 110, 32, 96, 68);
    add(-1, CtlKind::Static, 0, "List files of &type:", 6, 104, 90, 9);
    // The type list is as wide as its longest filter name needs (4 units a
    // character and the arrow), up to the folder list's right edge.
    int filterW = 90;
    // A 30-character filter name asks for 30 * 4 + 16 = 136 units. The cap of 200 from x = 6 ends
    // at 206, the same edge as the folder list (110 + 96).
    for (const auto& f : GetFilters())
        filterW = std::max(filterW, static_cast<int>(f.first.size()) * 4 + 16);
    add(IDC_FILEDLG_FILTER, CtlKind::ComboBox, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, "", 6,
        114, std::min(filterW, 200), 36);
    add(IDOK, CtlKind::PushButton, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK", 212, 6, 50, 14);
    add(IDCANCEL, CtlKind::PushButton, WS_TABSTOP | WS_GROUP, "Cancel", 212, 24, 50, 14);
    // The explorer layout keeps its Help button in the frame around the
    // dialog: only the old-style layout has control 1038.
    if ((m_ofn.Flags & OFN_SHOWHELP) && !(m_ofn.Flags & OFN_EXPLORER))
        add(IDC_FILEDLG_HELP, CtlKind::PushButton, WS_TABSTOP | WS_GROUP, "&Help", 212, 46, 50, 14);
    if (!(m_ofn.Flags & OFN_HIDEREADONLY))
        add(IDC_FILEDLG_READONLY, CtlKind::CheckBox, WS_TABSTOP | WS_GROUP, "&Read only", 212, 68,
            50, 12);
    InitModalIndirect(t, m_pParentWnd);
    return CDialog::DoModal();
}

BOOL CFileDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // The combo box is filled only when it is still empty, so entries already present are kept. A
    // dialog without this control skips the step.
    if (auto* cb = static_cast<CComboBox*>(GetDlgItem(IDC_FILEDLG_FILTER));
        cb && cb->GetCount() <= 0) {
        std::vector<std::pair<std::string, std::string>> filters = GetFilters();
        for (auto& [desc, pat] : filters)
            cb->AddString(desc.c_str());
        // nFilterIndex is 1-based, so 2 selects entry 1. The clamp turns 0 into the first entry
        // and a too large index into the last one. It needs at least one filter, since its upper
        // bound would otherwise be -1.
        if (!filters.empty())
            cb->SetCurSel(std::clamp(static_cast<int>(m_ofn.nFilterIndex) - 1, 0,
                                     static_cast<int>(filters.size()) - 1));
    }
    // The folder: the initial one, else the initial file's, else the
    // current directory.
    std::string dir;
    if (m_ofn.lpstrInitialDir && *m_ofn.lpstrInitialDir)
        dir = port::path::ExpandTypedPath(m_ofn.lpstrInitialDir);
    std::string initial = m_strInitialFile.str();
    if (dir.empty() && port::path::IsAbsolute(initial))
        dir = port::path::ParentPath(initial);
    if (dir.empty() || !port::IsDirectory(dir))
        (void)port::GetCurrentDirectory(&dir); // on failure "." below
    m_strFolder = port::ui::NormalizeFolder(dir.empty() ? "." : dir);
    m_strTypedFilter.clear();
    if (!initial.empty())
        SetDlgItemText(IDC_FILEDLG_NAME, port::path::IsAbsolute(initial)
                                             ? port::path::FileName(initial).c_str()
                                             : initial.c_str());
    // Must come after the combo selection, m_strFolder and the cleared typed pattern are in place,
    // because the listing is computed from all three.
    RefreshListing();
    if (CWnd* e = GetDlgItem(IDC_FILEDLG_NAME))
        e->SetFocus();
    // FALSE tells the dialog framework that the focus was already set here, so it does not move it
    // to the first control.
    return FALSE;
}

// Hands the whole run to the backend. With no backend installed the loop ends at once with -1, so
// DoModal does not wait for input that cannot come.
void CFileDialog::RunModalLoop() {
    if (auto* b = port::ui::GetBackend())
        b->RunFileDialog(*this);
    else
        EndModalLoop(-1);
}

// A typed pattern wins over the combo box until OnFilterChange or OnInitDialog clears it. If the
// combo box is absent or has no valid selection, the first filter applies; with no filters the
// result is empty, which ListFolder takes as every file.
std::string CFileDialog::CurrentPatterns() const {
    if (!m_strTypedFilter.empty())
        return m_strTypedFilter;
    std::vector<std::pair<std::string, std::string>> filters = GetFilters();
    auto* cb = static_cast<CComboBox*>(GetDlgItem(IDC_FILEDLG_FILTER));
    int i = cb ? cb->GetCurSel() : -1;
    if (i >= 0 && i < static_cast<int>(filters.size()))
        return filters[static_cast<size_t>(i)].second;
    return filters.empty() ? "" : filters.front().second;
}

void CFileDialog::RefreshListing() {
    SetDlgItemText(IDC_FILEDLG_FOLDER, m_strFolder.c_str());
    port::ui::FolderListing l = port::ui::ListFolder(m_strFolder, CurrentPatterns(), true);
    if (auto* list = static_cast<CListBox*>(GetDlgItem(IDC_FILEDLG_FOLDERS))) {
        list->ResetContent();
        if (m_strFolder != "/")
            list->AddString("..");
        for (const auto& f : l.folders)
            list->AddString(f.c_str());
        // Selecting the first entry gives OK something to open when the focus is on the folder
        // list.
        if (list->GetCount() > 0)
            list->SetCurSel(0);
    }
    if (auto* list = static_cast<CListBox*>(GetDlgItem(IDC_FILEDLG_FILES))) {
        list->ResetContent();
        for (const auto& f : l.files)
            list->AddString(f.c_str());
    }
}

void CFileDialog::OpenFolder(const CString& nameOrPath) {
    std::string name = nameOrPath.str();
    std::string folder = name == ".."
                             ? port::ui::NormalizeFolder(port::path::ParentPath(m_strFolder))
                             : port::ui::ResolvePath(m_strFolder, name);
    // Going up from the topmost component, or from a relative "." folder, can leave an empty or
    // "." result; the root is opened then.
    if (folder.empty() || folder == ".")
        folder = "/";
    // The state changes only after this test, so a bad name leaves both the folder and the lists
    // as they were. A typed pattern stays in force in the new folder.
    if (!port::IsDirectory(folder))
        return;
    m_strFolder = folder;
    RefreshListing();
}

// The order of the tests decides what a text means: blank, then pattern, then folder, then file. A
// text with '*' or '?' is therefore never taken as a file name. FALSE means that the dialog stays
// open.
BOOL CFileDialog::SubmitName(const CString& typed) {
    std::string text = typed.str();
    if (text.find_first_not_of(" \t") == std::string::npos)
        return FALSE;
    if (text.find_first_of("*?") != std::string::npos) {
        m_strTypedFilter = text;
        RefreshListing();
        return FALSE;
    }
    std::string resolved = port::ui::ResolvePath(m_strFolder, text);
    // The folder test uses the name as typed, before a default extension is added, so "sub" opens
    // the folder "sub" even when the default would make it "sub.cpm". The name field is cleared
    // because its text has been used up.
    if (port::IsDirectory(resolved)) {
        m_strFolder = resolved;
        SetDlgItemText(IDC_FILEDLG_NAME, "");
        RefreshListing();
        return FALSE;
    }
    // Completing the path before the checks makes them look at the file that will really be
    // accepted: "a" with the default "cpm" asks about replacing "a.cpm".
    CString path = CompletePath(CString(resolved));
    CString title;
    GetWindowText(title); // the title OnInitDialog may have set
    if (title.IsEmpty())
        title = GetTitle();
    CString problem;
    if (!CheckPath(path, &problem)) {
        port::ui::ShowMessageBox(this, problem, title, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // An empty question means there is nothing to ask. Any answer other than Yes returns to the
    // open dialog without touching the path.
    CString question = OverwriteQuestion(path);
    if (!question.IsEmpty() &&
        port::ui::ShowMessageBox(this, question, title,
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    AcceptPath(path);
    return TRUE;
}

// Does not call the base class handler, since that would close the dialog whatever the name was;
// only AcceptPath ends it with success. Focus on a window that isn't a direct child counts as id 0
// and leads to the name field.
void CFileDialog::OnOK() {
    CWnd* focus = CWnd::GetFocus();
    int id = focus && focus->GetParent() == this ? focus->GetDlgCtrlID() : 0;
    if (id == IDC_FILEDLG_FOLDERS) {
        OnFolderDblClk();
        return;
    }
    CString name;
    // With the focus on the file list but nothing selected, control falls through to the text of
    // the name field.
    if (id == IDC_FILEDLG_FILES && SelectedName(IDC_FILEDLG_FILES, name)) {
        SubmitName(name);
        return;
    }
    GetDlgItemText(IDC_FILEDLG_NAME, name);
    SubmitName(name);
}

BOOL CFileDialog::SelectedName(int nListId, CString& name) {
    auto* list = static_cast<CListBox*>(GetDlgItem(nListId));
    // A missing list box is treated like one without a selection, and `name` is left untouched in
    // both cases.
    int i = list ? list->GetCurSel() : -1;
    if (i < 0)
        return FALSE;
    list->GetText(i, name);
    return TRUE;
}

void CFileDialog::OnFileSelChange() {
    if (CString name; SelectedName(IDC_FILEDLG_FILES, name))
        SetDlgItemText(IDC_FILEDLG_NAME, name);
}

void CFileDialog::OnFileDblClk() {
    if (CString name; SelectedName(IDC_FILEDLG_FILES, name))
        SubmitName(name);
}

void CFileDialog::OnFolderDblClk() {
    if (CString name; SelectedName(IDC_FILEDLG_FOLDERS, name))
        OpenFolder(name);
}

void CFileDialog::OnFilterChange() {
    // Without this the typed pattern would still override the combo box in CurrentPatterns, and
    // the new choice would have no effect.
    m_strTypedFilter.clear();
    RefreshListing();
}

namespace port::ui {

FolderListing ListFolder(const std::string& dir, const std::string& patterns, bool wantFiles) {
    FolderListing out;
    std::vector<port::DirEntry> entries;
    std::string base = dir == "/" ? "" : dir;
    if (port::ListDirectory(base + "/*", &entries)) {
        out.ok = false;
        return out;
    }
    for (const auto& e : entries) {
        // This also drops the "." and ".." entries; RefreshListing adds its own ".." where the
        // folder has a parent.
        if (e.name.empty() || e.name[0] == '.')
            continue;
        // Folders are listed whatever the patterns say, so the user can still browse through
        // folders whose names don't match the filter.
        if (e.isDirectory)
            out.folders.push_back(e.name);
        else if (wantFiles && (patterns.empty() || CFileDialog::MatchesPattern(patterns, e.name)))
            out.files.push_back(e.name);
    }
    return out;
}

std::string NormalizeFolder(const std::string& path) {
    std::string out = port::path::LexicallyNormal(path);
    return out.empty() ? "." : out;
}

std::string ResolvePath(const std::string& folder, const std::string& typed) {
    // Returning early keeps a blank text apart from a real path: joined and normalised, it could
    // otherwise come back as a folder.
    if (typed.find_first_not_of(" \t") == std::string::npos)
        return "";
    std::string t = port::path::ExpandTypedPath(typed);
    return NormalizeFolder(port::path::IsAbsolute(t) ? t : port::path::Join(folder, t));
}

BOOL ChooseDirectory(CWnd* pParent, CString& path, LPCTSTR title, LPCTSTR initialDir) {
    Backend* b = GetBackend();
    if (!b)
        return FALSE;
    DirectoryRequest r;
    r.owner = pParent;
    r.title = title ? title : "";
    r.initialDir = initialDir ? initialDir : "";
    // The backend writes into a local string, so the caller's `path` changes only after a
    // successful choice. Without a backend the result is the same FALSE as for a cancelled dialog.
    std::string chosen;
    if (!b->ChooseDirectory(r, &chosen))
        return FALSE;
    path = chosen;
    return TRUE;
}

} // namespace port::ui
