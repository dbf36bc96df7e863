// File dialogs and the directory chooser.
//
// CFileDialog is a modal dialog whose window holds the old-style layout's
// controls, so that derived dialogs can find, hide and replace them in
// OnInitDialog: static "File &name:", edit 1152 (the file name), list 1120
// (files), static 1088 (the folder), list 1121 (folders), combo 1136 (the
// filter), OK 1, Cancel 2, check box 1040 "&Read only" (unless
// OFN_HIDEREADONLY) and push button 1038 "&Help" (only with OFN_SHOWHELP and
// in the old-style layout: with OFN_EXPLORER, which the constructor sets,
// the Help button belongs to the frame and the dialog has no control 1038).
// The dialog keeps its own browsing state: the folder it looks at (shown in
// static 1088, its subfolders in list 1121 with ".." first), the filter
// chosen in combo 1136 or a pattern typed into the name field, and the
// files of the folder that match it in list 1120. Its rules (opening a
// folder, picking a file, the accept step with its checks, boxes and
// questions) are the dialog's own, so every backend only draws the window
// and delivers input to it like to any dialog (Backend::RunFileDialog); the
// headless backend's `choose` goes through the same accept step.
#pragma once

#include "port/portapi.h"

#include "port/ui/dialog.h"

#include <string>
#include <utility>
#include <vector>

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Control ids of the file dialog's window.
inline constexpr int IDC_FILEDLG_HELP = 1038; // psh15
inline constexpr int IDC_FILEDLG_READONLY = 1040;
inline constexpr int IDC_FILEDLG_FOLDER = 1088;
inline constexpr int IDC_FILEDLG_FILES = 1120;
inline constexpr int IDC_FILEDLG_FOLDERS = 1121;
inline constexpr int IDC_FILEDLG_FILTER = 1136;
inline constexpr int IDC_FILEDLG_NAME = 1152;

struct PORT_API OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    CWnd* hwndOwner = nullptr;
    LPCTSTR lpstrFilter = nullptr; // pairs separated by '\0', ended by "\0\0"
    DWORD nFilterIndex = 1;        // 1-based
    LPTSTR lpstrFile = nullptr;    // the chosen path after OK
    DWORD nMaxFile = 0;
    LPTSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCTSTR lpstrInitialDir = nullptr;
    LPCTSTR lpstrTitle = nullptr; // the caption; null: "Open" or "Save As"
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCTSTR lpstrDefExt = nullptr;
};

class PORT_API CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd) : CDialog() { m_pParentWnd = pParentWnd; }
};

