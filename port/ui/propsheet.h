// Property sheets and pages, with the wizard mode the wizard uses.
//
// The sheet is a modal window with a page area and the buttons Back
// (ID_WIZBACK 12323), Next (ID_WIZNEXT 12324), Finish (ID_WIZFINISH 12325),
// Cancel (IDCANCEL 2) and Help (IDHELP 9); GetDlgItem on the sheet finds
// them. The rules, as the pages rely on them:
//
// - A page's window is created from its template the first time the page
//   is shown (its OnInitDialog runs then) and destroyed when the page is
//   removed from the sheet or the sheet closes; a page added again gets a
//   new window and OnInitDialog runs again.
// - The sheet talks to the active page with WM_NOTIFY (CPropertyPage's
//   OnNotify turns the codes into the virtual functions): PSN_SETACTIVE ->
//   OnSetActive (FALSE skips the page), PSN_KILLACTIVE -> OnKillActive
//   (FALSE keeps the page), PSN_WIZNEXT -> OnWizardNext, PSN_WIZBACK ->
//   OnWizardBack, PSN_WIZFINISH -> OnWizardFinish, PSN_QUERYCANCEL ->
//   OnQueryCancel, PSN_RESET -> OnReset -> OnCancel, PSN_HELP (nothing).
// - Next: OnWizardNext; 0 moves to the following page, -1 stays, any other
//   value is a template id to jump to. Then OnKillActive on the old page,
//   the new page's window (first time) and OnSetActive. Back likewise with
//   OnWizardBack and the preceding page.
// - Finish: OnWizardFinish; TRUE ends the sheet with ID_WIZFINISH.
// - Cancel: OnQueryCancel; TRUE sends PSN_RESET to every page that has a
//   window and ends the sheet with IDCANCEL. A WM_COMMAND IDCANCEL (posted
//   or sent) does the same.
// - Help: the Help button sends PSN_HELP through the active page's OnNotify.
//   F1 sends WM_HELP with a HELPINFO (context type HELPINFO_WINDOW) to the
//   active page.
// - PSM_SETWIZBUTTONS (usually posted, so applied after the current
//   handler): Back enabled with PSWIZB_BACK, Next with PSWIZB_NEXT; with
//   PSWIZB_FINISH (or PSWIZB_DISABLEDFINISH) the Finish button takes Next's
//   place: Next is hidden and Finish shown (enabled for PSWIZB_FINISH).
// - Each activation is reported to the backend (Backend::PageActivated).
#pragma once

#include "port/portapi.h"

#include "port/ui/dialog.h"

#include <vector>

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;
inline constexpr UINT PSM_ADDPAGE = WM_USER + 103;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_SETTITLE = WM_USER + 111;
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112; // 0x470; lParam: PSWIZB_* flags
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;   // wParam: PSBTN_*
inline constexpr UINT PSM_SETCURSELID = WM_USER + 114;
inline constexpr UINT PSM_SETFINISHTEXT = WM_USER + 115;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;

// Notification codes the sheet sends its pages (NMHDR::code).
inline constexpr UINT PSN_FIRST = 0u - 200u;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0u;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1u;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2u;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3u;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5u; // -205
inline constexpr UINT PSN_WIZBACK = PSN_FIRST - 6u;
inline constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7u;
inline constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8u;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9u;

inline constexpr DWORD PSWIZB_BACK = 0x00000001;
inline constexpr DWORD PSWIZB_NEXT = 0x00000002;
inline constexpr DWORD PSWIZB_FINISH = 0x00000004;
inline constexpr DWORD PSWIZB_DISABLEDFINISH = 0x00000008;

inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;
inline constexpr int PSBTN_HELP = 6;

inline constexpr int ID_WIZBACK = 0x3023;   // 12323
inline constexpr int ID_WIZNEXT = 0x3024;   // 12324
inline constexpr int ID_WIZFINISH = 0x3025; // 12325
inline constexpr int ID_APPLY_NOW = 0x3021;

// Header flags kept for code that sets them; only PSH_WIZARD changes anything.
inline constexpr DWORD PSH_HASHELP = 0x00000200;
inline constexpr DWORD PSH_WIZARD = 0x00000020;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
inline constexpr DWORD PSP_HASHELP = 0x00000020;
inline constexpr DWORD PSP_USETITLE = 0x00000008;
struct PORT_API PROPSHEETHEADER {
    DWORD dwSize = sizeof(PROPSHEETHEADER);
    DWORD dwFlags = 0;
    LPCTSTR pszCaption = nullptr;
    UINT nStartPage = 0;
};
struct PORT_API PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = 0;
    LPCTSTR pszTitle = nullptr;
};

