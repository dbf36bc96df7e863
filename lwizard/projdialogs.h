// The project dialogs a host asks for project files with: open (choose a
// project file or create one with the non-DM wizard), import and export.
// Each is the class library's file dialog in its old-style layout, with the
// Help button (control 1038) replaced by a control of its own or hidden.
//
// Use: run the dialog modally; for the open dialog HasProjPathName(result)
// tells whether GetProjPathName has a path; for import the path name after
// IDOK; for export the path name and m_bFullExport after IDOK.
#pragma once

#include "lwizard/lwzapi.h"
#include "lwizard/lwznewprojsheet.h"
#include "port/ui/controls.h"
#include "port/ui/filedlg.h"

class LWZ_API CLwzProjOpenDialog : public CFileDialog {
    DECLARE_DYNAMIC(CLwzProjOpenDialog)
public:
    explicit CLwzProjOpenDialog(CWnd* pParentWnd = nullptr);
    ~CLwzProjOpenDialog() override;

    // The created project's file when the wizard made one, else the chosen
    // file's path.
    CString GetProjPathName() const;
    // Whether GetProjPathName has a path after a modal run that returned
    // modalResult: the wizard finished, or the user chose a file (IDOK).
    BOOL HasProjPathName(int modalResult) const;

    CButton m_btnCreate;
    // The non-DM wizard "&Create..." runs; lives as long as the dialog.
    CLwzNewProjSheet m_wizard;
    // 1 when the project came from the wizard.
    int m_bCreated;

protected:
    BOOL OnInitDialog() override;
    // "&Create...": ends the file dialog with 12325, then runs the wizard.
    afx_msg void OnCreate();
    DECLARE_MESSAGE_MAP()
};

class LWZ_API CLwzProjImportDialog : public CFileDialog {
    DECLARE_DYNAMIC(CLwzProjImportDialog)
public:
    explicit CLwzProjImportDialog(CWnd* pParentWnd = nullptr);
    ~CLwzProjImportDialog() override;

protected:
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
};

class LWZ_API CLwzProjExportDialog : public CFileDialog {
    DECLARE_DYNAMIC(CLwzProjExportDialog)
public:
    explicit CLwzProjExportDialog(CWnd* pParentWnd = nullptr);
    ~CLwzProjExportDialog() override;

    CButton m_chkFull;
    // 1 when "Full Settings" was checked at its last click; 0 until then.
    int m_bFullExport;

protected:
    BOOL OnInitDialog() override;
    // "Full Settings" clicked.
    afx_msg void OnFullExport();
    DECLARE_MESSAGE_MAP()
};
