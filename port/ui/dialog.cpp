/*
 * Builds dialog windows from templates, runs them modally or modelessly, and drives the data
 * exchange. DoModal, Create and CreateIndirect all go through CreateFromTemplate, which makes the
 * window and its controls and then sends WM_INITDIALOG; m_bModal, set before that call, decides
 * whether EndDialog stops a loop or hides the window. UpdateData runs DoDataExchange, and
 * CDataExchange::Fail leaves it by throwing DdxFailure, which UpdateData turns into FALSE.
 */
#include "port/ui/dialog.h"

#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/ddx.h"
#include "port/ui/wndimpl.h"

using namespace port::ui::detail;

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DdxFailure {};

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// The window must not outlive its object. Derived parts are already destroyed here, so virtual
// calls made during DestroyWindow reach CDialog's versions, not a derived class's.
CDialog::~CDialog() {
    if (Live(this))
        DestroyWindow();
}

const DlgTemplate* CDialog::FindTemplate() const {
    if (m_bHasIndirect)
        return &m_indirect;
    return AfxFindDialogTemplate(m_nIDTemplate);
}

void CDialog::InitModalIndirect(const DlgTemplate& dlgTemplate, CWnd* pParentWnd) {
    // Copied, so the caller's template need not live until DoModal.
    m_indirect = dlgTemplate;
    m_bHasIndirect = true;
    m_nIDTemplate = dlgTemplate.id;
    m_pParentWnd = pParentWnd;
}

BOOL CDialog::CreateFromTemplate(const DlgTemplate* t, CWnd* pParent, bool asChild) {
    if (!t || Live(this))
        return FALSE;
    HWND parent = asChild ? Live(pParent) : nullptr;
    HWND owner = asChild ? nullptr : Live(pParent);
    // A template style of 0 means the default: a child for a page, a captioned popup for a dialog.
    DWORD style = t->style ? t->style : (asChild ? WS_CHILD : (WS_POPUP | WS_CAPTION));
    HWND h = NewWindow(asChild ? WindowRole::Page : WindowRole::Dialog, CtlKind::Static, parent,
                       owner, asChild ? 0 : static_cast<int>(t->id), style, t->caption,
                       CRect(0, 0, t->cx, t->cy));
    h->ownFont.m_strFaceName = t->fontName.c_str();
    h->ownFont.m_nPointSize = t->fontSize;
    h->font = &h->ownFont;
    // Attached before the controls are made and WM_INITDIALOG is sent, so that the message finds
    // this object.
    AttachObject(h, this);
    HWND firstTab = nullptr;
    for (const DlgItemTemplate& it : t->items) {
        DWORD cs = it.style | WS_CHILD | WS_VISIBLE;
        // Templates give a size but CRect takes edges: x 10 with cx 50 gives a right edge of 60.
        HWND c = NewWindow(WindowRole::Control, it.kind, h, nullptr, it.id, cs, it.text,
                           CRect(it.x, it.y, it.x + it.cx, it.y + it.cy));
        c->visible = true;
        c->bitmap = it.bitmap;
        c->autoButton = it.kind == CtlKind::RadioButton || it.kind == CtlKind::CheckBox;
        if (it.kind == CtlKind::ListBox || it.kind == CtlKind::ComboBox || it.kind == CtlKind::Grid)
            c->text.clear();
        // The first default push button in template order wins; later ones leave defId alone.
        if ((it.style & BS_DEFPUSHBUTTON) && it.kind == CtlKind::PushButton && !h->defId)
            h->defId = static_cast<UINT>(it.id);
        if (!firstTab && (cs & WS_TABSTOP) && c->enabled)
            firstTab = c;
    }
    if (!asChild) {
        CenterWindow();
        Notify(h, port::ui::WindowChange::Created);
        // Focus is set before WM_INITDIALOG, so OnInitDialog can still move it elsewhere.
        if (firstTab)
            SetFocusHwnd(firstTab);
    }
    SendMessage(WM_INITDIALOG, 0, 0);
    // A WM_INITDIALOG handler may have destroyed the window, which counts as a failed creation.
    return Live(this) != nullptr;
}

