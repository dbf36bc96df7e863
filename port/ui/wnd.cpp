/*
 * Keeps a tree of windows in memory and runs an MFC-style message system over it, leaving display
 * to a pluggable backend. Each HWND is a heap record listed in a shared live set, and one or more
 * CWnd objects attach to it; the latest one attached receives its messages. A sent message passes
 * through WindowProc and OnWndMsg to a message map handler, and falls back to DefWindowProc if
 * none takes it. Posted messages wait in a queue until ProcessPostedMessages runs. Changes of
 * state are stored in the record first and then reported to the backend through Notify.
 */
#include "port/ui/wnd.h"

#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/msgbox.h"
#include "port/ui/navigation.h"
#include "port/ui/propsheet.h"
#include "port/ui/wndimpl.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <strings.h>
#include <unordered_set>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace port::ui::detail {
namespace {

// Process-wide state of the window model. Never destroyed: objects with
// static storage may still hold windows while the program exits.
struct ModelState {
    // Membership here is what makes a handle valid. NewWindow adds the record and DestroyWindow
    // removes it before freeing it.
    std::unordered_set<HWND> live;
    // Used as a stack, with the innermost modal window at the back.
    std::vector<CWnd*> modal;
    HWND focus = nullptr;
    struct Posted {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::deque<Posted> posted;
    CWnd* desktop = nullptr;
};

ModelState& State() {
    static ModelState* s = new ModelState;
    return *s;
}

} // namespace

// Looks the pointer up by value and does not dereference it, so a handle whose record has been
// freed gives null instead of a bad read.
HWND__* Live(HWND h) {
    return (h && State().live.count(h)) ? h : nullptr;
}
// Reads m_hWnd from the object, so w must be null or point to an object that still exists; only
// its handle may be stale.
HWND__* Live(const CWnd* w) {
    return w ? Live(w->m_hWnd) : nullptr;
}

// Creates and registers a record but attaches no object, leaves visibility to the caller and tells
// the backend nothing. A parent or owner that is no longer live is stored as null, so the links
// start out valid.
HWND NewWindow(WindowRole role, CtlKind kind, HWND parent, HWND owner, int id, DWORD style,
               const std::string& text, const CRect& rect) {
    HWND h = new HWND__;
    h->role = role;
    h->kind = kind;
    h->id = id;
    h->style = style;
    h->text = text;
    h->rect = rect;
    h->enabled = (style & WS_DISABLED) == 0;
    h->parent = Live(parent);
    h->owner = Live(owner);
    if (h->parent) {
        h->parent->children.push_back(h);
        // The child takes over the pointer its parent uses at this moment. A later SetFont on the
        // parent does not reach children that already exist.
        h->font = h->parent->font ? h->parent->font : &h->parent->ownFont;
    }
    State().live.insert(h);
    return h;
}

// The newest object becomes the one that receives messages. Objects attached earlier stay in
// views, so their handles remain usable and DestroyWindow can clear them all.
void AttachObject(HWND h, CWnd* object) {
    h->object = object;
    if (std::find(h->views.begin(), h->views.end(), object) == h->views.end())
        h->views.push_back(object);
    object->m_hWnd = h;
}

std::unique_ptr<CWnd> MakeDefaultObject(CtlKind kind) {
    switch (kind) {
    case CtlKind::Edit:
        return std::make_unique<CEdit>();
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
    case CtlKind::GroupBox:
        return std::make_unique<CButton>();
    case CtlKind::ListBox:
        return std::make_unique<CListBox>();
    case CtlKind::ComboBox:
        return std::make_unique<CComboBox>();
    case CtlKind::Grid:
        return std::make_unique<CGridCtrl>();
    case CtlKind::Static:
    case CtlKind::Picture:
        return std::make_unique<CStatic>();
    }
    return std::make_unique<CWnd>();
}

// Makes the CWnd for a window on first demand, so a live handle gives an object even if nobody
// attached one. The default object belongs to the record and is used again if an attached object
// later lets go. Null means that the handle is not live.
CWnd* ObjectOf(HWND h) {
    if (!Live(h))
        return nullptr;
    if (!h->object) {
        if (!h->ownedDefault)
            h->ownedDefault = h->role == WindowRole::Control ? MakeDefaultObject(h->kind)
                                                             : std::make_unique<CWnd>();
        AttachObject(h, h->ownedDefault.get());
    }
    return h->object;
}

// The single way from the model to the backend. Nothing is reported without a backend, for a dead
// handle or once destruction has begun.
void Notify(HWND h, WindowChange change) {
    Backend* b = GetBackend();
    if (!b || !Live(h) || h->destroying)
        return;
    // Changes of content are held back while redraw is off, and SetRedraw sends one change for
    // them later. Geometry, focus, visibility and the other changes still go through at once.
    if (h->redrawOff && (change == WindowChange::Text || change == WindowChange::Items ||
                         change == WindowChange::Selection || change == WindowChange::Cells ||
                         change == WindowChange::Check))
        return;
    if (CWnd* w = ObjectOf(h))
        b->WindowChanged(*w, change);
}

void PushModal(CWnd* w) {
    State().modal.push_back(w);
}
// Removes the topmost entry for w, even if other windows lie above it. A reverse iterator's base()
// points one element further on, hence std::next: with {A, B} and B found, std::next(it).base()
// points at B.
void PopModal(CWnd* w) {
    auto& m = State().modal;
    auto it = std::find(m.rbegin(), m.rend(), w);
    if (it != m.rend())
        m.erase(std::next(it).base());
}

// Only stores the handle. CWnd::SetFocus is the call that also tells the backend.
void SetFocusHwnd(HWND h) {
    State().focus = h;
}
HWND FocusHwnd() {
    return Live(State().focus);
}

// The window that had the focus may have been destroyed, hidden or disabled in the meantime. Then
// the focus goes to the first tab stop NextTabStop finds in the top modal window, if there is one.
void RestoreFocus(HWND before) {
    CWnd* c = ObjectOf(before);
    if (c && port::ui::CanTakeFocus(c) && c->IsWindowVisible()) {
        c->SetFocus();
        return;
    }
    if (CWnd* first = port::ui::NextTabStop(port::ui::TopModalWindow(), nullptr, false))
        first->SetFocus();
}

} // namespace port::ui::detail

