/*
 * Lets the user put together the libraries of a project and turns the list into definition lines
 * for its mapping file. The list box is the only store: an item's text is the library name and its
 * data points to the directory, kept in SpiState by LwzKeepLibraryPath. OnInitDialog fills it from
 * a default directory, the Add, Import and Remove handlers change it, and the summary and
 * BuildLibDefines read it. m_bUsingDM picks the mode: managed libraries are copied to the
 * Reference Library location, the others are referenced where they lie.
 */
#include "lwizard/lmanlibspage.h"

#include "lwizard/lmanlibshelper.h"
#include "lwizard/lmanlibspageimpl.h"
#include "lwizard/lwznewprojpageimpl.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/progress.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/spi/spistate.h"
#include "lwizard/util/libutilimpl.h"
#include "lwizard/util/mapfile.h"
#include "platform/nmp.h"
#include "platform/tvxpaths.h"
#include "port/os.h"
#include "suite/twiz/diropendlg.h"
#include "suite/twiz/tvxerrdlg.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

// ---- helpers ----------------------------------------------------------------

const char* LwzKeepLibraryPath(const char* path) {
    // A deque, because adding at its end leaves the existing strings where they are. List items
    // hold the returned pointers for as long as they exist; in a vector, growth could move the
    // strings and leave those pointers dangling.
    std::deque<std::string>& paths = SpiGetState().libraryPaths;
    paths.emplace_back(path != nullptr ? path : "");
    return paths.back().c_str();
}

const char* LwzLibraryItemPath(const CListBox& list, int nIndex) {
    DWORD_PTR data = list.GetItemData(nIndex);
    // 0 is the data of an item that never got a path, LB_ERR the answer for an index outside the
    // list. Any other value is taken as a pointer from LwzKeepLibraryPath, so a list passed here
    // must not carry other data.
    if (data == 0 || data == static_cast<DWORD_PTR>(LB_ERR))
        return nullptr;
    return reinterpret_cast<const char*>(data);
}

int LwzFindLibraryItem(const CListBox& list, const CString& strName) {
    for (int i = 0; i < list.GetCount(); ++i) {
        CString strItem;
        list.GetText(i, strItem);
        if (strItem.CompareNoCase(strName) == 0)
            return i;
    }
    return -1;
}

CString LibraryDirName(const CString& path) {
    CString strPath = path;
    int nLen = strPath.GetLength();
    if (nLen == 0)
        return strPath;
    // One trailing separator is dropped first, so "/libs/ttl/" and "/libs/ttl" both give "ttl".
    if (strPath[nLen - 1] == '\\' || strPath[nLen - 1] == '/')
        strPath = strPath.Left(--nLen);
    // The search runs from the end, so the last separator decides. A path without one, such as
    // "ttl", is returned whole.
    for (int i = nLen - 1; i > 0; --i) {
        if (strPath[i] == '\\' || strPath[i] == '/')
            return strPath.Mid(i + 1);
    }
    return strPath;
}

CString ToInstallRelativePath(const CString& path) {
    static const char* const kVariables[] = {"TVX_SITE", "VANTREX_INST_DIR", "ZTRX_LIB_INST_DIR"};
    const std::string& strPath = path.str();
    // The order counts: the first variable whose value leads the path is used, even when a later
    // one would match too.
    for (const char* pszVariable : kVariables) {
        std::string strValue;
        if (!port::GetEnv(pszVariable, &strValue))
            continue;
        if (strPath.compare(0, strValue.size(), strValue) != 0)
            continue;
        std::string strRest = strPath.substr(strValue.size());
        // Only a whole leading directory counts: "/site2/a" does not lie
        // below "/site", and "$TVX_SITE2/a" would name another variable.
        char chLast = strValue.back();
        bool bValueEndsWithSeparator = chLast == '/' || chLast == '\\';
        // With the value "/site", the path "/site/a" leaves "/a" and becomes "$TVX_SITE/a";
        // "/site2/a" leaves "2/a" and is passed over. A path equal to the value leaves nothing and
        // gives the variable alone.
        if (!bValueEndsWithSeparator && !strRest.empty() && strRest[0] != '/' && strRest[0] != '\\')
            continue;
        // A value such as "/site/" has taken the separator with it: "/site/a" leaves "a", which
        // needs its slash back to give "$TVX_SITE/a".
        if (bValueEndsWithSeparator)
            strRest.insert(0, 1, '/');
        CString strResult = CString("$") + pszVariable + strRest.c_str();
        SpiReplaceChar(strResult, '\\', '/');
        return strResult;
    }
    // With no match the path is returned exactly as given, backslashes included.
    return path;
}

