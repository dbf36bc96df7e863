// The window model: command targets, windows and message maps.
//
// A window (HWND) is the model's record of one on-screen object: its kind,
// id, style, text, rectangle, enable and visibility state, children and the
// data of its control (list items, check state, grid cells). A CWnd object
// is attached to a window and receives its messages through WindowProc ->
// OnWndMsg -> the class's message map, falling back to DefWindowProc, which
// does what the window system itself would do.
//
// Every control created from a template gets a default object of its class
// (CEdit, CButton, CListBox, ...) owned by the window; GetDlgItem returns the
// object currently attached, which is the subclassing object after
// DDX_Control or SubclassDlgItem. Control classes add no data members, so
// `(CListBox*)GetDlgItem(id)` is safe for a list box.
//
// Messages sent with SendMessage are handled at once. Messages posted with
// PostMessage are queued and handled after the current handler returns,
// before the next user action: every modal loop calls
// port::ui::ProcessPostedMessages() before it waits for input.
//
// Everything runs on one thread; nothing is locked.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/runtime.h"
#include "port/types.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/geom.h"

#include <string>
#include <string_view>
#include <vector>

struct HWND__; // the model's window record (private to port/ui)
typedef HWND__* HWND;
typedef void* HANDLE;

#define afx_msg

// ---- window messages -------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Control messages the model answers in DefWindowProc.
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;

// Notification codes carried in the high word of WM_COMMAND's wParam.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT BN_SETFOCUS = 6;
inline constexpr UINT BN_KILLFOCUS = 7;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT LBN_SELCANCEL = 3;
inline constexpr UINT LBN_SETFOCUS = 4;
inline constexpr UINT LBN_KILLFOCUS = 5;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
inline constexpr UINT CBN_SELENDCANCEL = 10;
// The grid control: a cell's text was changed by the user.
inline constexpr UINT GN_CELLCHANGE = 0x0700;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// Button check states.
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;

// Dialog and message box results (also the ids of the standard buttons).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;

// Control id of controls that have none.
inline constexpr int IDC_STATIC = -1;

// The record that WM_NOTIFY's lParam points to.
struct PORT_API NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
typedef NMHDR* LPNMHDR;

// WM_HELP's lParam: what help was asked for. F1 in a window gives
// HELPINFO_WINDOW, F1 over a menu HELPINFO_MENUITEM.
inline constexpr int HELPINFO_WINDOW = 1;
inline constexpr int HELPINFO_MENUITEM = 2;
struct PORT_API HELPINFO {
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;
    HANDLE hItemHandle = nullptr;
    DWORD_PTR dwContextId = 0;
    POINT MousePos;
};
typedef HELPINFO* LPHELPINFO;

// ---- message maps ----------------------------------------------------------
class CCmdTarget;
class CWnd;
typedef void (CCmdTarget::*AFX_PMSG)();

// Handler signatures of message-map entries.
enum AfxSig : int {
    AfxSig_end = 0,
    AfxSig_vv,        // void ()
    AfxSig_vw,        // void (UINT id)            command ranges
    AfxSig_bHELPINFO, // BOOL (HELPINFO*)
    AfxSig_lwl,       // LRESULT (WPARAM, LPARAM)  ON_MESSAGE
    AfxSig_vNMHDRpl,  // void (NMHDR*, LRESULT*)   ON_NOTIFY
    AfxSig_vwii,      // void (UINT, int, int)     ON_WM_SIZE
};

// The handler, in the member of its signature.
union AFX_MSGFN {
    AFX_PMSG vv;
    void (CCmdTarget::*vw)(UINT);
    BOOL (CCmdTarget::*bHELPINFO)(HELPINFO*);
    LRESULT (CCmdTarget::*lwl)(WPARAM, LPARAM);
    void (CCmdTarget::*vNMHDRpl)(NMHDR*, LRESULT*);
    void (CCmdTarget::*vwii)(UINT, int, int);
};

struct PORT_API AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message
    UINT nCode;    // control notification code (WM_COMMAND, WM_NOTIFY)
    UINT nID;      // first control id (WM_COMMAND, WM_NOTIFY)
    UINT nLastID;  // last control id of a range
    int nSig;      // AfxSig
    AFX_MSGFN pfn;
};