class CPropertySheet;

class PORT_API CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    // nIDCaption: string resource of the page's title; 0 takes the
    // template's caption.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;
    void Construct(UINT nIDTemplate, UINT nIDCaption = 0);

    // Overridables (the sheet calls them through OnNotify).
    virtual BOOL OnSetActive();     // base: writes the members to the controls,
                                    // except on the first activation; TRUE
    virtual BOOL OnKillActive();    // base: UpdateData(TRUE)
    virtual BOOL OnApply();         // base: OnOK, TRUE
    virtual void OnReset();         // base: OnCancel
    void OnOK() override;           // base: nothing
    void OnCancel() override;       // base: nothing
    virtual BOOL OnQueryCancel();   // base: TRUE
    virtual LRESULT OnWizardBack(); // base: 0
    virtual LRESULT OnWizardNext(); // base: 0
    virtual BOOL OnWizardFinish();  // base: TRUE

    // The sheet the page was added to (also when its window does not exist).
    CWnd* GetParent() const;
    CPropertySheet* GetSheet() const { return m_pSheet; }
    // The title: string nIDCaption when given, else the template's caption.
    CString GetCaption() const;

    PROPSHEETPAGE m_psp;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Tells the sheet when a control reports a change the user made.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    UINT m_nIDCaption = 0;
    bool m_bFirstSetActive = true;
};

class PORT_API CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;
    void Construct(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    void Construct(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    // Pages are not owned. Adding while the sheet runs appends the page (its
    // window is made when it is first shown); removing destroys its window.
    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nPage) const;      // null outside 0 .. count-1
    int GetPageIndex(CPropertyPage* pPage) const; // -1 when not in the sheet
    // Makes the sheet large enough for pPage too, without adding it: the
    // sheet takes the size of the largest page, and a wizard whose chain of
    // pages grows as the user answers keeps one size from its first page to
    // its last when it reserves every page it may add.
    void ReservePageSize(CPropertyPage* pPage);
    // The size (dialog units) of the area every page is shown in: that of
    // the largest page added or reserved. A backend draws each page in it,
    // so that the sheet's frame and buttons stay where they are.
    CSize GetPageAreaSize() const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);

    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
    void SetWizardMode();
    BOOL IsWizard() const { return m_bWizard; }
    void SetWizardButtons(DWORD dwFlags);                     // posts PSM_SETWIZBUTTONS
    DWORD GetWizardButtons() const { return m_dwWizButtons; } // flags last applied
    void SetFinishText(LPCTSTR lpszText);

    // Runs the sheet modally: ID_WIZFINISH after Finish, IDCANCEL after
    // Cancel, IDOK after OK (not a wizard); -1 without a backend or pages.
    // The focus then goes back as after a dialog (see CDialog::DoModal).
    virtual INT_PTR DoModal();
    // Presses a button as the user would (PSBTN_*); FALSE for an unknown one.
    BOOL PressButton(int nButton);
    void EndDialog(int nEndID);
    virtual BOOL OnInitDialog(); // base: shows the start page

    // The caption given to the constructor or SetTitle.
    CString GetSheetCaption() const { return m_strCaption; }

    // When the user typed or chose anything on a page since the sheet
    // opened (a change a page's control reported outside the pages' own
    // setting up), closing a wizard (Esc, the window's close box: WM_CLOSE)
    // first asks kCancelWizardQuestion, Yes/No with No the default; the
    // Cancel button cancels without asking.
    static constexpr const char* kCancelWizardQuestion = "Do you want to cancel the wizard?";

    PROPSHEETHEADER m_psh;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    LRESULT SendToPage(CPropertyPage* pPage, UINT code);
    bool CreatePageWindow(CPropertyPage* pPage);
    bool ChangePage(int nNew, int nDir); // activate nNew (skipping refusals in nDir)
    bool CanLeaveActive();
    void Next();
    void Back();
    void Finish();
    void Cancel();
    void Help();
    void ApplyWizardButtons(DWORD dwFlags);
    void LayOut();
    int FindPageById(UINT nIDTemplate) const;

    CString m_strCaption;
    CWnd* m_pParentWnd = nullptr;
    std::vector<CPropertyPage*> m_pages;
    std::vector<CPropertyPage*> m_reserved; // ReservePageSize
    int m_nActive = -1;
    bool m_bUserChanged = false; // a page reported a change the user made
    int m_nSettingUp = 0;        // inside a page's creation or activation
    UINT m_nStartPage = 0;
    bool m_bWizard = false;
    DWORD m_dwWizButtons = PSWIZB_BACK | PSWIZB_NEXT;
};
