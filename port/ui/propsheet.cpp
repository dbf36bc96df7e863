/*
 * Runs a set of dialog pages inside one modal window, either as a plain sheet with OK and Apply or
 * as a wizard with Back, Next and Finish. DoModal builds the window and its buttons, shows the
 * start page and hands control to the backend; button clicks then arrive in PressButton, which
 * asks the pages through WM_NOTIFY before it moves on or ends the sheet. ChangePage creates page
 * windows on demand and makes the switch. Sheet and pages point at each other without ownership,
 * so each destructor unhooks the other side. Page handlers may alter the page list or end the
 * sheet, which is why indices and Live are looked up again after several calls.
 */
#include "port/ui/propsheet.h"

#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/msgbox.h"
#include "port/ui/wndimpl.h"

#include <algorithm>

using namespace port::ui::detail;
using port::ui::WindowChange;

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

// ---- CPropertyPage -------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) {
    Construct(nIDTemplate, nIDCaption);
}

CPropertyPage::~CPropertyPage() {
    // Takes the page out of the sheet's list so that no pointer to it stays there. If it was the
    // active page of a running sheet, this also activates a neighbour.
    if (m_pSheet)
        m_pSheet->RemovePage(this);
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
    m_nIDTemplate = nIDTemplate;
    m_nIDHelp = nIDTemplate;
    m_nIDCaption = nIDCaption;
}

BOOL CPropertyPage::OnSetActive() {
    // The flag is set again whenever the window is created, so the first activation leaves the
    // controls as the page's initialisation filled them. Later activations copy the members over
    // whatever the controls hold.
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}
BOOL CPropertyPage::OnApply() {
    // OnOK returns nothing, so a page that wants to refuse OK or Apply has to override OnApply and
    // return FALSE.
    OnOK();
    return TRUE;
}
void CPropertyPage::OnReset() {
    OnCancel();
}
// Empty, so that CDialog's handling does not run for a page: ending the modal loop is the sheet's
// job.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}
BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}
LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}
BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

CWnd* CPropertyPage::GetParent() const {
    if (CWnd* p = CWnd::GetParent())
        return p;
    return m_pSheet;
}

CString CPropertyPage::GetCaption() const {
    // The sources are tried in order: explicit title, string resource, template caption. An id
    // without a string falls through to the template, and without a template the caption is empty.
    if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle)
        return CString(m_psp.pszTitle);
    if (m_nIDCaption)
        if (const std::string* s = AfxFindString(m_nIDCaption))
            return CString(*s);
    if (const DlgTemplate* t = FindTemplate())
        return CString(t->caption);
    return CString();
}