using namespace port::ui::detail;

namespace port::ui {

// Runs until the queue is empty, which includes messages that handlers post along the way.
void ProcessPostedMessages() {
    auto& q = State().posted;
    while (!q.empty()) {
        // The message is copied and removed before it is sent, so a handler may post more or call
        // this function again without running the same message twice.
        auto p = q.front();
        q.pop_front();
        if (Live(p.hwnd))
            ::SendMessage(p.hwnd, p.message, p.wParam, p.lParam);
    }
}

bool HasPostedMessages() {
    return !State().posted.empty();
}

CWnd* TopModalWindow() {
    auto& m = State().modal;
    return m.empty() ? nullptr : m.back();
}

// Searches from the top down and passes over other modal windows, so a sheet is still found while
// a dialog is open above it.
CPropertySheet* TopModalSheet() {
    auto& m = State().modal;
    for (auto it = m.rbegin(); it != m.rend(); ++it)
        if (auto* s = dynamic_cast<CPropertySheet*>(*it))
            return s;
    return nullptr;
}

// Sends WM_COMMAND in the form CWnd::OnCommand takes apart: control id in the low word,
// notification code in the high word. A window without a parent sends nothing, even if it has an
// owner.
void NotifyParent(CWnd& control, UINT code) {
    HWND h = Live(&control);
    if (!h || !h->parent)
        return;
    ::SendMessage(h->parent, WM_COMMAND, MAKEWPARAM(h->id, code), reinterpret_cast<LPARAM>(h));
}

// A sheet hands the request to its active page, if it has one. The help item is the focused
// control if that lies inside the target, and otherwise the target itself.
void SendHelpRequest(CWnd& wnd, int contextType) {
    CWnd* target = &wnd;
    if (auto* sheet = dynamic_cast<CPropertySheet*>(&wnd))
        if (CPropertyPage* page = sheet->GetActivePage())
            target = page;
    if (!Live(target))
        return;
    HELPINFO hi;
    hi.iContextType = contextType;
    HWND focus = FocusHwnd();
    if (focus && target->IsChild(CWnd::FromHandle(focus))) {
        hi.iCtrlId = focus->id;
        hi.hItemHandle = focus;
    } else {
        hi.hItemHandle = target->m_hWnd;
    }
    target->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
}

// Splits a label into the text to show and the position of its underlined letter. "&Save && E&xit"
// gives "Save & Exit" with underline 0: the first marked letter wins, a doubled ampersand becomes
// a plain one, and an ampersand at the very end is kept as text.
Mnemonic ParseMnemonic(std::string_view text) {
    Mnemonic m;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && m.underline < 0)
                m.underline = static_cast<int>(m.shown.size());
        }
        m.shown += text[i];
    }
    return m;
}

} // namespace port::ui

// ---- free functions ----------------------------------------------------------

BOOL IsWindow(HWND hWnd) {
    return Live(hWnd) != nullptr;
}

