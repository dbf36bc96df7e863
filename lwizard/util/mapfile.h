// The library-mapping files the wizard writes (tvx.lib, reftvx.lib, a work
// area's tvx.lib): the one place that spells their lines, so that the
// mapping reader (lwizard/platform/qla.h) reads back exactly what was meant,
// and the one way they are saved.
#pragma once

#include "port/cstring.h"
#include "port/types.h"

// value as one word of a mapping-file line: as it is, or in double quotes
// when it holds a blank or a tab or begins with a double quote, "#" or "--"
// (which would start a quoted word or a comment). FALSE, with *pError set to
// a message for the user, when no spelling reads back as value: the format
// has no escapes, so a value that is empty, holds a line break, a carriage
// return or a NUL, or needs quotes and holds a double quote cannot be
// written.
BOOL LwzMappingWord(const CString& value, CString& word, CString* pError = nullptr);

// The definition line "DEFINE" + " " + name + " " + dir + line feed, each
// word spelled by LwzMappingWord. FALSE (line untouched, *pError set) when
// either cannot be written, or when name is one the reader refuses as a
// library name (a "/", a "\" or a control character in it).
BOOL LwzDefinitionLine(const CString& name, const CString& dir, CString& line,
                       CString* pError = nullptr);

// The include line "INCLUDE" + " " + path + line feed; FALSE as above.
BOOL LwzIncludeLine(const CString& path, CString& line, CString* pError = nullptr);

// Saves strText as the mapping file strPath, byte for byte, through the
// lock file "<path>.lock" as project files are saved (port/file.h,
// modeAtomicSave): strPath then holds the whole new text, or, after a
// failure, what it held before (or nothing, when it did not exist), and no
// lock file is left. FALSE on failure, with the file-error cause in
// *pnCause (sharingViolation when another save holds the lock) and, when
// pNote is given, the lines the message adds after the cause's text
// (port::SaveFailureNote: the lock file, a directory that cannot be written).
BOOL LwzSaveMappingFile(const CString& strPath, const CString& strText, int* pnCause,
                        CString* pNote = nullptr);
