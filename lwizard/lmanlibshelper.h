// The library chooser: offers the libraries of a library-mapping file and
// appends the chosen ones to a library list.
#pragma once

#include "port/ui/afxwin.h"

#include <memory>

class CLmanLibsHelper : public CDialog {
    DECLARE_DYNAMIC(CLmanLibsHelper)
public:
    explicit CLmanLibsHelper(CWnd* pParentWnd = nullptr);
    ~CLmanLibsHelper() override;

    // The library-mapping file whose libraries are offered.
    void SetLibFile(const CString& strLibFile);
    // Runs the chooser; OK appends the selected libraries, with their
    // directories, to pTargetList. Returns the modal result.
    INT_PTR DoModalForList(CListBox* pTargetList);

    CString m_strLibFile;
    // List 2027 (sorted): the file's libraries; item data as in the page's
    // list.
    std::unique_ptr<CListBox> m_pList;
    CListBox* m_pTargetList;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Reads the mapping file through the process-wide library-access handle
    // (which it replaces) and lists its libraries.
    BOOL OnInitDialog() override;
    // Appends the selected items from the last to the first, except those
    // whose name the target list holds already (in any case).
    void OnOK() override;
    // Whether the target list has an item named strName (in any case).
    bool TargetHolds(const CString& strName) const;

    DECLARE_MESSAGE_MAP()
};