// Runs the handler before returning. A dead handle gives 0, which a caller cannot tell from a
// handler that returned 0.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = ObjectOf(hWnd);
    return w ? w->WindowProc(message, wParam, lParam) : 0;
}

// Pointers packed into wParam or lParam must stay valid until the queue is run, since only the
// values are stored.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Live(hWnd))
        return FALSE;
    State().posted.push_back({hWnd, message, wParam, lParam});
    return TRUE;
}

// Gives null in every case, so callers need a path that works without a main window.
CWnd* AfxGetMainWnd() {
    return nullptr;
}

// ---- CCmdTarget ----------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // This is the root of each map chain: the AfxSig_end entry stops the scan of a table, and the
    // null base link stops the walk from class to class.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, {.vv = nullptr}}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the most derived class first and then its bases. The first match wins, so a derived
// handler hides one for the same message further up.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != nMessage || e->nCode != nCode)
                continue;
            // Only commands and notifications are tied to control ids, and the range includes both
            // ends: an entry for 11 to 14 takes 11 and 14 but not 15.
            if ((nMessage == WM_COMMAND || nMessage == WM_NOTIFY) &&
                (nID < e->nID || nID > e->nLastID))
                continue;
            return e;
        }
    }
    return nullptr;
}

// Tries this object's own map chain and goes no further. An AfxSig_vw handler is given the id, so
// that one function can serve a whole range.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e)
        return FALSE;
    if (e->nSig == AfxSig_vw)
        (this->*e->pfn.vw)(nID);
    else
        (this->*e->pfn.vv)();
    return TRUE;
}

void CCmdTarget::BeginWaitCursor() {
    if (auto* b = port::ui::GetBackend())
        b->BeginWaitCursor();
}
void CCmdTarget::EndWaitCursor() {
    if (auto* b = port::ui::GetBackend())
        b->EndWaitCursor();
}

// Ties the two calls to a scope, so the cursor is also restored on an early return or an
// exception.
CWaitCursor::CWaitCursor() {
    if (auto* b = port::ui::GetBackend())
        b->BeginWaitCursor();
}
CWaitCursor::~CWaitCursor() {
    if (auto* b = port::ui::GetBackend())
        b->EndWaitCursor();
}

// ---- CWnd ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// If this object is the one receiving messages, its window is destroyed with it. The derived parts
// are already gone by now, so handlers for WM_DESTROY in derived classes are not reached; they run
// only if DestroyWindow is called earlier.
CWnd::~CWnd() {
    HWND h = Live(this);
    // A default object freed together with its record also comes this way, because DestroyWindow
    // has cleared its handle by then.
    if (!h) {
        m_hWnd = nullptr;
        return;
    }
    if (h->object == this && !h->destroying) {
        DestroyWindow();
    } else {
        // The window outlives this object, or is already being destroyed. The record must forget
        // the pointer, or DestroyWindow would later write through it.
        h->views.erase(std::remove(h->views.begin(), h->views.end(), this), h->views.end());
        if (h->object == this)
            h->object = nullptr;
    }
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return ObjectOf(hWnd);
}

// Separates the object from the window without destroying either. The returned handle stays live.
HWND CWnd::Detach() {
    HWND h = Live(this);
    if (!h)
        return m_hWnd = nullptr;
    h->views.erase(std::remove(h->views.begin(), h->views.end(), this), h->views.end());
    // Messages go back to the default object if one was made. Otherwise null is stored, and
    // ObjectOf supplies an object at the next use.
    if (h->object == this)
        h->object = h->ownedDefault.get() != this ? h->ownedDefault.get() : nullptr;
    m_hWnd = nullptr;
    return h;
}

// Takes over the messages of an existing window. It fails if this object already has a live
// window, since m_hWnd can hold only one handle.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    HWND h = Live(hWnd);
    if (!h || Live(this))
        return FALSE;
    AttachObject(h, this);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent)
        return FALSE;
    CWnd* c = pParent->GetDlgItem(static_cast<int>(nID));
    return c ? SubclassWindow(c->m_hWnd) : FALSE;
}