BOOL CPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The notifications a control sends when its content or choice changes
    // (the codes mean different things for different kinds).
    CWnd* from = lParam ? CWnd::FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr;
    // Changes made while ChangePage creates or activates a page (m_nSettingUp above 0) are the
    // page's own, and those reported once the sheet is ending no longer matter. Commands that come
    // from no control leave from null.
    if (from && m_pSheet && m_pSheet->m_nSettingUp == 0 && m_pSheet->ContinueModal()) {
        UINT code = HIWORD(wParam);
        bool change = false;
        switch (from->GetControlKind()) {
        case CtlKind::Edit:
            change = code == EN_CHANGE;
            break;
        case CtlKind::PushButton:
        case CtlKind::RadioButton:
        case CtlKind::CheckBox:
            change = code == BN_CLICKED;
            break;
        case CtlKind::ListBox:
            change = code == LBN_SELCHANGE;
            break;
        case CtlKind::ComboBox:
            change = code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
            break;
        case CtlKind::Grid:
            change = code == GN_CELLCHANGE;
            break;
        default:
            break;
        }
        // Nothing clears the flag during a run, so a change the user takes back still counts;
        // DoModal resets it for the next run.
        if (change)
            m_pSheet->m_bUserChanged = true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The page's message map goes first, so a handler there replaces the virtual function for that
    // code.
    if (CDialog::OnNotify(wParam, lParam, pResult))
        return TRUE;
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm || !pResult)
        return FALSE;
    // The sheet reads 0 as consent and anything else as refusal, so the BOOL answers are inverted:
    // OnKillActive returning FALSE becomes 1 and keeps the page.
    switch (nm->code) {
    case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        return TRUE;
    case PSN_KILLACTIVE:
        *pResult = !OnKillActive();
        return TRUE;
    case PSN_APPLY:
        *pResult = OnApply() ? 0 : 2;
        return TRUE;
    case PSN_RESET:
        OnReset();
        return TRUE;
    case PSN_QUERYCANCEL:
        *pResult = !OnQueryCancel();
        return TRUE;
    // Passed on unchanged, because the value may be a template id that Next looks up with
    // FindPageById.
    case PSN_WIZNEXT:
        *pResult = OnWizardNext();
        return TRUE;
    case PSN_WIZBACK:
        *pResult = OnWizardBack();
        return TRUE;
    case PSN_WIZFINISH:
        *pResult = !OnWizardFinish();
        return TRUE;
    case PSN_HELP:
        *pResult = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- CPropertySheet ------------------------------------------------------------

namespace {
constexpr int kMargin = 7;
constexpr int kButtonW = 50;
constexpr int kButtonH = 14;
constexpr int kGap = 4;
} // namespace

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
    Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    Construct(pszCaption, pParentWnd, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
    // The window has to go while the sheet object is still whole; the pages are detached
    // afterwards.
    if (Live(this))
        DestroyWindow();
    // Pages may outlive the sheet. With the pointer cleared, their destructors do not call
    // RemovePage on a sheet that is gone.
    for (CPropertyPage* p : m_pages)
        p->m_pSheet = nullptr;
}

void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
    const std::string* s = AfxFindString(nIDCaption);
    Construct(s ? s->c_str() : "", pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    m_strCaption = pszCaption;
    m_pParentWnd = pParentWnd;
    m_nStartPage = iSelectPage;
    // DoModal and OnInitDialog read m_nStartPage, not this copy; to choose another start page
    // before the run, call SetActivePage.
    m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    if (!pPage || GetPageIndex(pPage) >= 0)
        return;
    pPage->m_pSheet = this;
    m_pages.push_back(pPage);
    // A page larger than those before it enlarges the page area and moves the buttons.
    if (Live(this))
        LayOut();
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    int i = GetPageIndex(pPage);
    if (i >= 0)
        RemovePage(i);
}

void CPropertySheet::RemovePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount())
        return;
    CPropertyPage* page = m_pages[static_cast<size_t>(nPage)];
    // The window is destroyed while the page is still listed and still knows its sheet; the links
    // are cut afterwards.
    if (Live(page))
        page->DestroyWindow();
    page->m_bFirstSetActive = true;
    m_pages.erase(m_pages.begin() + nPage);
    page->m_pSheet = nullptr;
    // Keeps m_nActive on the same page after the erase: with page 3 active, removing page 1 makes
    // the active index 2.
    if (nPage < m_nActive) {
        --m_nActive;
    } else if (nPage == m_nActive) {
        // Cleared first so that ChangePage finds no old page to hide. The removed page is not
        // asked for OnKillActive.
        m_nActive = -1;
        // Takes the page that slid into the gap, or the new last one: removing active page 2 of
        // three leaves two pages, and min(2, 1) picks page 1. Refusals are skipped towards the
        // front.
        if (Live(this) && !m_pages.empty())
            ChangePage(std::min(nPage, GetPageCount() - 1), -1);
    }
}

int CPropertySheet::GetPageCount() const {
    return static_cast<int>(m_pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    if (nPage < 0 || nPage >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(nPage)];
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), pPage);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(GetActiveIndex());
}

int CPropertySheet::GetActiveIndex() const {
    // Before the sheet runs this is the page it would start with, so GetActivePage works then too.
    if (Live(this))
        return m_nActive;
    return static_cast<int>(m_nStartPage);
}

BOOL CPropertySheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount())
        return FALSE;
    if (!Live(this)) {
        m_nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    if (nPage == m_nActive)
        return TRUE;
    if (!CanLeaveActive())
        return FALSE;
    // A refused page is skipped in the direction of travel: going from 3 to 1, a refusal by 1
    // tries 0 next. If none accepts, the result is FALSE and the old page stays shown, though its
    // OnKillActive has already run.
    return ChangePage(nPage, nPage < m_nActive ? -1 : 1);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    // A page that is not in the sheet has index -1, which the range check turns into FALSE.
    return SetActivePage(GetPageIndex(pPage));
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT) {
    m_strCaption = lpszText;
    if (Live(this))
        SetWindowText(lpszText);
}

void CPropertySheet::SetWizardMode() {
    m_bWizard = true;
    m_psh.dwFlags |= PSH_WIZARD;
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    // Without a window the call has no effect; DoModal starts each run with Back and Next set.
    if (Live(this))
        PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags));
}

