// The libraries the new project uses.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API CLmanLibsPage : public CCommonBase {
    DECLARE_DYNAMIC(CLmanLibsPage)
public:
    CLmanLibsPage();
    ~CLmanLibsPage() override;

    // List 2022: one item per library; the item text is the library's name,
    // the item data points to a copy of the library's directory (see
    // LwzKeepLibraryPath), or is 0 when the directory is not known.
    CListBox m_listLibs;

    // The path of the single selected library, read-only edit 2023.
    CString m_strLibPath;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Fills the list with the libraries of the default directory: the
    // Reference Library location of a DM project, the installation's
    // share/library otherwise.
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

    // The mapping-file lines "DEFINE name dir\n" of the listed libraries.
    // A DM project's libraries are copied into the Reference Library
    // location first and defined relative to the project; a library that
    // cannot be copied is left out. A reference library is defined where it
    // is, relative to an installation variable when it lies below one.
    // Items without a directory give no line. A library whose line cannot
    // be written readably (LwzDefinitionLine) is shown in an error box and
    // left out.
    // pFailedCopies (when given) gets a line for each managed library that
    // could not be copied, with the reason: "The library NAME could not be
    // copied: REASON.".
    CString GetLibDefines(std::vector<CString>* pFailedCopies = nullptr);
    // The same lines; FALSE, after the error box, when one of them cannot be
    // written readably, so that the caller writes nothing.
    BOOL BuildLibDefines(CString& strDefines, std::vector<CString>* pFailedCopies = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnAdd();
    afx_msg void OnImport();
    afx_msg void OnRemove();
    afx_msg void OnSelChangeLibs();

    DECLARE_MESSAGE_MAP()
};