struct PORT_API AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                                                   \
protected:                                                                      \
    static const AFX_MSGMAP* GetThisMessageMap();                               \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                           \
        typedef theClass ThisClass;                                             \
        typedef baseClass TheBaseClass;                                         \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
            {0, 0, 0, 0, AfxSig_end, {.vv = nullptr}}};                         \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                              &_messageEntries[0]};             \
        (void)sizeof(ThisClass);                                                \
        return &messageMap;                                                     \
    }

// Stores a handler of ThisClass in the member of its signature; a handler
// with another signature does not compile.
template <class Sig, class C> using LwzMemberFn = Sig C::*;
#define LWZ_PMSG_(member, Sig, fn)                                              \
    {.member = static_cast<LwzMemberFn<Sig, CCmdTarget>>(                       \
         static_cast<LwzMemberFn<Sig, ThisClass>>(fn))}

#define ON_COMMAND(id, fn)                                                      \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_vv,                          \
     LWZ_PMSG_(vv, void(), &ThisClass::fn)},
#define ON_COMMAND_RANGE(id, idLast, fn)                                        \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(idLast), AfxSig_vw,                      \
     LWZ_PMSG_(vw, void(UINT), &ThisClass::fn)},
#define ON_CONTROL(code, id, fn)                                                \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_vv,               \
     LWZ_PMSG_(vv, void(), &ThisClass::fn)},
#define ON_CONTROL_RANGE(code, id, idLast, fn)                                  \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(idLast), AfxSig_vw,           \
     LWZ_PMSG_(vw, void(UINT), &ThisClass::fn)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_GN_CELLCHANGE(id, fn) ON_CONTROL(GN_CELLCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn)                                                 \
    {WM_NOTIFY, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_vNMHDRpl,          \
     LWZ_PMSG_(vNMHDRpl, void(NMHDR*, LRESULT*), &ThisClass::fn)},
#define ON_MESSAGE(message, fn)                                                 \
    {(UINT)(message), 0, 0, 0, AfxSig_lwl,                                      \
     LWZ_PMSG_(lwl, LRESULT(WPARAM, LPARAM), &ThisClass::fn)},
#define ON_WM_HELPINFO()                                                        \
    {WM_HELP, 0, 0, 0, AfxSig_bHELPINFO,                                        \
     LWZ_PMSG_(bHELPINFO, BOOL(HELPINFO*), &ThisClass::OnHelpInfo)},
#define ON_WM_DESTROY()                                                         \
    {WM_DESTROY, 0, 0, 0, AfxSig_vv, LWZ_PMSG_(vv, void(), &ThisClass::OnDestroy)},
#define ON_WM_CLOSE()                                                           \
    {WM_CLOSE, 0, 0, 0, AfxSig_vv, LWZ_PMSG_(vv, void(), &ThisClass::OnClose)},
#define ON_WM_SIZE()                                                            \
    {WM_SIZE, 0, 0, 0, AfxSig_vwii, LWZ_PMSG_(vwii, void(UINT, int, int), &ThisClass::OnSize)},
// clang-format on

// ---- command targets -------------------------------------------------------

// Base of everything that has a message map.
class PORT_API CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Routes a command or control notification through the message map.
    // TRUE when a handler took it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

    // The wait cursor (counted; see CWaitCursor).
    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of the map chain for (message, code, id), or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};

// Shows the wait cursor for the object's lifetime.
class PORT_API CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// A font: only its face name and point size; the backend draws with its own.
class PORT_API CFont : public CObject {
public:
    CString m_strFaceName = "MS Sans Serif";
    int m_nPointSize = 8;
};

// ---- windows ---------------------------------------------------------------

// What kind of window a CWnd is attached to (see GetWindowRole).
enum class WindowRole {
    None,    // not attached
    Desktop, // GetDesktopWindow()
    Dialog,  // a top-level dialog (modal or modeless) or file dialog
    Sheet,   // a property sheet
    Page,    // a property page inside a sheet
    Control, // a child control (see GetControlKind)
    Frame,   // a top-level window made by CWnd::Create without a template
};