void CPropertySheet::SetFinishText(LPCTSTR lpszText) {
    // Null before the sheet runs and in a sheet that is not a wizard, so the text is then dropped.
    if (CWnd* f = GetDlgItem(ID_WIZFINISH)) {
        f->SetWindowText(lpszText);
        // Applied at once on top of the flags last applied, so a PSM_SETWIZBUTTONS still in the
        // queue overrides it later.
        ApplyWizardButtons(m_dwWizButtons | PSWIZB_FINISH);
    }
}

void CPropertySheet::ReservePageSize(CPropertyPage* pPage) {
    // The pointer is kept and its template is read at each layout, so a reserved page has to live
    // as long as the sheet is laid out.
    if (pPage && std::find(m_reserved.begin(), m_reserved.end(), pPage) == m_reserved.end())
        m_reserved.push_back(pPage);
    LayOut();
}

CSize CPropertySheet::GetPageAreaSize() const {
    int w = 0, ht = 0;
    // Width and height are maximised separately: pages of 200 x 100 and 150 x 140 give an area of
    // 200 x 140. A page without a template adds nothing.
    for (const auto* pages : {&m_pages, &m_reserved})
        for (CPropertyPage* p : *pages)
            if (const DlgTemplate* t = p->FindTemplate())
                w = std::max(w, t->cx), ht = std::max(ht, t->cy);
    return CSize(w, ht);
}

