#include "lwizard/projdialogs.h"

#include "lwizard/resource.h"

namespace {

const char kProjectFilter[] = "Project Files (*.cpm)|*.cpm|All Files (*.*)|*.*||";

constexpr DWORD kOpenFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                             OFN_SHOWHELP | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES;
constexpr DWORD kImportFlags =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES;
constexpr DWORD kExportFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                               OFN_SHOWHELP | OFN_EXTENSIONDIFFERENT | OFN_PATHMUSTEXIST |
                               OFN_FILEMUSTEXIST | OFN_LONGNAMES;

// Dialog units: the "Full Settings" box (a check box and 13 characters of
// 4 units, with room), and the margin at the dialog's right edge.
constexpr int kFullSettingsWidth = 72;
constexpr int kDialogMargin = 6;

// The old-style layout: the explorer option the file dialog adds by itself
// goes again.
void UseOldStyle(OPENFILENAME& ofn) {
    ofn.Flags &= ~static_cast<DWORD>(OFN_EXPLORER);
}

// Where the Help button is, in the dialog's client coordinates; false when
// the layout has none. The button is hidden.
bool TakeHelpButtonPlace(CWnd* dlg, CRect* place) {
    CWnd* help = dlg->GetDlgItem(IDC_FILEDLG_HELP);
    if (!help)
        return false;
    help->GetWindowRect(place);
    dlg->ScreenToClient(place);
    help->ShowWindow(SW_HIDE);
    return true;
}

} // namespace

// ---- open ---------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLwzProjOpenDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CLwzProjOpenDialog, CFileDialog)
ON_BN_CLICKED(IDC_LWZ_PROJCREATE, OnCreate)
END_MESSAGE_MAP()

CLwzProjOpenDialog::CLwzProjOpenDialog(CWnd* pParentWnd)
    : CFileDialog(TRUE, nullptr, nullptr, kOpenFlags, kProjectFilter, pParentWnd),
      m_wizard(IDS_LWZ_PROJECTWIZARD, 0, pParentWnd, 0), m_bCreated(0) {
    UseOldStyle(m_ofn);
}

CLwzProjOpenDialog::~CLwzProjOpenDialog() = default;

BOOL CLwzProjOpenDialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    CenterWindow(GetDesktopWindow());
    CString title;
    title.LoadString(IDS_LWZ_OPENPROJECT);
    SetWindowText(title);
    m_bCreated = 0;
    CRect place;
    if (TakeHelpButtonPlace(this, &place)) {
        CString text;
        text.LoadString(IDS_LWZ_CREATE);
        m_btnCreate.Create(text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, place, this,
                           IDC_LWZ_PROJCREATE);
        m_btnCreate.SetFont(GetFont());
    }
    return TRUE;
}

void CLwzProjOpenDialog::OnCreate() {
    EndDialog(ID_WIZFINISH);
    // The file dialog is closing: the wizard runs on its own.
    ShowWindow(SW_HIDE);
    if (m_wizard.DoModal() == ID_WIZFINISH)
        m_bCreated = 1;
}

CString CLwzProjOpenDialog::GetProjPathName() const {
    return m_bCreated == 1 ? m_wizard.m_strProjectFile : GetPathName();
}

BOOL CLwzProjOpenDialog::HasProjPathName(int modalResult) const {
    return m_bCreated == 1 || modalResult == IDOK;
}

// ---- import -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLwzProjImportDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CLwzProjImportDialog, CFileDialog)
END_MESSAGE_MAP()

CLwzProjImportDialog::CLwzProjImportDialog(CWnd* pParentWnd)
    : CFileDialog(TRUE, nullptr, nullptr, kImportFlags, kProjectFilter, pParentWnd) {
    UseOldStyle(m_ofn);
}

CLwzProjImportDialog::~CLwzProjImportDialog() = default;

BOOL CLwzProjImportDialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    SetWindowText("Import Project");
    if (CWnd* help = GetDlgItem(IDC_FILEDLG_HELP))
        help->ShowWindow(SW_HIDE);
    return TRUE;
}

// ---- export -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLwzProjExportDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CLwzProjExportDialog, CFileDialog)
ON_BN_CLICKED(IDC_LWZ_PROJCREATE, OnFullExport)
END_MESSAGE_MAP()

CLwzProjExportDialog::CLwzProjExportDialog(CWnd* pParentWnd)
    : CFileDialog(FALSE, "cpm", nullptr, kExportFlags, kProjectFilter, pParentWnd),
      m_bFullExport(0) {
    UseOldStyle(m_ofn);
}

CLwzProjExportDialog::~CLwzProjExportDialog() = default;

BOOL CLwzProjExportDialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    SetWindowText("Export Project");
    CRect place;
    if (TakeHelpButtonPlace(this, &place)) {
        // The Help button's place is too narrow for the box and its text:
        // the box gets the width its text needs, and the dialog grows with
        // it where it has to.
        place.right = place.left + kFullSettingsWidth;
        CRect client;
        GetClientRect(&client);
        if (place.right + kDialogMargin > client.right) {
            CRect window;
            GetWindowRect(&window);
            MoveWindow(window.left, window.top,
                       window.Width() + place.right + kDialogMargin - client.right,
                       window.Height());
        }
        m_chkFull.Create("Full Settings", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                         place, this, IDC_LWZ_PROJCREATE);
        m_chkFull.SetFont(GetFont());
    }
    return TRUE;
}

void CLwzProjExportDialog::OnFullExport() {
    m_bFullExport = m_chkFull.GetCheck() == BST_CHECKED ? 1 : 0;
}
