// The progress window that tells the user which step of the Finish
// sequence runs, and the process-wide pointer through which the rest of the
// program reaches it. (The DM message log is the DM layer's: dm/dmlog.h.)
#pragma once

#include "port/cstring.h"
#include "port/ui/dialog.h"

class CPwizProgress : public CDialog {
public:
    enum { IDD = 7186 };

    explicit CPwizProgress(CWnd* pParent = nullptr);

    // Stores the text and shows it in the window at once.
    void SetProgressText(CString strText);

    CString m_strText; // shown in static text 2020

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

// The progress window while a Finish sequence runs; null at any other time.
// Only the Finish sequence sets it (after constructing the window object) and
// clears it (after destroying the window).
CPwizProgress* LwzGetProgressWindow();
void LwzSetProgressWindow(CPwizProgress* pWnd);

// Sets the text of the progress window when one is shown; nothing otherwise.
void LwzSetProgressText(const CString& strText);