void CPropertySheet::LayOut() {
    HWND h = Live(this);
    if (!h)
        return;
    CSize area = GetPageAreaSize();
    int w = area.cx, ht = area.cy;
    // Finish is missing from the wizard's row because it shares Next's place and is moved along
    // with it below.
    std::vector<int> ids = m_bWizard ? std::vector<int>{ID_WIZBACK, ID_WIZNEXT, IDCANCEL, IDHELP}
                                     : std::vector<int>{IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
    // Four buttons need 4 * (50 + 4) - 4 = 212, so the sheet is at least 226 wide. The row is
    // aligned right: at that width it starts at x = 7.
    int rowW = static_cast<int>(ids.size()) * (kButtonW + kGap) - kGap;
    int sheetW = std::max(w, rowW + 2 * kMargin);
    int y = ht + kMargin;
    int x = sheetW - kMargin - rowW;
    for (int id : ids) {
        if (CWnd* b = GetDlgItem(id))
            b->MoveWindow(x, y, kButtonW, kButtonH);
        if (id == ID_WIZNEXT)
            if (CWnd* f = GetDlgItem(ID_WIZFINISH))
                f->MoveWindow(x, y, kButtonW, kButtonH);
        x += kButtonW + kGap;
    }
    // Pages sit at the area's top left corner and keep their own size, even when the area is
    // larger.
    for (CPropertyPage* p : m_pages)
        if (HWND ph = Live(p)) {
            CRect r = ph->rect;
            p->MoveWindow(0, 0, std::max(r.Width(), 0), std::max(r.Height(), 0));
        }
    CRect r = h->rect;
    MoveWindow(r.left, r.top, sheetW, y + kButtonH + kMargin);
}

INT_PTR CPropertySheet::DoModal() {
    // A sheet that is already running is refused as well, so DoModal cannot be nested on the same
    // object.
    if (m_pages.empty() || !port::ui::GetBackend() || Live(this))
        return -1;
    HWND h = NewWindow(WindowRole::Sheet, CtlKind::Static, nullptr, Live(m_pParentWnd), 0,
                       WS_POPUP | WS_CAPTION, m_strCaption.str(), CRect());
    // LayOut and GetDlgItem work through this object, so the window must be attached before the
    // buttons are placed.
    AttachObject(h, this);
    struct Btn {
        int id;
        const char* text;
        bool visible;
        bool enabled;
    };
    std::vector<Btn> buttons = m_bWizard ? std::vector<Btn>{{ID_WIZBACK, "< &Back", true, true},
                                                            {ID_WIZNEXT, "&Next >", true, true},
                                                            {ID_WIZFINISH, "&Finish", false, true},
                                                            {IDCANCEL, "Cancel", true, true},
                                                            {IDHELP, "&Help", true, true}}
                                         : std::vector<Btn>{{IDOK, "OK", true, true},
                                                            {IDCANCEL, "Cancel", true, true},
                                                            {ID_APPLY_NOW, "&Apply", true, false},
                                                            {IDHELP, "&Help", true, true}};
    for (const Btn& b : buttons) {
        HWND c = NewWindow(WindowRole::Control, CtlKind::PushButton, h, nullptr, b.id,
                           DWORD{WS_CHILD | WS_TABSTOP} | (b.visible ? DWORD{WS_VISIBLE} : 0u) |
                               (b.enabled ? 0u : DWORD{WS_DISABLED}),
                           b.text, CRect());
        c->visible = b.visible;
    }
    // The window was created with an empty rectangle, so it needs its size before it can be
    // centred.
    LayOut();
    CenterWindow();
    // State of one run, reset so that the same sheet can be run again. The result stays -1 if the
    // loop ends without EndDialog.
    m_nActive = -1;
    m_nModalResult = -1;
    m_bUserChanged = false;
    m_bContinueModal = true;
    m_dwWizButtons = PSWIZB_BACK | PSWIZB_NEXT;
    // Remembered before a page takes the focus, for RestoreFocus at the end.
    HWND focusBefore = FocusHwnd();
    PushModal(this);
    Notify(h, WindowChange::Created);
    SendMessage(WM_INITDIALOG, 0, 0);
    // Shows the start page when an OnInitDialog override has not done so. A start index past the
    // end is clamped: 5 with three pages gives 2. The sheet may already have been ended or
    // destroyed by the initialisation, hence the other tests.
    if (Live(this) && m_nActive < 0 && ContinueModal())
        ChangePage(std::min<int>(static_cast<int>(m_nStartPage), GetPageCount() - 1), 1);
    // If the initialisation ended the sheet, it is not shown, and the result given to EndDialog is
    // still returned.
    if (Live(this) && ContinueModal()) {
        ShowWindow(SW_SHOW);
        port::ui::GetBackend()->RunPropertySheet(*this);
    }
    PopModal(this);
    m_bContinueModal = false;
    if (Live(this))
        DestroyWindow();
    // The page windows went with the sheet, so the next activation of each page counts as its
    // first again.
    for (CPropertyPage* p : m_pages)
        p->m_bFirstSetActive = true;
    m_nActive = -1;
    RestoreFocus(focusBefore);
    return m_nModalResult;
}

BOOL CPropertySheet::OnInitDialog() {
    if (m_nActive < 0 && !m_pages.empty())
        ChangePage(std::min<int>(static_cast<int>(m_nStartPage), GetPageCount() - 1), 1);
    return TRUE;
}

void CPropertySheet::EndDialog(int nEndID) {
    // This stops the loop only; DoModal destroys the windows after the backend returns. Page
    // handlers can therefore call it while their own window is in use.
    EndModalLoop(nEndID);
}

LRESULT CPropertySheet::SendToPage(CPropertyPage* pPage, UINT code) {
    // A page without a window has nothing to object to, and 0 counts as consent.
    if (!Live(pPage))
        return 0;
    // Lives on the stack, which is enough because SendMessage returns after the page has handled
    // it; such a notification must not be posted.
    NMHDR nm;
    nm.hwndFrom = m_hWnd;
    nm.idFrom = 0;
    nm.code = code;
    return pPage->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

bool CPropertySheet::CreatePageWindow(CPropertyPage* pPage) {
    if (Live(pPage))
        return true;
    const DlgTemplate* t = pPage->FindTemplate();
    if (!t)
        return false;
    pPage->m_bFirstSetActive = true;
    pPage->m_bModal = false;
    if (!pPage->CreateFromTemplate(t, this, true))
        return false;
    // Kept hidden until the page accepts PSN_SETACTIVE, since a refused page must not appear over
    // the current one.
    if (HWND ph = Live(pPage))
        ph->visible = false;
    // Tested again because the page's OnInitDialog may have destroyed the window.
    return Live(pPage) != nullptr;
}

bool CPropertySheet::ChangePage(int nNew, int nDir) {
    // A step of 0 would try the same refusing page forever.
    if (nDir == 0)
        nDir = 1;
    // What the pages write into their controls while they are made and
    // activated is not the user's doing.
    struct SettingUp {
        // A count rather than a flag, because a page's handler can cause a nested ChangePage, for
        // example by removing the active page. The destructor restores it on every return path.
        int& n;
        explicit SettingUp(int& count) : n(count) { ++n; }
        ~SettingUp() { --n; }
    } settingUp(m_nSettingUp);
    for (int idx = nNew; idx >= 0 && idx < GetPageCount(); idx += nDir) {
        CPropertyPage* page = m_pages[static_cast<size_t>(idx)];
        // A page whose window cannot be made is skipped like one that refuses.
        if (!CreatePageWindow(page))
            continue;
        if (!Live(this))
            return false;
        // OnInitDialog may have changed the chain.
        idx = GetPageIndex(page);
        if (idx < 0)
            return false;
        LRESULT r = SendToPage(page, PSN_SETACTIVE);
        if (r != 0)
            continue;
        // Looked up after the new page has agreed, because its handlers may have shifted the list.
        // Until here the old page stays visible and active.
        CPropertyPage* old = GetPage(m_nActive);
        if (old && old != page && Live(old))
            old->ShowWindow(SW_HIDE);
        // Asked for again rather than taken from idx, since OnSetActive may have added or removed
        // pages in front.
        m_nActive = GetPageIndex(page);
        page->ShowWindow(SW_SHOW);
        if (CWnd* first = page->GetNextDlgTabItem(nullptr))
            first->SetFocus();
        else
            page->SetFocus();
        if (auto* b = port::ui::GetBackend())
            b->PageActivated(*this, *page);
        return true;
    }
    // The run of pages in this direction ended without consent; m_nActive and the shown page are
    // unchanged.
    return false;
}

bool CPropertySheet::CanLeaveActive() {
    CPropertyPage* page = GetPage(m_nActive);
    if (!page || !Live(page))
        return true;
    return SendToPage(page, PSN_KILLACTIVE) == 0;
}

int CPropertySheet::FindPageById(UINT nIDTemplate) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)]->GetTemplateID() == nIDTemplate)
            return i;
    return -1;
}

