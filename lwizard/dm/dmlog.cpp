#include "lwizard/dm/dmlog.h"

#include "port/file.h"
#include "port/os.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The open log; null outside a Finish sequence.
struct DmLogState {
    std::unique_ptr<CStdioFile> pDmLog;
};

DmLogState& State() {
    static DmLogState state;
    return state;
}

} // namespace

CString LwzDmLogPath() {
    std::string strDir;
    if (!port::GetEnv("TEMP", &strDir) && !port::GetEnv("TMPDIR", &strDir))
        strDir = "/tmp";
    CString strPath;
    strPath.Format("%s/pwz_dm_msgs-%d", strDir.c_str(), port::GetCurrentProcessId());
    return strPath;
}

CStdioFile* LwzGetDmLog() {
    return State().pDmLog.get();
}

BOOL LwzOpenDmLog(const CString& strPath) {
    LwzCloseDmLog();
    auto pFile = std::make_unique<CStdioFile>();
    // The name is easy to guess in a shared directory: only the caller's own
    // file, otherwise a private one beside it (GetFilePath names it).
    if (!pFile->Open(strPath, CFile::modeCreate | CFile::modeReadWrite | CFile::modeOwnFile |
                                  CFile::typeText))
        return FALSE;
    State().pDmLog = std::move(pFile);
    return TRUE;
}

void LwzCloseDmLog() {
    std::unique_ptr<CStdioFile> pFile = std::move(State().pDmLog);
    if (!pFile)
        return;
    try {
        pFile->Close();
    } catch (CFileException* e) {
        // Messages that could not be written are lost; the wizard goes on.
        e->Delete();
        pFile->Abort();
    }
}

void DmLogMessage(const char* text) {
    if (text == nullptr)
        return;
    if (CStdioFile* pLog = LwzGetDmLog()) {
        try {
            pLog->WriteString(text);
            pLog->WriteString("\n");
            return;
        } catch (CFileException* e) {
            // A log that cannot be written any more: the rest goes to
            // standard error.
            e->Delete();
            pLog->Abort();
            State().pDmLog.reset();
        }
    }
    std::fprintf(stderr, "%s\n", text);
}

extern "C" void gdmMessageHandler(const char* text) {
    if (text == nullptr)
        return;
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}