namespace {

const char kExplanationTail[] = "Add new libraries using the Add button, "
                                "Import libraries from a tvx.lib file using the Import button, "
                                "and remove libraries from the list using the Remove button.";

CString InstallLibraryDirectory() {
    CString strDir;
    // The root is a heap string that the caller has to free, so it is copied first. Without a root
    // the result is just "/share/library".
    if (char* pszRoot = tvxGetInstallRoot()) {
        strDir = pszRoot;
        std::free(pszRoot);
    }
    return strDir + "/share/library";
}

} // namespace

// ---- the page ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLmanLibsPage, CCommonBase)

BEGIN_MESSAGE_MAP(CLmanLibsPage, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LMAN_ADD, OnAdd)
ON_BN_CLICKED(IDC_LMAN_IMPORT, OnImport)
ON_BN_CLICKED(IDC_LMAN_REMOVE, OnRemove)
ON_LBN_SELCHANGE(IDC_LMAN_LIBLIST, OnSelChangeLibs)
END_MESSAGE_MAP()

CLmanLibsPage::CLmanLibsPage() : CCommonBase(IDD_LMAN_LIBS) {}

CLmanLibsPage::~CLmanLibsPage() = default;

void CLmanLibsPage::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LMAN_LIBLIST, m_listLibs);
    DDX_Text(pDX, IDC_LMAN_LIBPATH, m_strLibPath);
}

BOOL CLmanLibsPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_LMAN_LIBS))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL CLmanLibsPage::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_LMAN_LIBS);
}

BOOL CLmanLibsPage::OnInitDialog() {
    // The base call attaches m_listLibs to its control, so everything that touches the list comes
    // after it.
    CCommonBase::OnInitDialog();
    CString strReference =
        CString("These are the default set of reference libraries. ") + kExplanationTail;
    CString strManaged =
        CString("These are the current set of managed libraries. ") + kExplanationTail;

    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    CString strDefaultDir;
    if (pSheet->m_bUsingDM == 1) {
        // The items keep absolute paths: Finish changes the working
        // directory before the libraries are copied.
        strDefaultDir = pSheet->m_dmNewProj.m_strRefLibLocation;
        if (!strDefaultDir.IsEmpty())
            MakeAbsolutePath(strDefaultDir);
        SetDlgItemText(IDC_LMAN_EXPLANATION, strManaged);
    } else {
        strDefaultDir = InstallLibraryDirectory();
        SetDlgItemText(IDC_LMAN_EXPLANATION, strReference);
    }

    // Going from the end keeps the indexes still to be visited valid. Only the items go; their
    // path strings stay in SpiState.
    for (int i = m_listLibs.GetCount() - 1; i >= 0; --i)
        m_listLibs.DeleteString(static_cast<UINT>(i));

    std::vector<port::DirEntry> entries;
    // A default directory that cannot be listed leaves the list empty.
    (void)port::ListDirectory((strDefaultDir + "/*").str(), &entries);
    for (const port::DirEntry& entry : entries) {
        // Each subdirectory counts as a library named after it; plain files are passed over.
        if (!entry.isDirectory || entry.name.empty() || entry.name == "." || entry.name == "..")
            continue;
        // The path is set at the index AddString returns, as the list decides where the item goes.
        int nIndex = m_listLibs.AddString(entry.name.c_str());
        if (nIndex >= 0) {
            CString strPath = strDefaultDir + "/" + entry.name.c_str();
            m_listLibs.SetItemDataPtr(nIndex, const_cast<char*>(LwzKeepLibraryPath(strPath)));
        }
    }
    return TRUE;
}

BOOL CLmanLibsPage::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

void CLmanLibsPage::OnSelChangeLibs() {
    int nSelected = m_listLibs.GetSelCount();
    if (nSelected == 1) {
        int nIndex = -1;
        m_listLibs.GetSelItems(1, &nIndex);
        if (const char* pszPath = LwzLibraryItemPath(m_listLibs, nIndex))
            m_strLibPath = pszPath;
    } else if (nSelected > 1) {
        // Several libraries have no single path to show.
        m_strLibPath.Empty();
    }
    // Moves m_strLibPath into the path field; without it the change would stay in the member.
    UpdateData(FALSE);
}

