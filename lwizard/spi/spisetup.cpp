#include "lwizard/spi/spisetup.h"

#include "lwizard/spi/spimsg.h"
#include "lwizard/spi/spistate.h"
#include "port/afx.h"

#include <string>
#include <vector>

namespace {

// Generous: the services report QSF_E_TOOLONG / QLA_E_TOOLONG rather than
// cutting a path, and the engine then retries with a larger buffer.
constexpr std::size_t kPathBuffer = 4096;

int CachedSearch(CString& cache, const char* relPath, CString& path) {
    if (!cache.IsEmpty()) {
        path = cache;
        return 0;
    }
    int rc = SpiFindSetupFile(relPath, path);
    if (rc == 0)
        cache = path;
    return rc;
}

} // namespace

void SpiResetSetupCaches() {
    SpiState& st = SpiGetState();
    st.installPath.Empty();
    st.sitePath.Empty();
    st.userPath.Empty();
    if (st.library)
        qlaReleaseHandle(st.library);
    st.library = nullptr;
    st.libraryFile.Empty();
}

int SpiFindSetupFile(const char* relPath, CString& path) {
    SpiState& st = SpiGetState();
    if (!st.haveSearch) {
        int rc = qsfInitialize(&st.search);
        if (rc != 0) {
            CString msg;
            msg.Format("SPI_ERROR: %s", qsfGetErrorMsg(rc));
            SpiSetLastMsg(msg);
            return -1;
        }
        st.haveSearch = true;
    }
    std::vector<char> buffer(kPathBuffer);
    int rc = qsfSearch(st.search, relPath, buffer.data(), buffer.size());
    for (int grow = 0; rc == QSF_E_TOOLONG && grow < 8; ++grow) {
        buffer.resize(buffer.size() * 4);
        rc = qsfSearch(st.search, relPath, buffer.data(), buffer.size());
    }
    if (rc != 0) {
        CString msg;
        msg.Format(
            "SPI_ERROR: Failed to find \"%s\", %s. Include the installation directory in the path.",
            relPath, qsfGetErrorMsg(rc));
        SpiSetLastMsg(msg);
        return 1;
    }
    const char* found = buffer.data();
    if (found[0] != '/' && found[0] != '\0') {
        // A hit relative to the current directory is made absolute, so that
        // it stays right when the directory changes: "./x" is x in the
        // current directory; a hit below a search directory such as "..",
        // ".site" or "rel" keeps its separator.
        CString cwd;
        if (!GetCurrentDirectory(cwd))
            path = found; // the current directory is gone: the hit as it is
        else
            path = found[0] == '.' && found[1] == '/' ? cwd + (found + 1) : cwd + "/" + found;
    } else {
        path = found;
    }
    return 0;
}

int SpiGetInstallFilePath(CString& path) {
    return CachedSearch(SpiGetState().installPath, "tvxsetup/projmgr/tvx.cpm", path);
}

int SpiGetSiteFilePath(CString& path) {
    return CachedSearch(SpiGetState().sitePath, "tvxsetup/projmgr/site.cpm", path);
}

int SpiGetUserFilePath(CString& path) {
    return CachedSearch(SpiGetState().userPath, "tvxsetup/projmgr/user.cpm", path);
}

int SpiFindSetupLibFile(CString& path) {
    return SpiFindSetupFile("tvxsetup/tvx.lib", path);
}

extern "C" int SpiLibraryMessage(int code, const char* item, const char* file, int line) {
    CString msg;
    msg.Format("%s: \"%s\" on line %d of \"%s\".\r\n", qlaGetErrorMsg(code), item ? item : "", line,
               file ? file : "");
    SpiAppendLastMsg(msg);
    // Reading goes on past the problems a user can live with.
    return qlaIsTolerable(code) ? 0 : code;
}

int SpiInitLibraryAccess(const char* libFile, CString& messages) {
    SpiState& st = SpiGetState();
    SpiSetLastMsg("");
    if (st.library)
        qlaReleaseHandle(st.library);
    st.library = nullptr;
    int rc = qlaInitialize(libFile, SpiLibraryMessage, &st.library);
    if (rc != 0)
        st.library = nullptr;
    st.libraryFile = libFile ? libFile : "";
    messages = st.lastMsg;
    SpiSetLastMsg("");
    return rc;
}

qlaHandle SpiGetLibraryHandle() {
    return SpiGetState().library;
}

int SpiGetLibraryPath(const char* libFile, const char* lib, const char* subName1,
                      const char* subName2, int mode, CString& path) {
    SpiState& st = SpiGetState();
    const char* file = libFile ? libFile : "";
    if (!st.library || st.libraryFile != file) {
        if (st.library)
            qlaReleaseHandle(st.library);
        st.library = nullptr;
        st.libraryFile.Empty();
        if (qlaInitialize(file, SpiLibraryMessage, &st.library) != 0) {
            st.library = nullptr;
            return -1;
        }
        st.libraryFile = file;
    }
    // The mapper's result lives in the ring: copy it at once.
    CString mapped2, mapped1;
    const char* sub2 = nullptr;
    const char* sub1 = nullptr;
    if (subName2) {
        if (const char* m = nmpMapper(nmpVantrexToIdent, nmpIdentToLibraryNT, subName2,
                                      nmpAllocRing, &st.ring)) {
            mapped2 = m;
            sub2 = mapped2;
        }
    }
    if (subName1) {
        if (const char* m = nmpMapper(nmpVantrexToIdent, nmpIdentToLibraryNT, subName1,
                                      nmpAllocRing, &st.ring)) {
            mapped1 = m;
            sub1 = mapped1;
        }
    }
    std::vector<char> buffer(kPathBuffer);
    int rc = qlaGetPath(st.library, 0, lib, sub1, sub2, mode, buffer.data(), buffer.size());
    for (int grow = 0; rc == QLA_E_TOOLONG && grow < 8; ++grow) {
        buffer.resize(buffer.size() * 4);
        rc = qlaGetPath(st.library, 0, lib, sub1, sub2, mode, buffer.data(), buffer.size());
    }
    if (rc != 0)
        return -1;
    path = buffer.data();
    return 0;
}

BOOL SpiFileExists(const CString& path) {
    if (path.IsEmpty())
        return FALSE;
    // A directory opens for reading here, but it is no file to read.
    if (port::IsDirectory(path.str()))
        return FALSE;
    CFile file;
    // Only a regular file is one to read (a FIFO would not even open).
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::modeRegular))
        return FALSE;
    file.Abort();
    return TRUE;
}

BOOL SpiCheckLibFile(const CString& dir, CString& file) {
    if (file == "tvx.lib")
        file = dir + "/" + "tvx.lib";
    return !SpiFileExists(file);
}

void SpiReplaceChar(CString& text, char from, char to) {
    text.Replace(from, to);
}