void CPropertySheet::Next() {
    CPropertyPage* page = GetPage(m_nActive);
    if (!page)
        return;
    LRESULT r = SendToPage(page, PSN_WIZNEXT);
    if (r == -1 || !Live(this))
        return;
    // Taken after OnWizardNext, which may add or remove pages according to the user's answers.
    int cur = GetPageIndex(page);
    // From page 1, a result of 0 leads to page 2, while 130 leads to the page whose template id is
    // 130. An unknown id gives -1, and the wizard stays where it is.
    int idx = r == 0 ? cur + 1 : FindPageById(static_cast<UINT>(r));
    if (cur < 0 || idx < 0 || idx >= GetPageCount())
        return;
    // Asked once the target is known to exist, so pressing Next on the last page does not run
    // OnKillActive.
    if (!CanLeaveActive())
        return;
    ChangePage(idx, 1);
}

void CPropertySheet::Back() {
    CPropertyPage* page = GetPage(m_nActive);
    if (!page)
        return;
    LRESULT r = SendToPage(page, PSN_WIZBACK);
    if (r == -1 || !Live(this))
        return;
    int cur = GetPageIndex(page);
    // On the first page 0 gives -1, and the wizard stays.
    int idx = r == 0 ? cur - 1 : FindPageById(static_cast<UINT>(r));
    if (cur < 0 || idx < 0 || idx >= GetPageCount())
        return;
    // Going back also needs the page's consent, so input that fails UpdateData(TRUE) in the base
    // OnKillActive holds the user here.
    if (!CanLeaveActive())
        return;
    ChangePage(idx, -1);
}

void CPropertySheet::Finish() {
    CPropertyPage* page = GetPage(m_nActive);
    if (!page)
        return;
    // PSN_KILLACTIVE is not sent on this path, so a last page that needs its controls' values must
    // fetch them in OnWizardFinish.
    if (SendToPage(page, PSN_WIZFINISH) != 0)
        return;
    EndDialog(ID_WIZFINISH);
}

void CPropertySheet::Cancel() {
    // The active page alone can veto the cancel; the others are merely told with PSN_RESET.
    if (CPropertyPage* page = GetPage(m_nActive))
        if (SendToPage(page, PSN_QUERYCANCEL) != 0)
            return;
    // A copy, because a page's OnReset may remove pages and would otherwise invalidate the loop's
    // iterators.
    std::vector<CPropertyPage*> pages = m_pages;
    for (CPropertyPage* p : pages)
        if (Live(p))
            SendToPage(p, PSN_RESET);
    EndDialog(IDCANCEL);
}

void CPropertySheet::Help() {
    if (CPropertyPage* page = GetPage(m_nActive))
        SendToPage(page, PSN_HELP);
}