void CLmanLibsPage::OnAdd() {
    CDirOpenDlg dlg(nullptr);
    if (dlg.DoModal() != IDOK)
        return;
    CString strPath = dlg.GetDirPathName();
    // The library name is derived from the directory name, in lower case, and then mapped from its
    // file system form to the form the list shows. For "/libs/TTL" the mapper is given "ttl".
    CString strName = LibraryDirName(strPath);
    strName.MakeLower();
    const char* pszMapped = nmpMapper(nmpLibraryNTToIdent, nmpIdentToVantrex, strName, nmpAllocRing,
                                      &SpiGetState().ring);
    // Null means the name cannot be mapped; the user is told and the list stays as it was.
    if (pszMapped == nullptr) {
        AfxMessageBox("Error: Nmp of " + strName + " from Filesys to Quillon Failed.", MB_ICONSTOP);
        return;
    }
    // A library listed already (the same directory again, or another one of
    // the same name) is not added a second time: its item is selected.
    if (int nListed = LwzFindLibraryItem(m_listLibs, pszMapped); nListed >= 0) {
        m_listLibs.SetSel(nListed, TRUE);
        return;
    }
    int nIndex = m_listLibs.AddString(pszMapped);
    if (nIndex >= 0) {
        // strPath ends with this handler, so the item gets a pointer to a kept copy.
        m_listLibs.SetItemDataPtr(nIndex, const_cast<char*>(LwzKeepLibraryPath(strPath)));
        m_listLibs.SetSel(nIndex, TRUE);
    }
}

void CLmanLibsPage::OnImport() {
    CFileDialog dlg(TRUE, nullptr, nullptr,
                    OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                        OFN_LONGNAMES,
                    "tvx.lib files (tvx.lib)|tvx.lib|All Files (*.*)|*.*||", nullptr);
    dlg.m_ofn.lpstrTitle = "Choose library file";
    if (dlg.DoModal() != IDOK)
        return;

    // Paired with EndWaitCursor at the end. The return for a cancelled file dialog comes before
    // it, and there is none in between.
    BeginWaitCursor();
    CString strFile = dlg.GetPathName();
    UpdateData(FALSE);

    CString strMessages;
    // The problems matter here, not the result: the chooser reads the file
    // again and shows what can be listed.
    (void)SpiInitLibraryAccess(strFile, strMessages);
    if (!strMessages.IsEmpty()) {
        CTvxErrDlg errDlg(strFile, strMessages);
        if (errDlg.DoModal() == IDCANCEL) {
            // Ends the wizard as its Cancel button would, once this handler
            // is done; the chooser below still runs.
            CLwzNewProjSheet* pSheet = GetNewProjSheet();
            pSheet->PostMessage(WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(pSheet->m_hWnd));
        }
    }

    // With no owner given, the chooser finds the wizard through the modal sheet on top.
    CLmanLibsHelper helper(nullptr);
    helper.SetLibFile(strFile);
    // The result is not needed: OK has already added the chosen libraries to the list, and Cancel
    // leaves it alone.
    helper.DoModalForList(&m_listLibs);
    EndWaitCursor();
}

void CLmanLibsPage::OnRemove() {
    int nSelected = m_listLibs.GetSelCount();
    if (nSelected <= 0)
        return;
    std::vector<int> indexes(static_cast<size_t>(nSelected));
    nSelected = m_listLibs.GetSelItems(nSelected, indexes.data());
    // The selected indexes come in ascending order, so deletion starts with the highest. With 1
    // and 3 selected, 3 goes first and then 1; the other way round, item 3 would have moved to 2
    // before its turn.
    for (int i = nSelected - 1; i >= 0; --i)
        m_listLibs.DeleteString(static_cast<UINT>(indexes[static_cast<size_t>(i)]));
    m_listLibs.SetSel(0, TRUE);
}

LRESULT CLmanLibsPage::OnWizardNext() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    // The team page must be chained before the base class handles Next, so that it is there to go
    // to. In the other mode the chain is left as it is.
    if (pSheet->m_bUsingDM == 1)
        pSheet->AddNextPageToWizard(this, &pSheet->m_dmUsers);
    return CCommonBase::OnWizardNext();
}

void CLmanLibsPage::AppendSummary(CString& text) {
    text += GetNewProjSheet()->m_bUsingDM == 1 ? "Libraries being managed: \r\n"
                                               : "Reference libraries: \r\n";
    // Every item is listed, including one without a directory that BuildLibDefines will leave out.
    for (int i = 0; i < m_listLibs.GetCount(); ++i) {
        CString strName;
        m_listLibs.GetText(i, strName);
        text += "   " + strName + "\r\n";
    }
    text += "\r\n";
}