namespace {
// Maps a class name, in any letter case, and the type bits of the style to a control kind.
// autoButton marks the buttons that change their own state on BM_CLICK; the others leave that to
// the parent's handler. An unknown class is treated as Static.
CtlKind KindFromClass(LPCTSTR cls, DWORD style, bool* isControl, bool* autoButton) {
    std::string c = cls ? cls : "";
    *isControl = true;
    *autoButton = false;
    auto is = [&](const char* n) { return strcasecmp(c.c_str(), n) == 0; };
    if (is("BUTTON")) {
        switch (style & BS_TYPEMASK) {
        case BS_AUTOCHECKBOX:
        case BS_AUTO3STATE:
            *autoButton = true;
            return CtlKind::CheckBox;
        case BS_CHECKBOX:
        case BS_3STATE:
            return CtlKind::CheckBox;
        case BS_AUTORADIOBUTTON:
            *autoButton = true;
            return CtlKind::RadioButton;
        case BS_RADIOBUTTON:
            return CtlKind::RadioButton;
        case BS_GROUPBOX:
            return CtlKind::GroupBox;
        default:
            return CtlKind::PushButton;
        }
    }
    if (is("EDIT"))
        return CtlKind::Edit;
    // The type sits in the low five bits, so they are masked out before the comparison; other
    // style flags would make it fail.
    if (is("STATIC"))
        return (style & 0x1F) == SS_BITMAP ? CtlKind::Picture : CtlKind::Static;
    if (is("LISTBOX"))
        return CtlKind::ListBox;
    if (is("COMBOBOX"))
        return CtlKind::ComboBox;
    if (is("GRID") || is("GXWND"))
        return CtlKind::Grid;
    *isControl = false;
    return CtlKind::Static;
}
} // namespace

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*) {
    if (Live(this))
        return FALSE;
    bool isControl, autoButton;
    CtlKind kind = KindFromClass(lpszClassName, dwStyle, &isControl, &autoButton);
    HWND parent = Live(pParentWnd);
    // A plain child window counts as a control (drawn as an empty static area).
    WindowRole role = parent ? WindowRole::Control : WindowRole::Frame;
    HWND h = NewWindow(role, kind, parent, nullptr, static_cast<int>(nID), dwStyle,
                       lpszWindowName ? lpszWindowName : "", CRect(rect));
    h->autoButton = autoButton;
    h->visible = (dwStyle & WS_VISIBLE) != 0;
    // The object is attached before the backend hears of the window. Otherwise Notify would ask
    // ObjectOf for an object and create a default one.
    AttachObject(h, this);
    Notify(h, port::ui::WindowChange::Created);
    return TRUE;
}

// Order of work: tell the backend, run WM_DESTROY, destroy the children, cut the links from other
// windows, leave the live set, clear the objects' handles, call PostNcDestroy, free the record.
// The destroying flag makes a second call, for instance from a WM_DESTROY handler, return FALSE.
BOOL CWnd::DestroyWindow() {
    HWND h = Live(this);
    if (!h || h->destroying)
        return FALSE;
    // This has to come before the flag is set, because Notify ignores windows that are being
    // destroyed.
    Notify(h, port::ui::WindowChange::Destroyed);
    h->destroying = true;
    // The object handles WM_DESTROY while the window and its children exist.
    if (CWnd* obj = h->object)
        obj->WindowProc(WM_DESTROY, 0, 0);
    // Works from the last child to the first. Each child removes itself from this list while it is
    // destroyed, so the list is read afresh on each turn and not iterated.
    while (!h->children.empty()) {
        HWND c = h->children.back();
        if (CWnd* co = ObjectOf(c))
            co->DestroyWindow();
        // A child already being destroyed returns FALSE and stays in the list. Without this
        // removal the loop would never end.
        if (!h->children.empty() && h->children.back() == c)
            h->children.pop_back(); // could not be destroyed: drop it
    }
    if (h->parent) {
        auto& sib = h->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
    }
    // Top-level windows owned by this one lose their owner.
    for (HWND o : State().live)
        if (o->owner == h)
            o->owner = nullptr;
    if (State().focus == h)
        State().focus = nullptr;
    // All handles are cleared before the first PostNcDestroy call. An object that deletes itself
    // there then finds no window in its destructor and leaves the record alone.
    std::vector<CWnd*> views = h->views;
    State().live.erase(h); // posted messages to h are dropped from now on
    for (CWnd* v : views)
        v->m_hWnd = nullptr;
    // The default object gets no PostNcDestroy call, because the record owns it and frees it in
    // the delete below.
    CWnd* ownedDefault = h->ownedDefault.get();
    for (CWnd* v : views)
        if (v != ownedDefault)
            v->PostNcDestroy();
    delete h;
    return TRUE;
}

// Null counts as empty text. Setting the same text again does nothing, so an EN_CHANGE handler
// that writes back an equal value does not trigger itself.
void CWnd::SetWindowText(LPCTSTR lpszString) {
    HWND h = Live(this);
    if (!h)
        return;
    std::string s = lpszString ? lpszString : "";
    if (h->text == s)
        return;
    h->text = s;
    Notify(h, port::ui::WindowChange::Text);
    // The parent hears of the change only for single-line edits, and after the new text is stored,
    // so its handler reads the new value.
    if (h->role == WindowRole::Control && h->kind == CtlKind::Edit && !(h->style & ES_MULTILINE))
        port::ui::NotifyParent(*this, EN_CHANGE);
}

