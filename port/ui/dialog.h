// Dialogs built from templates (port/ui/dlgtemplate.h).
//
// DoModal creates the window and its controls from the template, sends
// WM_INITDIALOG (OnInitDialog, whose base version writes the members to the
// controls with UpdateData(FALSE)), shows it and runs the backend's modal
// loop until EndDialog; then it destroys the window, gives the focus back to
// the control that had it when the dialog opened (while that can still take
// it; else to the first tab stop of the window taking input) and returns the
// result.
// Create makes a modeless dialog: the window is created hidden and
// OnInitDialog runs; ShowWindow shows it and DestroyWindow ends it.
//
// The dialog's message map routes IDOK to OnOK (UpdateData(TRUE), then
// EndDialog(IDOK)) and IDCANCEL to OnCancel (EndDialog(IDCANCEL)).
#pragma once

#include "port/portapi.h"

#include "port/ui/wnd.h"

class CDataExchange;

class PORT_API CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    using CWnd::Create;
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // The modal result: what EndDialog was given; -1 when the template is
    // missing or no backend is installed.
    virtual INT_PTR DoModal();
    // Modeless: TRUE when the window was created.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modeless from a template held by the caller.
    BOOL CreateIndirect(const DlgTemplate& dlgTemplate, CWnd* pParentWnd = nullptr);
    // Modal from a template held by the caller (copied).
    void InitModalIndirect(const DlgTemplate& dlgTemplate, CWnd* pParentWnd = nullptr);

    // Ends the modal loop with nResult (a modeless dialog is hidden).
    void EndDialog(int nResult);
    // Runs DoDataExchange in the direction given. FALSE when a DDX/DDV
    // check failed (the user was told and the control got the focus).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();

    DWORD GetDefID() const; // MAKELONG(id, DC_HASDEFID) or 0
    void SetDefID(UINT nID);
    BOOL MapDialogRect(LPRECT lpRect) const { return lpRect != nullptr; } // identity

    // The template id (0 for an indirect template).
    UINT GetTemplateID() const { return m_nIDTemplate; }
    // True while the dialog runs modally.
    bool IsModal() const { return m_bModal; }

    // Creates the window tree from a template and sends WM_INITDIALOG. Used
    // by DoModal, Create and the property pages; FALSE if t is null.
    BOOL CreateFromTemplate(const DlgTemplate* t, CWnd* pParent, bool asChild);

    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Where the template comes from: the registry (by id) or the indirect copy.
    const DlgTemplate* FindTemplate() const;
    // Runs the backend's modal loop for this dialog (overridden by the file dialog).
    virtual void RunModalLoop();

    UINT m_nIDTemplate = 0;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    bool m_bModal = false;
    bool m_bHasIndirect = false;
    DlgTemplate m_indirect;

    DECLARE_MESSAGE_MAP()
};

inline constexpr WORD DC_HASDEFID = 0x534B;