CString CLmanLibsPage::GetLibDefines(std::vector<CString>* pFailedCopies) {
    // The text holds the lines that could be made. Failed copies are reported only through
    // pFailedCopies.
    CString strDefines;
    // A refused line has been shown and is left out.
    (void)BuildLibDefines(strDefines, pFailedCopies);
    return strDefines;
}

// Returns FALSE when at least one definition line was refused; strResult still holds the others. A
// failed copy does not change the return value: it only adds an entry to pFailedCopies, which may
// be null.
BOOL CLmanLibsPage::BuildLibDefines(CString& strResult, std::vector<CString>* pFailedCopies) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->m_bDebugMode)
        AfxMessageBox("inside Wizard Library Page");

    // Where managed libraries go. By now the working directory is the
    // project directory, so a location typed relative to where the wizard
    // started is taken in the absolute form the summary computed from it.
    CString strRefLibLocation = pSheet->m_dmNewProj.m_strRefLibLocation;
    // The location is tested with its separators converted, as it may have been typed with
    // backslashes. If there is no summary page, or its directory is empty, the location stays as
    // typed.
    if (!port::path::IsAbsolute(port::path::ConvertToSlash(strRefLibLocation.str()))) {
        if (auto* pSummary =
                static_cast<CLwzProjSumPage*>(pSheet->GetPageKind(RUNTIME_CLASS(CLwzProjSumPage)));
            pSummary != nullptr && !pSummary->m_strProjDir.IsEmpty())
            strRefLibLocation = pSummary->m_strProjDir;
    }

    strResult.Empty();
    BOOL bAllWritten = TRUE;
    // The definition line of one library, or FALSE after showing why it
    // cannot be written.
    auto define = [&](const CString& strName, const CString& strDir, CString& strLine) {
        CString strError;
        if (LwzDefinitionLine(strName, strDir, strLine, &strError))
            return TRUE;
        AfxMessageBox(strError, MB_ICONSTOP);
        // One refusal settles the return value, but the loop goes on with the remaining libraries.
        bAllWritten = FALSE;
        return FALSE;
    };
    for (int i = 0; i < m_listLibs.GetCount(); ++i) {
        CString strLib;
        m_listLibs.GetText(i, strLib);
        strLib.MakeLower();
        const char* pszPath = LwzLibraryItemPath(m_listLibs, i);
        // An item without a directory, such as an imported library for which none was found, gets
        // no line and no message.
        if (strLib.IsEmpty() || pszPath == nullptr)
            continue;
        CString strPath = pszPath;

        if (pSheet->m_bUsingDM == 1) {
            // Managed libraries are copied into the Reference Library
            // location and defined relative to the project directory, where
            // the mapping file lies.
            CString strDir = LibraryDirName(strPath);
            // The copy is named after the source directory, not after the list item: "/src/TTL"
            // with the location "/refs" goes to "/refs/TTL", and the line defines the lower-case
            // list name with the directory "TTL".
            CString strDest = strRefLibLocation + "/" + strDir;
            // Both paths get forward slashes so that the comparison below is not misled by
            // different separators.
            SpiReplaceChar(strDest, '\\', '/');
            SpiReplaceChar(strPath, '\\', '/');
            if (pSheet->m_bDebugMode) {
                AfxMessageBox(strDest);
                AfxMessageBox(strPath);
            }
            // A library that could not be defined is not copied either.
            CString strLine;
            if (!strDir.IsEmpty() && !define(strLib, strDir, strLine))
                continue;
            // A library not copied is left out; the caller learns why.
            CString strWhy;
            // A library that already lies in the Reference Library location, as the default ones
            // in this mode do, has the same source and destination: "/refs/ttl" is defined but not
            // copied onto itself.
            if (strDest != strPath &&
                !LwzCopyLibrary(strPath, strDest, LwzSetProgressText, &strWhy)) {
                if (pFailedCopies)
                    pFailedCopies->push_back("The library " + strLib +
                                             " could not be copied: " + strWhy + ".");
                continue;
            }
            // Added only once the copy is in place, so the result does not define a library whose
            // copying failed.
            strResult += strLine;
        } else {
            // In this mode the name comes from the directory, not from the list text, and nothing
            // is copied. The line refers to the library in place, through an installation variable
            // where one leads its path, so it can still hold where that variable has another
            // value.
            CString strName = LibraryDirName(strPath);
            strName.MakeLower();
            CString strLine;
            if (define(strName, ToInstallRelativePath(strPath), strLine))
                strResult += strLine;
        }
    }

    if (pSheet->m_bDebugMode)
        AfxMessageBox("returning from libs page \n" + strResult);
    return bAllWritten;
}