int CWnd::GetWindowText(LPTSTR buf, int nMaxCount) const {
    HWND h = Live(this);
    if (!buf || nMaxCount <= 0)
        return 0;
    std::string s = h ? h->text : std::string();
    // One place is kept for the terminator: "hello" with nMaxCount 4 copies 3 characters, stores
    // "hel" and returns 3.
    int n = std::min<int>(static_cast<int>(s.size()), nMaxCount - 1);
    std::memcpy(buf, s.data(), static_cast<size_t>(n));
    buf[n] = '\0';
    return n;
}

void CWnd::GetWindowText(CString& rString) const {
    HWND h = Live(this);
    rString = h ? h->text : std::string();
}

int CWnd::GetWindowTextLength() const {
    HWND h = Live(this);
    return h ? static_cast<int>(h->text.size()) : 0;
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
    if (CWnd* c = GetDlgItem(nID))
        c->SetWindowText(lpszString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
    CWnd* c = GetDlgItem(nID);
    if (!c) {
        rString.Empty();
        return 0;
    }
    c->GetWindowText(rString);
    return rString.GetLength();
}

// Uses a message instead of writing the field, so an attached object can handle BM_SETCHECK
// itself.
void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    if (CWnd* c = GetDlgItem(nIDButton))
        c->SendMessage(BM_SETCHECK, nCheck, 0);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    CWnd* c = GetDlgItem(nIDButton);
    return c ? static_cast<UINT>(c->SendMessage(BM_GETCHECK, 0, 0)) : 0;
}

// Sets each id in the range in turn, so the ids of the group must follow one another without a
// foreign button between them. Ids without a control are skipped.
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        CheckDlgButton(id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
}

// The first button with a state other than 0 counts. A result of 0 means that none is checked.
int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        if (IsDlgButtonChecked(id))
            return id;
    return 0;
}

// Looks at direct children only and returns the first match, so a duplicate id hides the later
// control.
CWnd* CWnd::GetDlgItem(int nID) const {
    HWND h = Live(this);
    if (!h)
        return nullptr;
    for (HWND c : h->children)
        if (c->id == nID)
            return ObjectOf(c);
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    HWND h = Live(this);
    return h ? h->id : 0;
}

// A top-level window has no parent, so its owner is given instead. GetOwner uses the same two
// links in the opposite order.
CWnd* CWnd::GetParent() const {
    HWND h = Live(this);
    if (!h)
        return nullptr;
    return ObjectOf(h->parent ? h->parent : h->owner);
}

CWnd* CWnd::GetOwner() const {
    HWND h = Live(this);
    if (!h)
        return nullptr;
    return ObjectOf(h->owner ? h->owner : h->parent);
}

// Follows parents and not owners: a dialog owned by another window is its own top-level parent.
CWnd* CWnd::GetTopLevelParent() const {
    HWND h = Live(this);
    if (!h)
        return nullptr;
    while (h->parent)
        h = h->parent;
    return ObjectOf(h);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
    if (!Live(this))
        return nullptr;
    return port::ui::NextTabStop(const_cast<CWnd*>(this), pWndCtl, bPrevious != FALSE);
}

// Accepts descendants at any depth, but a window is not a child of itself.
BOOL CWnd::IsChild(const CWnd* pWnd) const {
    HWND h = Live(this);
    HWND c = Live(pWnd);
    if (!h || !c)
        return FALSE;
    for (HWND p = c->parent; p; p = p->parent)
        if (p == h)
            return TRUE;
    return FALSE;
}