class PORT_API CFileDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter: "Text (*.txt)|*.txt|All (*.*)|*.*||". The constructor adds
    // OFN_EXPLORER and OFN_ENABLESIZING, as the class library does.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                         LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;

    // IDOK after a path was accepted, IDCANCEL after cancel, or whatever a
    // handler gave EndDialog.
    INT_PTR DoModal() override;

    CString GetPathName() const; // the full path chosen
    CString GetFileName() const; // its last component
    CString GetFileExt() const;  // the extension without the dot

    // For backends.
    bool IsOpenDialog() const { return m_bOpenFileDialog != FALSE; }
    CString GetTitle() const; // m_ofn.lpstrTitle, else "Open" / "Save As"
    CString GetDefaultExt() const { return m_strDefExt; }
    CString GetInitialFileName() const { return m_strInitialFile; }
    // The filter as the constructor takes it ("Text (*.txt)|*.txt||").
    std::string GetFilterText() const;
    // (description, patterns) pairs of the filter; patterns are ';'-separated.
    std::vector<std::pair<std::string, std::string>> GetFilters() const;
    // True when `name` matches one of the ';'-separated patterns.
    static bool MatchesPattern(const std::string& patterns, const std::string& name);
    // Checks a path against the options (file must exist, path must exist)
    // without accepting it; false with the text to show the user.
    bool CheckPath(const CString& path, CString* problem) const;
    // The overwrite question for save dialogs with OFN_OVERWRITEPROMPT and
    // an existing file; empty when none is to be asked. Open dialogs ask
    // none, and they alone check OFN_FILEMUSTEXIST.
    CString OverwriteQuestion(const CString& path) const;
    // `path` as it is accepted: made absolute against the current
    // directory, the default extension added to a name without one.
    CString CompletePath(const CString& path) const;
    // Takes `path` as the user's choice (CompletePath) and ends the dialog
    // with IDOK, without any check.
    void AcceptPath(const CString& path);

    // The accept step: what OK does with a name typed into edit 1152 (or a
    // file picked in list 1120), and what the headless `choose` does with
    // its path. A blank text does nothing; a wildcard pattern becomes the
    // filter of the file list; a folder is opened; anything else is a file,
    // taken relative to the folder being looked at: the options' checks
    // (CheckPath) show their text in a warning box and keep the dialog open,
    // the overwrite question (OverwriteQuestion) is asked with No as its
    // default, and only then is the path accepted. True when the dialog
    // ended with IDOK.
    BOOL SubmitName(const CString& typed);

    // ---- browsing ----
    // The folder being looked at.
    CString GetCurrentFolder() const { return CString(m_strFolder); }
    // Opens a folder: a name of list 1121 (".." is the parent) or a path.
    void OpenFolder(const CString& nameOrPath);
    // The patterns the file list shows: a typed pattern, else the chosen
    // filter's (empty: every file).
    std::string CurrentPatterns() const;
    // Fills static 1088 and lists 1121 and 1120 again.
    void RefreshListing();

    OPENFILENAME m_ofn;

protected:
    BOOL OnInitDialog() override; // fills the filter, the name and the lists
    // OK or Enter: on the folder list opens the chosen folder, on the file
    // list submits the chosen file, elsewhere submits the text of edit 1152.
    void OnOK() override;
    void RunModalLoop() override;

    afx_msg void OnFileSelChange();
    afx_msg void OnFileDblClk();
    afx_msg void OnFolderDblClk();
    afx_msg void OnFilterChange();
    DECLARE_MESSAGE_MAP()

private:
    // The selected entry of list box nListId; FALSE when none is selected.
    BOOL SelectedName(int nListId, CString& name);

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strInitialFile;
    std::string m_filter; // '\0'-separated, as m_ofn.lpstrFilter points to
    CString m_strPathName;
    std::vector<char> m_fileBuffer;
    std::string m_strFolder;
    std::string m_strTypedFilter; // a pattern typed into the name field
};

namespace port::ui {

// What a dialog shows of a folder.
struct PORT_API FolderListing {
    std::vector<std::string> folders; // subfolders, sorted, hidden ones left out
    std::vector<std::string> files;   // files matching the patterns (wantFiles only)
    bool ok = true;                   // false: the folder could not be read
};
// Lists `dir`. Names beginning with "." are hidden and left out. `patterns`
// are ';'-separated wildcards ("*.cpm;*.lib"); empty matches every file.
PORT_API FolderListing ListFolder(const std::string& dir, const std::string& patterns,
                                  bool wantFiles);
// `path` with "/" separators, no doubled or trailing "/" (except the root),
// and "." and ".." components resolved by name; "." for an empty result.
PORT_API std::string NormalizeFolder(const std::string& path);
// What a typed path names, seen from `folder`: "~" expanded, relative paths
// taken from `folder`, normalised. Empty for an empty or blank text.
PORT_API std::string ResolvePath(const std::string& folder, const std::string& typed);

// The directory chooser: asks the user for a directory. TRUE with the
// chosen path in `path`, FALSE when the user cancelled (path unchanged).
// `title` and `initialDir` may be null.
PORT_API BOOL ChooseDirectory(CWnd* pParent, CString& path, LPCTSTR title = nullptr,
                     LPCTSTR initialDir = nullptr);
} // namespace port::ui
