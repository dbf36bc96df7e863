/*
 * Turns library names and paths into mapping-file lines and saves the finished text. Both line
 * builders pass each value through LwzMappingWord, which picks a spelling or refuses, and assign
 * their output only once every word has passed. Saving is a separate step that takes any text and
 * reports failure as a cause and a note.
 */
#include "lwizard/util/mapfile.h"

#include "port/file.h"

#include <string>

namespace {

void SetError(CString* pError, const CString& value, const char* pszWhy) {
    if (pError == nullptr)
        return;
    pError->Format("Error: \"%s\" cannot be written to a library mapping file: %s.",
                   value.GetString(), pszWhy);
}

} // namespace

BOOL LwzMappingWord(const CString& value, CString& word, CString* pError) {
    const std::string& s = value.str();
    if (s.empty()) {
        SetError(pError, value, "the value is empty");
        return FALSE;
    }
    // The length 3 keeps the NUL in the set; from the bare literal the string would end before it.
    if (s.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
        SetError(pError, value, "it holds a line break");
        return FALSE;
    }
    // front() relies on the empty check above. A quote further in needs no quoting: a"b stays as
    // it is.
    const bool needsQuotes = s.find_first_of(" \t") != std::string::npos || s.front() == '"' ||
                             s.front() == '#' || s.rfind("--", 0) == 0;
    if (!needsQuotes) {
        word = value;
        return TRUE;
    }
    if (s.find('"') != std::string::npos) {
        SetError(pError, value,
                 "a double quote cannot stand at its start or together with a blank or a tab");
        return FALSE;
    }
    word = CString("\"") + value + "\"";
    return TRUE;
}

BOOL LwzDefinitionLine(const CString& name, const CString& dir, CString& line, CString* pError) {
    // Stricter than LwzMappingWord, which would quote a tab. The unsigned cast keeps bytes from
    // 0x80 up, as in UTF-8 names, from counting as below 0x20.
    for (char c : name.str()) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || ch < 0x20 || ch == 0x7f) {
            SetError(pError, name,
                     "a library name cannot hold a slash, a backslash or a "
                     "control character");
            return FALSE;
        }
    }
    CString strName, strDir;
    if (!LwzMappingWord(name, strName, pError) || !LwzMappingWord(dir, strDir, pError))
        return FALSE;
    line = "DEFINE " + strName + " " + strDir + "\n";
    return TRUE;
}

BOOL LwzIncludeLine(const CString& path, CString& line, CString* pError) {
    CString strPath;
    if (!LwzMappingWord(path, strPath, pError))
        return FALSE;
    line = "INCLUDE " + strPath + "\n";
    return TRUE;
}

BOOL LwzSaveMappingFile(const CString& strPath, const CString& strText, int* pnCause,
                        CString* pNote) {
    CStdioFile file;
    CFileException error;
    if (!file.Open(strPath,
                   CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::modeAtomicSave,
                   &error)) {
        *pnCause = error.m_cause;
        if (pNote)
            *pNote = port::SaveFailureNote(error);
        return FALSE;
    }
    try {
        // Close stays inside the try because putting the file in place can fail too.
        file.WriteString(strText);
        file.Close(); // puts the file in place
        return TRUE;
    } catch (CFileException* e) {
        *pnCause = e->m_cause;
        if (pNote)
            *pNote = port::SaveFailureNote(*e);
        e->Delete();
        file.Abort(); // the lock file goes, the old file stays
        return FALSE;
    }
}