// The window is made on first use, and made again for the same object if it was destroyed. Its
// size is taken from the backend at each call; without a backend the stored size stays, at first
// 640 by 480.
CWnd* CWnd::GetDesktopWindow() {
    auto& st = State();
    if (!Live(st.desktop)) {
        if (!st.desktop)
            st.desktop = new CWnd;
        HWND h = NewWindow(WindowRole::Desktop, CtlKind::Static, nullptr, nullptr, 0, WS_VISIBLE,
                           "", CRect(0, 0, 640, 480));
        h->visible = true;
        AttachObject(h, st.desktop);
    }
    HWND h = st.desktop->m_hWnd;
    if (auto* b = port::ui::GetBackend())
        h->rect = CRect(0, 0, b->DesktopWidth(), b->DesktopHeight());
    return st.desktop;
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
BOOL CWnd::EnableWindow(BOOL bEnable) {
    HWND h = Live(this);
    if (!h)
        return FALSE;
    BOOL wasDisabled = !h->enabled;
    bool now = bEnable != FALSE;
    if (h->enabled != now) {
        h->enabled = now;
        Notify(h, port::ui::WindowChange::Enabled);
    }
    return wasDisabled;
}

// Reads this window's own flag only. A control in a disabled dialog still counts as enabled,
// whereas IsWindowVisible checks the parents too.
BOOL CWnd::IsWindowEnabled() const {
    HWND h = Live(this);
    return h && h->enabled;
}

// Any command but SW_HIDE simply shows the window. The result is the window's own earlier flag,
// whatever the state of its parents.
BOOL CWnd::ShowWindow(int nCmdShow) {
    HWND h = Live(this);
    if (!h)
        return FALSE;
    BOOL was = h->visible;
    bool now = nCmdShow != SW_HIDE;
    if (h->visible != now) {
        h->visible = now;
        if (now)
            h->style |= WS_VISIBLE;
        else
            h->style &= ~static_cast<DWORD>(WS_VISIBLE);
        Notify(h, now ? port::ui::WindowChange::Shown : port::ui::WindowChange::Hidden);
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const {
    HWND self = Live(this);
    if (!self)
        return FALSE;
    for (HWND h = self; h; h = h->parent)
        if (!h->visible)
            return FALSE;
    return TRUE;
}

// The visible and enabled fields hold the truth. EnableWindow does not update the stored style, so
// both bits are rebuilt here.
DWORD CWnd::GetStyle() const {
    HWND h = Live(this);
    if (!h)
        return 0;
    DWORD s = h->style & ~static_cast<DWORD>(WS_VISIBLE | WS_DISABLED);
    if (h->visible)
        s |= WS_VISIBLE;
    if (!h->enabled)
        s |= WS_DISABLED;
    return s;
}

CFont* CWnd::GetFont() const {
    HWND h = Live(this);
    if (!h)
        return nullptr;
    return h->font ? h->font : &h->ownFont;
}

// Only the pointer is stored, so the font must live as long as the window uses it. Null brings
// back the window's own font.
void CWnd::SetFont(CFont* pFont, BOOL) {
    if (HWND h = Live(this))
        h->font = pFont;
}

namespace {
// Rectangles are relative to the parent, so the offsets up the chain are added: a control at (10,
// 10) in a dialog at (100, 50) starts at (110, 60). A null handle gives (0, 0).
CPoint ScreenOrigin(HWND h) {
    CPoint p(0, 0);
    for (; h; h = h->parent)
        p.Offset(h->rect.left, h->rect.top);
    return p;
}
} // namespace

void CWnd::GetWindowRect(LPRECT lpRect) const {
    HWND h = Live(this);
    if (!lpRect)
        return;
    if (!h) {
        *lpRect = RECT{};
        return;
    }
    CPoint o = ScreenOrigin(h);
    *lpRect = CRect(o.x, o.y, o.x + h->rect.Width(), o.y + h->rect.Height());
}

// The client area is the whole rectangle moved to (0, 0); no space is taken off for borders or a
// caption.
void CWnd::GetClientRect(LPRECT lpRect) const {
    HWND h = Live(this);
    if (!lpRect)
        return;
    *lpRect = h ? CRect(0, 0, h->rect.Width(), h->rect.Height()) : CRect();
}

void CWnd::ScreenToClient(LPRECT r) const {
    if (!r)
        return;
    CPoint o = ScreenOrigin(Live(this));
    static_cast<CRect*>(r)->OffsetRect(-o.x, -o.y);
}

// The position is relative to the parent. An unchanged rectangle is not reported to the backend.
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL) {
    HWND h = Live(this);
    if (!h)
        return;
    CRect r(x, y, x + nWidth, y + nHeight);
    if (h->rect == r)
        return;
    h->rect = r;
    Notify(h, port::ui::WindowChange::Geometry);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (lpRect)
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                   lpRect->bottom - lpRect->top, bRepaint);
}

// Centers on the given window, else on the parent or owner, else on the desktop. For a window 100
// wide on a desktop 640 wide, x is (640 - 100) / 2 = 270.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    HWND h = Live(this);
    if (!h)
        return;
    CWnd* ref = pAlternateOwner;
    if (!Live(ref))
        ref = ObjectOf(h->parent ? h->parent : h->owner);
    // A top-level window is not centered on something hidden, so the desktop replaces an invisible
    // reference.
    if (!Live(ref) || (!h->parent && !ref->IsWindowVisible()))
        ref = GetDesktopWindow();
    CRect rr;
    ref->GetWindowRect(&rr);
    int w = h->rect.Width(), ht = h->rect.Height();
    int x = rr.left + (rr.Width() - w) / 2;
    int y = rr.top + (rr.Height() - ht) / 2;
    // A top-level window larger than its reference would get a negative position and is held at 0.
    // A child's position is turned from screen into parent coordinates, which MoveWindow expects.
    if (!h->parent) {
        x = std::max(0, x), y = std::max(0, y);
    } else {
        CPoint o = ScreenOrigin(h->parent);
        x -= o.x, y -= o.y;
    }
    MoveWindow(x, y, w, ht);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// The new focus is stored before the backend is told, so a query from there sees it. There is no
// check for hidden or disabled windows; RestoreFocus makes that check itself. Returns the object
// that had the focus, or null.
CWnd* CWnd::SetFocus() {
    HWND old = FocusHwnd();
    HWND h = Live(this);
    if (h && h != old) {
        SetFocusHwnd(h);
        Notify(h, port::ui::WindowChange::Focus);
    }
    return ObjectOf(old);
}

CWnd* CWnd::GetFocus() {
    return ObjectOf(FocusHwnd());
}

void CWnd::UpdateWindow() {
    if (auto* b = port::ui::GetBackend())
        b->RepaintNow();
}

void CWnd::Invalidate(BOOL) {}

// The switch does not count: one TRUE undoes any number of FALSE calls. The flag is cleared before
// Notify, which would otherwise hold this change back too.
void CWnd::SetRedraw(BOOL bRedraw) {
    HWND h = Live(this);
    if (!h || h->redrawOff == !bRedraw)
        return;
    h->redrawOff = !bRedraw;
    if (bRedraw) {
        // One change for everything that was held back.
        bool cells = h->role == WindowRole::Control && h->kind == CtlKind::Grid;
        Notify(h, cells ? port::ui::WindowChange::Cells : port::ui::WindowChange::Text);
    }
}

BOOL CWnd::ContinueModal() {
    return m_bContinueModal;
}

// Stores the result and makes ContinueModal return false from now on. It neither hides nor
// destroys the window.
void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    m_bContinueModal = false;
}

