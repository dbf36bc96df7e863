// The tool manager of the tool-wizard support library: shows the logs of
// the tools a program runs and describes system errors.
#pragma once

#include "port/ui/afxwin.h"

class CToolManager {
public:
    // How ViewFile shows a file.
    enum ViewMode {
        viewText = 4, // a read-only text viewer
    };

    // lpszProject: the project whose tools are managed; null for none.
    explicit CToolManager(LPCTSTR lpszProject = nullptr);
    virtual ~CToolManager();

    CString GetProjectName() const { return m_strProject; }

    // msg := the system's text for the last error of this thread
    // (GetLastError(), an errno value), e.g. "No such file or directory".
    static void GetLastErrorMsg(CString& msg);

    // Shows the text file lpszFile in a viewer of the user interface. Every
    // mode shows the text read-only. FALSE when the file cannot be read or
    // no viewer is available; the error is then in GetLastError().
    virtual BOOL ViewFile(int nMode, LPCTSTR lpszFile);

private:
    CString m_strProject;
};
