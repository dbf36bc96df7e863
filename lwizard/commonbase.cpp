/*
 * Turns a help request from any wizard page into a topic shown by the help server, and gives the
 * pages shared handling of directory fields and wizard buttons. A page's help handler passes its
 * help id to ShowHelpTopic, which builds the tag and calls LwzStartLexidor. One process-wide
 * LwzHelpState remembers that the server start was tried, so all pages share a single attempt.
 */
#include "lwizard/commonbase.h"

#include "lwizard/commonbaseimpl.h"
#include "lwizard/lwznewprojpage.h"
#include "lwizard/lwznewprojpageimpl.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/util/libutil.h"
#include "lwizard/util/libutilimpl.h"
#include "platform/lx.h"
#include "suite/twiz/diropendlg.h"

void LwzGetTagname(CString* pTagname, int nHelpId) {
    // Only the digits are upper-cased; the prefix is added afterwards so that its "x" stays
    // lower-case.
    CString strHex;
    strHex.Format("%x", nHelpId);
    strHex.MakeUpper();
    *pTagname = "0x" + strHex;
}

LwzHelpState& LwzGetHelpState() {
    static LwzHelpState state;
    return state;
}

void LwzStartLexidor(char* book, char* tag) {
    LwzHelpState& state = LwzGetHelpState();
    if (!state.bServerStartAttempted) {
        char szViewer[] = "quiver.exe";
        char* argv[] = {szViewer, nullptr};
        int nResult = 0;
        if (!lxInit(1, argv, &nResult))
            AfxMessageBox("Failed to start Lexidor server", MB_OK);
        // Set after a failed start too, so the next call goes straight to the topic without a
        // second start or message.
        state.bServerStartAttempted = true;
    }
    int nStatus = 0;
    if (lxShowTag(book, tag, 0, 0, 0, &nStatus) == 0) {
        CString strMsg;
        strMsg.Format(
            "Help could not be launched, because lexidor server returned failure status '%d'",
            nStatus);
        AfxMessageBox(strMsg, MB_OK);
    }
}

IMPLEMENT_DYNAMIC(CCommonBase, CPropertyPage)

CCommonBase::CCommonBase(UINT nIDTemplate, UINT nIDCaption)
    : CPropertyPage(nIDTemplate, nIDCaption) {}

CCommonBase::~CCommonBase() = default;

CLwzNewProjSheet* CCommonBase::GetNewProjSheet() const {
    // Pages live only in the wizard sheet.
    return static_cast<CLwzNewProjSheet*>(GetParent());
}

void CCommonBase::ShowHelpTopic(int nHelpId) {
    CString strTag;
    LwzGetTagname(&strTag, nHelpId);
    // LwzStartLexidor takes non-const buffers, hence the local copies.
    char szBook[] = LWZ_HELP_BOOK;
    char szTag[64];
    snprintf(szTag, sizeof szTag, "%s", (LPCTSTR)strTag);
    LwzStartLexidor(szBook, szTag);
}

BOOL CCommonBase::HelpOnF1(const HELPINFO* pHelpInfo, int nHelpId) {
    if (pHelpInfo != nullptr && pHelpInfo->iContextType == HELPINFO_WINDOW)
        ShowHelpTopic(nHelpId);
    return TRUE;
}

BOOL CCommonBase::HelpOnNotify(LPARAM lParam, int nHelpId) {
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr == nullptr || pHdr->code != static_cast<UINT>(PSN_HELP))
        return FALSE;
    ShowHelpTopic(nHelpId);
    SetFocus();
    return TRUE;
}

void CCommonBase::BrowseForDirectory(CString& strDirectory) {
    // Takes in what the user typed first; otherwise the later UpdateData(FALSE) would put old
    // member values back over every bound control.
    UpdateData(TRUE);
    CDirOpenDlg dlg(nullptr);
    if (dlg.DoModal() == 1) {
        strDirectory = dlg.GetDirPathName();
        UpdateData(FALSE);
    }
}

void CCommonBase::PostWizardButtons(DWORD dwFlags) {
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags));
}

BOOL CCommonBase::AcceptUnmanageableDirectory(const CString& strDir, const char* pszUse) {
    if (LwzIsManageableDirectory(strDir))
        return TRUE;
    CString strMsg = "Warning: Directory " + strDir + " is not manageable." + pszUse +
                     " can create problems. Do you still want to continue ?";
    return AfxMessageBox(strMsg, MB_YESNO) == IDYES;
}

void CCommonBase::KeepLocations(std::initializer_list<CString*> locations) {
    for (CString* location : locations)
        MakeAbsolutePath(*location);
    // Writes all bound members, not just the locations, so the caller must have read the controls
    // before.
    UpdateData(FALSE);
}