WindowRole CWnd::GetWindowRole() const {
    HWND h = Live(this);
    return h ? h->role : WindowRole::None;
}

CtlKind CWnd::GetControlKind() const {
    HWND h = Live(this);
    return h ? h->kind : CtlKind::Static;
}

// Returns a copy, so the caller may create or destroy children while going through it. The
// pointers to destroyed ones are then no longer to be relied on.
std::vector<CWnd*> CWnd::GetChildren() const {
    std::vector<CWnd*> out;
    if (HWND h = Live(this))
        for (HWND c : h->children)
            out.push_back(ObjectOf(c));
    return out;
}

CRect CWnd::GetPlacement() const {
    HWND h = Live(this);
    return h ? h->rect : CRect();
}

// A handler may send this same object another message. The outer message is therefore saved and
// put back, so that Default still passes on the right one after the inner call.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    UINT oldMsg = m_nCurMsg;
    WPARAM oldW = m_wCurParam;
    LPARAM oldL = m_lCurParam;
    m_nCurMsg = message, m_wCurParam = wParam, m_lCurParam = lParam;
    LRESULT r = 0;
    if (!OnWndMsg(message, wParam, lParam, &r))
        r = DefWindowProc(message, wParam, lParam);
    m_nCurMsg = oldMsg, m_wCurParam = oldW, m_lCurParam = oldL;
    return r;
}

// Returns FALSE if nothing handled the message, which makes WindowProc call DefWindowProc. The
// result is written only when TRUE is returned.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT r = 0;
    switch (message) {
    case WM_COMMAND:
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    case WM_NOTIFY:
        if (!OnNotify(wParam, lParam, &r))
            return FALSE;
        *pResult = r;
        return TRUE;
    // Dialogs and sheets get their virtual OnInitDialog called directly, without a message map
    // entry.
    case WM_INITDIALOG:
        if (auto* d = dynamic_cast<CDialog*>(this)) {
            *pResult = d->OnInitDialog();
            return TRUE;
        }
        if (auto* s = dynamic_cast<CPropertySheet*>(this)) {
            *pResult = s->OnInitDialog();
            return TRUE;
        }
        return FALSE;
    default:
        break;
    }
    // Code and id are 0 here, and FindMessageEntry compares ids only for commands and
    // notifications.
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (!e)
        return FALSE;
    // The signature tells which member of the function pointer union is valid and how the two
    // parameters are unpacked.
    switch (e->nSig) {
    case AfxSig_vv:
        (this->*e->pfn.vv)();
        break;
    case AfxSig_bHELPINFO:
        r = (this->*e->pfn.bHELPINFO)(reinterpret_cast<HELPINFO*>(lParam));
        break;
    case AfxSig_lwl:
        r = (this->*e->pfn.lwl)(wParam, lParam);
        break;
    case AfxSig_vwii:
        (this->*e->pfn.vwii)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_vw:
        (this->*e->pfn.vw)(static_cast<UINT>(wParam));
        break;
    // An entry with a signature not listed here counts as unhandled, so the default processing
    // still runs.
    default:
        return FALSE;
    }
    *pResult = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