class PORT_API CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override; // destroys the window if this object still owns it

    HWND m_hWnd = nullptr; // non-null while attached to a live window

    // The object attached to hWnd (null for null or a destroyed window).
    static CWnd* FromHandle(HWND hWnd);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    HWND Detach();
    // Makes this object the one that receives hWnd's messages.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

    // Creates a child control or a plain window. The class name selects the
    // control kind: "BUTTON" (style BS_* gives push, check or radio), "EDIT",
    // "STATIC", "LISTBOX", "COMBOBOX", "GRID"; anything else makes a plain
    // window. lpszWindowName is the initial text.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    // Sends WM_DESTROY, destroys the children, detaches and calls PostNcDestroy.
    virtual BOOL DestroyWindow();

    // Text.
    void SetWindowText(LPCTSTR lpszString);
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;

    // Buttons by id.
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const;

    // Children, parent and owner.
    CWnd* GetDlgItem(int nID) const; // direct children only; null when missing
    int GetDlgCtrlID() const;
    CWnd* GetParent() const; // the parent of a child, the owner of a top-level window
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    BOOL IsChild(const CWnd* pWnd) const;
    static CWnd* GetDesktopWindow();

    // State.
    BOOL EnableWindow(BOOL bEnable = TRUE); // returns TRUE if it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow); // returns TRUE if it was visible before
    BOOL IsWindowVisible() const;  // this window and all its parents shown
    DWORD GetStyle() const;
    CFont* GetFont() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);

    // Geometry (dialog units; see geom.h). Window rectangles are in screen
    // coordinates, client rectangles start at (0, 0).
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPRECT lpRect) const;
    // Position relative to the parent's client area (screen for top-level windows).
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    // Centres on the alternate owner, else on the owner, else on the desktop.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Focus, painting.
    CWnd* SetFocus(); // returns the window that had the focus
    static CWnd* GetFocus();
    void UpdateWindow(); // lets the backend repaint now (long handlers)
    void Invalidate(BOOL bErase = TRUE);
    // FALSE: changes of the window's contents (text, items, cells) are not
    // drawn until SetRedraw(TRUE), which draws the window once.
    void SetRedraw(BOOL bRedraw = TRUE);

    // Modal state (the backend's modal loop runs while ContinueModal()).
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);
    int GetModalResult() const { return m_nModalResult; }

    // Model queries for backends and tests (not part of the class library).
    WindowRole GetWindowRole() const;
    CtlKind GetControlKind() const;         // meaningful for WindowRole::Control
    std::vector<CWnd*> GetChildren() const; // in tab (creation) order
    // Rectangle relative to the parent's client area (screen for top-level).
    CRect GetPlacement() const;

    // Message handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Called after the window is gone and this object is detached.
    virtual void PostNcDestroy() {}

    // Default F1 handling: passes the request to the parent window.
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnDestroy() {}
    afx_msg void OnClose();

protected:
    LRESULT Default(); // DefWindowProc for the message being handled

    int m_nModalResult = 0;
    bool m_bContinueModal = false;

    DECLARE_MESSAGE_MAP()

private:
    friend struct HWND__;
    UINT m_nCurMsg = 0;
    WPARAM m_wCurParam = 0;
    LPARAM m_lCurParam = 0;
};

// Free forms of the message functions, for code that holds only a handle.
PORT_API BOOL IsWindow(HWND hWnd);
PORT_API LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
PORT_API BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
PORT_API CWnd* AfxGetMainWnd();

namespace port::ui {
// Handles every posted message, including those posted meanwhile, in the
// order posted. Messages to windows destroyed since are dropped. Modal loops
// call this before they wait for input.
PORT_API void ProcessPostedMessages();
// True when posted messages are waiting.
PORT_API bool HasPostedMessages();

// A control text with "&" mnemonics read: the text as shown ("&&" gives one
// "&", a lone "&" at the end stays) and the index in it of the underlined
// character, the mnemonic (-1 when there is none: only the first "&x"
// counts).
struct PORT_API Mnemonic {
    std::string shown;
    int underline = -1;
    // The mnemonic letter, 0 when there is none.
    char key() const { return underline < 0 ? 0 : shown[underline]; }
};
PORT_API Mnemonic ParseMnemonic(std::string_view text);
} // namespace port::ui
