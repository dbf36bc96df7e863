/*
 * Checks a file before handing it to the text viewer of the user interface. The outcome is left in
 * the thread's last error as an errno value, which GetLastErrorMsg turns into text.
 */
#include "suite/twiz/toolmanager.h"

#include "port/os.h"
#include "port/ui/backend.h"
#include "port/ui/msgbox.h"

#include <cerrno>
#include <cstring>

CToolManager::CToolManager(LPCTSTR lpszProject)
    : m_strProject(lpszProject != nullptr ? lpszProject : "") {}

CToolManager::~CToolManager() = default;

void CToolManager::GetLastErrorMsg(CString& msg) {
    msg = std::strerror(static_cast<int>(GetLastError()));
}

namespace {
// The user asked to see the file: say why there is nothing to see.
BOOL CannotShow(const std::string& strPath, int nError) {
    SetLastError(static_cast<DWORD>(nError));
    CString strMsg;
    strMsg.Format("Cannot show \"%s\": %s", strPath.c_str(), std::strerror(nError));
    AfxMessageBox(strMsg, MB_OK | MB_ICONSTOP);
    return FALSE;
}
} // namespace

BOOL CToolManager::ViewFile(int /*nMode*/, LPCTSTR lpszFile) {
    // A null or empty name fails with ENOENT but without a message box.
    if (lpszFile == nullptr || *lpszFile == '\0') {
        SetLastError(ENOENT);
        return FALSE;
    }
    std::string strPath = port::path::ConvertToSlash(lpszFile);
    port::FileStat st;
    if (std::error_code ec = port::Stat(strPath, &st))
        return CannotShow(strPath, ec.value());
    // Stat succeeds for a directory too, so it has to be turned away here.
    if (st.isDirectory)
        return CannotShow(strPath, EISDIR);
    if (!port::ui::ViewTextFile(strPath, port::path::FileName(strPath))) {
        SetLastError(ENOTSUP);
        return FALSE;
    }
    // Clears what an earlier failure left, so that success reads as 0.
    SetLastError(0);
    return TRUE;
}