void CPropertySheet::ApplyWizardButtons(DWORD dwFlags) {
    m_dwWizButtons = dwFlags;
    if (!Live(this) || !m_bWizard)
        return;
    if (CWnd* back = GetDlgItem(ID_WIZBACK))
        back->EnableWindow((dwFlags & PSWIZB_BACK) != 0);
    CWnd* next = GetDlgItem(ID_WIZNEXT);
    CWnd* finish = GetDlgItem(ID_WIZFINISH);
    // Either finish flag outranks PSWIZB_NEXT: Next is hidden even when its flag is set too. Just
    // one of the two buttons is shown, as they occupy the same place.
    if (dwFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) {
        if (next)
            next->ShowWindow(SW_HIDE);
        if (finish) {
            finish->ShowWindow(SW_SHOW);
            finish->EnableWindow((dwFlags & PSWIZB_FINISH) != 0);
        }
    } else {
        if (finish)
            finish->ShowWindow(SW_HIDE);
        if (next) {
            next->ShowWindow(SW_SHOW);
            next->EnableWindow((dwFlags & PSWIZB_NEXT) != 0);
        }
    }
    if (HWND h = Live(this))
        Notify(h, WindowChange::WizardButtons);
}

BOOL CPropertySheet::PressButton(int nButton) {
    switch (nButton) {
    case PSBTN_BACK:
        Back();
        return TRUE;
    case PSBTN_NEXT:
        Next();
        return TRUE;
    case PSBTN_FINISH:
        Finish();
        return TRUE;
    case PSBTN_CANCEL:
        Cancel();
        return TRUE;
    case PSBTN_HELP:
        Help();
        return TRUE;
    case PSBTN_OK:
    case PSBTN_APPLYNOW: {
        // The active page is checked first, then each page with a window applies in list order.
        // The first refusal keeps the sheet open, and pages before it have already applied. TRUE
        // here means that the button is known, not that it succeeded.
        if (!CanLeaveActive())
            return TRUE;
        std::vector<CPropertyPage*> pages = m_pages;
        for (CPropertyPage* p : pages)
            if (Live(p) && SendToPage(p, PSN_APPLY) != 0)
                return TRUE;
        if (nButton == PSBTN_OK)
            EndDialog(IDOK);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    // BN_CLICKED is 0, so a plain WM_COMMAND with IDCANCEL and no notification code passes this
    // test as well.
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case ID_WIZBACK:
        return PressButton(PSBTN_BACK);
    case ID_WIZNEXT:
        return PressButton(PSBTN_NEXT);
    case ID_WIZFINISH:
        return PressButton(PSBTN_FINISH);
    case IDCANCEL:
        return PressButton(PSBTN_CANCEL);
    case IDHELP:
        return PressButton(PSBTN_HELP);
    case IDOK:
        return PressButton(PSBTN_OK);
    case ID_APPLY_NOW:
        return PressButton(PSBTN_APPLYNOW);
    default:
        return FALSE;
    }
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PSM_SETWIZBUTTONS:
        ApplyWizardButtons(static_cast<DWORD>(lParam));
        return 0;
    case PSM_PRESSBUTTON:
        PressButton(static_cast<int>(wParam));
        return 0;
    case PSM_SETCURSEL:
        return SetActivePage(static_cast<int>(wParam));
    case PSM_SETCURSELID:
        // An id that matches no page gives -1, which SetActivePage answers with FALSE.
        return SetActivePage(FindPageById(static_cast<UINT>(lParam)));
    case PSM_GETCURRENTPAGEHWND: {
        CPropertyPage* p = GetActivePage();
        return reinterpret_cast<LRESULT>(p ? p->m_hWnd : nullptr);
    }
    case PSM_SETTITLE:
        SetTitle(reinterpret_cast<LPCTSTR>(lParam));
        return 0;
    case PSM_SETFINISHTEXT:
        SetFinishText(reinterpret_cast<LPCTSTR>(lParam));
        return 0;
    case WM_CLOSE:
        // Asked on WM_CLOSE alone; the Cancel button reaches Cancel through OnCommand. Even after
        // Yes, the active page's OnQueryCancel can still keep the wizard open.
        if (m_bWizard && m_bUserChanged &&
            AfxMessageBox(kCancelWizardQuestion,
                          UINT(MB_YESNO) | UINT(MB_ICONQUESTION) | UINT(MB_DEFBUTTON2)) != IDYES)
            return 0;
        Cancel();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
