/*
 * Lists the libraries that a mapping file defines and copies the chosen ones, name and directory,
 * into a list box of the caller. The file has to be set before the dialog runs, because it is read
 * while the dialog starts up; the target list is used only on OK. The library handle lives in the
 * shared SpiState: starting the dialog replaces it, and it stays open after the dialog has closed.
 * A directory travels as a pointer in the item data, so both lists refer to the same kept string.
 */
#include "lwizard/lmanlibshelper.h"

#include "lwizard/lmanlibspage.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/spi/spistate.h"
#include "platform/qla.h"

#include <vector>

namespace {

// The directory of `lib`; false when the service has none. The buffer grows
// until the path fits.
bool LookUpLibraryPath(qlaHandle handle, const char* lib, std::string* path) {
    std::vector<char> buffer(260);
    int rc = qlaGetPath(handle, 0, lib, nullptr, nullptr, QLA_MODE_DEFINED, buffer.data(),
                        buffer.size());
    // Starts at 260 bytes and grows fourfold, to 1040, 4160 and so on. The limit of eight rounds
    // ends the loop should the service go on answering that the path is too long.
    for (int grow = 0; rc == QLA_E_TOOLONG && grow < 8; ++grow) {
        buffer.resize(buffer.size() * 4);
        rc = qlaGetPath(handle, 0, lib, nullptr, nullptr, QLA_MODE_DEFINED, buffer.data(),
                        buffer.size());
    }
    if (rc != 0)
        return false;
    *path = buffer.data();
    return true;
}

// The wizard the chooser serves: its owner, else the sheet that runs.
CLwzNewProjSheet* OwningSheet(CWnd* pOwner) {
    // A null owner makes this cast give null as well, and the sheet on top is used instead. The
    // result may still be null, which the caller checks.
    if (auto* pSheet = dynamic_cast<CLwzNewProjSheet*>(pOwner))
        return pSheet;
    return dynamic_cast<CLwzNewProjSheet*>(port::ui::TopModalSheet());
}

} // namespace

IMPLEMENT_DYNAMIC(CLmanLibsHelper, CDialog)

BEGIN_MESSAGE_MAP(CLmanLibsHelper, CDialog)
END_MESSAGE_MAP()

CLmanLibsHelper::CLmanLibsHelper(CWnd* pParentWnd)
    : CDialog(IDD_LMAN_LIBSHELPER, pParentWnd), m_pList(std::make_unique<CListBox>()),
      m_pTargetList(nullptr) {}

CLmanLibsHelper::~CLmanLibsHelper() = default;

void CLmanLibsHelper::SetLibFile(const CString& strLibFile) {
    m_strLibFile = strLibFile;
}

INT_PTR CLmanLibsHelper::DoModalForList(CListBox* pTargetList) {
    // Has to be set before DoModal, since OnOK runs inside it.
    m_pTargetList = pTargetList;
    return DoModal();
}

void CLmanLibsHelper::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LMAN_CHOOSERLIST, *m_pList);
}

BOOL CLmanLibsHelper::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_pList to its control; the list cannot be
    // filled before that.
    CDialog::OnInitDialog();
    CLwzNewProjSheet* pSheet = OwningSheet(GetParent());
    if (pSheet != nullptr && pSheet->m_bUsingDM == 1)
        SetDlgItemText(IDC_LMAN_CHOOSERTEXT, "Select libraries which you would like to add to the "
                                             "list of managed libraries, and click Ok");

    // The handle is the one the engine uses too; it now serves this file.
    SpiState& st = SpiGetState();
    if (st.library != nullptr)
        qlaReleaseHandle(st.library);
    // Handle and file name are cleared together before the new attempt, so a failed one leaves
    // neither a released handle nor the name of the earlier file behind.
    st.library = nullptr;
    st.libraryFile.Empty();
    if (qlaInitialize(m_strLibFile, SpiLibraryMessage, &st.library) != 0) {
        // The problems were shown before the chooser opened.
        st.library = nullptr;
        // The dialog still opens, with an empty list.
        return TRUE;
    }
    st.libraryFile = m_strLibFile;

    qlaIterator iterator = nullptr;
    if (qlaIterateLibs(st.library, &iterator) != 0) {
        CString strMsg;
        CSpiProject::GetLastErrorMsg(strMsg);
        AfxMessageBox(strMsg, MB_ICONSTOP);
        return TRUE;
    }
    const char* pszName = nullptr;
    while (qlaNextLib(iterator, &pszName) == 0) {
        if (pszName == nullptr)
            continue;
        // The list is sorted, so the new item may land anywhere; the returned index is the one
        // that must get the path.
        int nIndex = m_pList->AddString(pszName);
        std::string strPath;
        // A library without a directory stays in the list with item data 0, which
        // LwzLibraryItemPath reports as null.
        if (LookUpLibraryPath(st.library, pszName, &strPath) && nIndex >= 0)
            m_pList->SetItemDataPtr(nIndex, const_cast<char*>(LwzKeepLibraryPath(strPath.c_str())));
    }
    qlaIterateEnd(iterator);
    return TRUE;
}

bool CLmanLibsHelper::TargetHolds(const CString& strName) const {
    for (int i = 0; i < m_pTargetList->GetCount(); ++i) {
        CString strItem;
        m_pTargetList->GetText(i, strItem);
        if (strItem.CompareNoCase(strName) == 0)
            return true;
    }
    return false;
}

void CLmanLibsHelper::OnOK() {
    int nSelected = m_pList->GetSelCount();
    // With nothing selected, or no target, OK just closes the dialog.
    if (m_pTargetList != nullptr && nSelected > 0) {
        std::vector<int> indexes(static_cast<size_t>(nSelected));
        nSelected = m_pList->GetSelItems(nSelected, indexes.data());
        for (int i = nSelected - 1; i >= 0; --i) {
            int nSource = indexes[static_cast<size_t>(i)];
            CString strName;
            m_pList->GetText(nSource, strName);
            // A library the list has already (the mapping files name
            // libraries in lower case) is not added a second time.
            if (TargetHolds(strName))
                continue;
            int nIndex = m_pTargetList->AddString(strName);
            if (nIndex >= 0)
                m_pTargetList->SetItemData(nIndex, m_pList->GetItemData(nSource));
        }
    }
    CDialog::OnOK();
}