// A handler is called only if its entry has the notify signature. Its result starts at 0, so a
// handler that does not set it returns 0.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm)
        return FALSE;
    const AFX_MSGMAP_ENTRY* e =
        FindMessageEntry(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom));
    if (!e || e->nSig != AfxSig_vNMHDRpl)
        return FALSE;
    LRESULT r = 0;
    (this->*e->pfn.vNMHDRpl)(nm, &r);
    if (pResult)
        *pResult = r;
    return TRUE;
}

// Repeats the message being handled with its original parameters, so it makes sense only inside a
// handler; changes the handler made to its own arguments have no effect.
LRESULT CWnd::Default() {
    return DefWindowProc(m_nCurMsg, m_wCurParam, m_lCurParam);
}

BOOL CWnd::OnHelpInfo(HELPINFO*) {
    return static_cast<BOOL>(Default());
}

void CWnd::OnClose() {
    Default();
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = Live(this);
    if (!h)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        SetWindowText(reinterpret_cast<LPCTSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        // wParam is the size of the buffer including the terminator, which is what GetWindowText
        // expects.
        return GetWindowText(reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLength();
    case WM_HELP:
        // Unhandled help requests go up to the parent.
        if (h->parent)
            return ::SendMessage(h->parent, WM_HELP, wParam, lParam);
        return FALSE;
    // Closing a dialog or sheet becomes an IDCANCEL command, so it takes the same path as the
    // Cancel button. A frame is destroyed, and other windows ignore the message.
    case WM_CLOSE:
        if (h->role == WindowRole::Dialog || h->role == WindowRole::Sheet)
            ::SendMessage(h, WM_COMMAND, IDCANCEL, 0);
        else if (h->role == WindowRole::Frame)
            DestroyWindow();
        return 0;
    case BM_GETCHECK:
        return h->check;
    // Changes this one button only: the others in a radio group keep their state, and the parent
    // gets no BN_CLICKED.
    case BM_SETCHECK:
        if (h->check != static_cast<int>(wParam)) {
            h->check = static_cast<int>(wParam);
            Notify(h, port::ui::WindowChange::Check);
        }
        return 0;
    // A disabled button ignores the click. Otherwise the check state changes before the parent is
    // told, so a BN_CLICKED handler reads the new state.
    case BM_CLICK:
        if (!h->enabled)
            return 0;
        if (h->autoButton && h->kind == CtlKind::CheckBox) {
            bool three = (h->style & BS_TYPEMASK) == BS_AUTO3STATE;
            // Three-state boxes go 0, 1, 2 and back to 0. For the others any state but 0 becomes
            // unchecked.
            h->check =
                three ? (h->check + 1) % 3 : (h->check ? int{BST_UNCHECKED} : int{BST_CHECKED});
            Notify(h, port::ui::WindowChange::Check);
        } else if (h->autoButton && h->kind == CtlKind::RadioButton) {
            // Checks the clicked button and clears the rest of its group, reporting only the
            // buttons whose state really changes.
            for (CWnd* w : port::ui::RadioGroupOf(this)) {
                HWND r = w->m_hWnd;
                int want = r == h ? BST_CHECKED : BST_UNCHECKED;
                if (r->check != want) {
                    r->check = want;
                    Notify(r, port::ui::WindowChange::Check);
                }
            }
        }
        port::ui::NotifyParent(*this, BN_CLICKED);
        return 0;
    case EM_LIMITTEXT:
        h->limit = static_cast<unsigned>(wParam);
        return 0;
    case EM_SETREADONLY:
        if (wParam)
            h->style |= ES_READONLY;
        else
            h->style &= ~static_cast<DWORD>(ES_READONLY);
        Notify(h, port::ui::WindowChange::Style);
        return TRUE;
    case LB_GETCOUNT:
    case CB_GETCOUNT:
        return static_cast<LRESULT>(h->items.size());
    // Messages without default behavior give 0, the same answer as for a window that no longer
    // exists.
    default:
        return 0;
    }
}
