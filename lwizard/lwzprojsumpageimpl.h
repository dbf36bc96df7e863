// The summary page's expand configurations in pieces, private to the
// wizard.
#pragma once

#include "lwizard/lwzprojsumpage.h"

#include <string>
#include <vector>

class CToolManager;

// ---- expand configuration, in pieces (the tests check each one) ----

// "pcb_" + the text after the last "_" of strDirective; "pcb_physical" when
// it has none.
CString LwzExpansionType(const CString& strDirective);

// The combo box's items, each mapped from a Unix library name to a Verilog
// name, joined by ", ". A name that Verilog cannot hold (a blank, a
// non-ASCII letter) is given as it is, which exgen reads as the plain name;
// one that is no Unix library name is an empty item.
CString LwzExpandLibraryList(CComboBox& comboLibs);

// The log of one generation, relative to the project directory:
// "temp/" + the configuration view + ".log".
CString LwzExpandLogFile(const CString& strConfigView);

// The exgen command line as the user is shown it, from the values as
// RunExpandGenerator takes them (the quoted ones with their quotes).
CString LwzExpandCommandLine(const CString& strQuotedLibList, const CString& strExpType,
                             const CString& strQuotedLibName, const CString& strQuotedDesignName,
                             const CString& strSchematicView, const CString& strConfigView,
                             const CString& strLogFile);

// The argument vector that is actually run: the same words, and a value in
// double quotes as one argument without its quotes. No shell sees them.
std::vector<std::string>
LwzExpandArguments(const CString& strQuotedLibList, const CString& strExpType,
                   const CString& strQuotedLibName, const CString& strQuotedDesignName,
                   const CString& strSchematicView, const CString& strConfigView,
                   const CString& strLogFile);

// LwzCreateExpandCfgFile with its outcome: 1 exgen ran and succeeded, 0 it
// ran and failed (the user was offered its log), -1 it could not be started.
int LwzGenerateExpandConfig(CComboBox& comboLibs, const CString& strDirective,
                            const CString& strLibFile, const CString& strLibName,
                            const CString& strDesignName, const CString& strSchematicView,
                            const CString& strConfigView);

// Runs exgen (looked up on PATH) in the working directory and waits for it.
// A generator that cannot be started is reported ("Failed to invoke"); one
// that fails makes the user choose whether to read its log. 1 when exgen
// ran and exited with 0, else 0.
int RunExpandGenerator(const CString& strQuotedLibList, const CString& strExpType,
                       const CString& strQuotedLibName, const CString& strQuotedDesignName,
                       const CString& strSchematicView, const CString& strConfigView,
                       const CString& strLogFile);

// The process-wide tool manager that shows the generator's logs.
CToolManager& LwzGetToolManager();
