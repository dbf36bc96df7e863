#include "suite/twiz/toolmanager.h"

#include "port/os.h"
#include "port/ui/backend.h"

#include <cerrno>
#include <cstring>

CToolManager::CToolManager(LPCTSTR lpszProject)
    : m_strProject(lpszProject != nullptr ? lpszProject : "") {}

CToolManager::~CToolManager() = default;

void CToolManager::GetLastErrorMsg(CString& msg) {
    msg = std::strerror(static_cast<int>(GetLastError()));
}

BOOL CToolManager::ViewFile(int /*nMode*/, LPCTSTR lpszFile) {
    if (lpszFile == nullptr || *lpszFile == '\0') {
        SetLastError(ENOENT);
        return FALSE;
    }
    std::string strPath = port::path::ConvertToSlash(lpszFile);
    port::FileStat st;
    if (std::error_code ec = port::Stat(strPath, &st)) {
        SetLastError(static_cast<DWORD>(ec.value()));
        return FALSE;
    }
    if (st.isDirectory) {
        SetLastError(EISDIR);
        return FALSE;
    }
    if (!port::ui::ViewTextFile(strPath, port::path::FileName(strPath))) {
        SetLastError(ENOTSUP);
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}
