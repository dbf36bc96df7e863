#include "port/ui/filedlg.h"

#include "port/os.h"
#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/wndimpl.h"

#include <cstring>
#include <fnmatch.h>

using namespace port::ui::detail;

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt),
      m_strInitialFile(lpszFileName) {
    m_ofn.hwndOwner = pParentWnd;
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    if (lpszFilter) {
        m_filter = lpszFilter;
        for (char& c : m_filter)
            if (c == '|')
                c = '\0';
        m_filter.push_back('\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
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

std::vector<std::pair<std::string, std::string>> CFileDialog::GetFilters() const {
    std::vector<std::pair<std::string, std::string>> out;
    const char* p = m_ofn.lpstrFilter;
    while (p && *p) {
        std::string desc = p;
        p += desc.size() + 1;
        std::string pat = p;
        p += pat.size() + 1;
        out.emplace_back(desc, pat);
        if (pat.empty())
            break;
    }
    return out;
}

bool CFileDialog::MatchesPattern(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        std::string pat = patterns.substr(start, end == std::string::npos ? end : end - start);
        if (pat == "*.*" || (!pat.empty() && fnmatch(pat.c_str(), name.c_str(), 0) == 0))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

namespace {
std::string Absolute(const CString& path) {
    std::string p = port::path::ExpandTilde(port::path::ConvertToSlash(path.str()));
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

void CFileDialog::AcceptPath(const CString& path) {
    std::string p = Absolute(path);
    std::string name = port::path::FileName(p);
    if (!m_strDefExt.IsEmpty() && !name.empty() && name.find('.') == std::string::npos)
        p += "." + m_strDefExt.str();
    m_strPathName = p;
    name = port::path::FileName(p);
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (!m_strDefExt.IsEmpty() && ext != m_strDefExt.str())
        m_ofn.Flags |= OFN_EXTENSIONDIFFERENT;
    else
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT);
    if (m_fileBuffer.size() < p.size() + 1)
        m_fileBuffer.resize(p.size() + 1);
    std::memcpy(m_fileBuffer.data(), p.c_str(), p.size() + 1);
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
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
    size_t dot = n.rfind('.');
    return dot == std::string::npos ? CString() : CString(n.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
    std::string n = port::path::FileName(m_strPathName.str());
    size_t dot = n.rfind('.');
    return CString(dot == std::string::npos ? n : n.substr(0, dot));
}

CString CFileDialog::GetFolderPath() const {
    return CString(port::path::ParentPath(m_strPathName.str()));
}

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
    add(IDC_FILEDLG_FILES, CtlKind::ListBox, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT, "", 6,
        32, 90, 68);
    add(-1, CtlKind::Static, 0, "&Folders:", 110, 6, 96, 9);
    add(IDC_FILEDLG_FOLDER, CtlKind::Static, 0, "", 110, 18, 96, 9);
    add(IDC_FILEDLG_FOLDERS, CtlKind::ListBox, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT, "",
        110, 32, 96, 68);
    add(-1, CtlKind::Static, 0, "List files of &type:", 6, 104, 90, 9);
    add(IDC_FILEDLG_FILTER, CtlKind::ComboBox, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, "", 6,
        114, 90, 36);
    add(IDOK, CtlKind::PushButton, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK", 212, 6, 50, 14);
    add(IDCANCEL, CtlKind::PushButton, WS_TABSTOP | WS_GROUP, "Cancel", 212, 24, 50, 14);
    if (m_ofn.Flags & OFN_SHOWHELP)
        add(IDC_FILEDLG_HELP, CtlKind::PushButton, WS_TABSTOP | WS_GROUP, "&Help", 212, 46, 50, 14);
    if (!(m_ofn.Flags & OFN_HIDEREADONLY))
        add(IDC_FILEDLG_READONLY, CtlKind::CheckBox, WS_TABSTOP | WS_GROUP, "&Read only", 212, 68,
            50, 12);
    InitModalIndirect(t, m_pParentWnd);
    return CDialog::DoModal();
}

void CFileDialog::RunModalLoop() {
    if (HWND h = Live(this)) {
        // The filter list and the folder, filled once the window exists.
        if (auto* cb = static_cast<CComboBox*>(GetDlgItem(IDC_FILEDLG_FILTER))) {
            if (cb->GetCount() <= 0) {
                for (auto& [desc, pat] : GetFilters())
                    cb->AddString(desc.c_str());
                cb->SetCurSel(m_ofn.nFilterIndex > 0 ? static_cast<int>(m_ofn.nFilterIndex) - 1
                                                     : 0);
            }
        }
        if (CWnd* f = GetDlgItem(IDC_FILEDLG_FOLDER)) {
            std::string dir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
            if (dir.empty())
                port::GetCurrentDirectory(&dir);
            f->SetWindowText(dir.c_str());
        }
        (void)h;
    }
    if (auto* b = port::ui::GetBackend())
        b->RunFileDialog(*this);
    else
        EndModalLoop(-1);
}

void CFileDialog::OnOK() {
    CString name;
    GetDlgItemText(IDC_FILEDLG_NAME, name);
    name.Trim();
    if (name.IsEmpty())
        return;
    AcceptPath(name);
}

namespace port::ui {

BOOL ChooseDirectory(CWnd* pParent, CString& path, LPCTSTR title, LPCTSTR initialDir) {
    Backend* b = GetBackend();
    if (!b)
        return FALSE;
    DirectoryRequest r;
    r.owner = pParent;
    r.title = title ? title : "";
    r.initialDir = initialDir ? initialDir : "";
    std::string chosen;
    if (!b->ChooseDirectory(r, &chosen))
        return FALSE;
    path = chosen;
    return TRUE;
}

} // namespace port::ui