INT_PTR CDialog::DoModal() {
    const DlgTemplate* t = FindTemplate();
    if (!t || !port::ui::GetBackend() || Live(this))
        return -1;
    m_nModalResult = -1;
    // These flags are set before creation because OnInitDialog may already call EndDialog, which
    // must then take the modal path.
    m_bContinueModal = true;
    m_bModal = true;
    // Read before creation, which moves the focus to the new dialog's first tab stop.
    HWND focusBefore = FocusHwnd();
    PushModal(this);
    if (!CreateFromTemplate(t, m_pParentWnd, false)) {
        PopModal(this);
        m_bModal = false;
        RestoreFocus(focusBefore);
        return -1;
    }
    // False when the dialog was ended during creation; it is then never shown, and the result
    // given to EndDialog is still returned.
    if (ContinueModal()) {
        ShowWindow(SW_SHOW);
        RunModalLoop();
    }
    PopModal(this);
    m_bContinueModal = false;
    DestroyWindow();
    m_bModal = false;
    RestoreFocus(focusBefore);
    return m_nModalResult;
}

void CDialog::RunModalLoop() {
    if (auto* b = port::ui::GetBackend())
        b->RunDialog(*this);
    else
        EndModalLoop(-1);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    // A null parent keeps the one given to the constructor.
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    // Makes FindTemplate look up the id even if an indirect template was set earlier.
    m_bHasIndirect = false;
    const DlgTemplate* t = FindTemplate();
    if (!t)
        return FALSE;
    m_bModal = false;
    if (!CreateFromTemplate(t, m_pParentWnd, false))
        return FALSE;
    if (HWND h = Live(this)) {
        h->modeless = true;
        if (t->style & WS_VISIBLE)
            ShowWindow(SW_SHOW);
    }
    return TRUE;
}

BOOL CDialog::CreateIndirect(const DlgTemplate& dlgTemplate, CWnd* pParentWnd) {
    m_indirect = dlgTemplate;
    m_bHasIndirect = true;
    m_nIDTemplate = dlgTemplate.id;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bModal = false;
    // Uses the member copy, not the caller's template.
    if (!CreateFromTemplate(&m_indirect, m_pParentWnd, false))
        return FALSE;
    if (HWND h = Live(this)) {
        h->modeless = true;
        if (dlgTemplate.style & WS_VISIBLE)
            ShowWindow(SW_SHOW);
    }
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_bModal)
        EndModalLoop(nResult);
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        // Only DdxFailure is caught; other exceptions pass through. An override of DoDataExchange
        // must not swallow it, or a failed check would be reported as success.
        DoDataExchange(&dx);
    } catch (const DdxFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed check leaves the dialog open for the user to correct the entry.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

DWORD CDialog::GetDefID() const {
    HWND h = Live(this);
    // The id is in the low word and the marker in the high word: id 1 gives 0x534B0001.
    return (h && h->defId) ? static_cast<DWORD>(MAKELONG(h->defId, DC_HASDEFID)) : 0;
}

void CDialog::SetDefID(UINT nID) {
    if (HWND h = Live(this))
        h->defId = nID;
}

// ---- data exchange -----------------------------------------------------------

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    CWnd* c = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    // Recorded even when the control is missing, so Fail never goes back to an earlier control.
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    return c ? c->m_hWnd : nullptr;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    // Must follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (m_pDlgWnd)
        if (CWnd* c = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            // The focus is set before the throw; for an edit control, 0 to -1 then selects the
            // whole text, ready to be typed over.
            c->SetFocus();
            if (m_bEditLastControl)
                static_cast<CEdit*>(c)->SetSel(0, -1);
        }
    throw DdxFailure{};
}
