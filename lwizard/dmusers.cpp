/*
 * Lets the user enter or import a project team in a grid, then writes it to the project file,
 * mails the members and lists them in the summary. The grid object's m_members is the shared
 * state: import and a successful Next fill it, and StoreTeam, ComposeTeamMail and AppendSummary
 * read it without looking at the cells. Edits made in the grid therefore count only after Next has
 * collected them. The six values keep one order throughout, from grid columns to directive values,
 * and DMJoin relies on it when it looks for the login.
 */
#include "lwizard/dmusers.h"

#include "lwizard/dm/dmproject.h"
#include "lwizard/dm/teammail.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spiproject.h"

namespace {

// The order must match DmTeamMember::Field: entry 0 heads grid column 1, entry 3 the login in
// column 4.
const char* const kColumnHeaders[DM_TEAM_FIELDS] = {"First Name", "Last Name", "E-mail",
                                                    "Login",      "Phone",     "Location"};

const char kFileFilter[] =
    "Project Files (*.cpm)|*.cpm|Project Files (*.cpm)|*.cpm|All Files (*.*)|*.*||";

// Why the project file could not store `value` as one of a member's values
// (a value is written in quotes on one line), or null.
const char* UnstorableValue(const CString& value) {
    const std::string& v = value.str();
    if (v.find_first_of("\r\n") != std::string::npos)
        return "a line break";
    // One kind of quote is acceptable because the other can enclose the value. O'Hara passes,
    // while O'Hara "Bo" is refused.
    if (v.find('\'') != std::string::npos && v.find('"') != std::string::npos)
        return "both quote characters";
    return nullptr;
}

// Member directives are those whose name begins with "user", in this case.
bool IsMemberDirective(const CString& strName) {
    return strName.GetLength() >= 4 && strName.Left(4) == "user";
}

} // namespace

// Lets loops treat the six texts as an array. Index 5 and whatever lies outside 0 to 4 end at the
// location, so callers must keep to 0 through DM_TEAM_FIELDS - 1.
CString& DmTeamMember::Field(int nIndex) {
    switch (nIndex) {
    case 0:
        return strFirstName;
    case 1:
        return strLastName;
    case 2:
        return strEmail;
    case 3:
        return strLogin;
    case 4:
        return strPhone;
    default:
        return strLocation;
    }
}

// Casting const away does no harm here, since the other overload only picks a member and changes
// nothing.
const CString& DmTeamMember::Field(int nIndex) const {
    return const_cast<DmTeamMember*>(this)->Field(nIndex);
}

// An empty name counts as a failure too, so callers need only test the result.
BOOL DmGetLoginName(CString& strLogin) {
    return GetUserName(strLogin) && !strLogin.IsEmpty();
}

// ---- the grid ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(UserGridWnd, CGXGridWnd)

BEGIN_MESSAGE_MAP(UserGridWnd, CGXGridWnd)
END_MESSAGE_MAP()

UserGridWnd::UserGridWnd() = default;

UserGridWnd::~UserGridWnd() {
    ClearMembers();
}

void UserGridWnd::SetupGrid() {
    EnableUndo(FALSE);
    // The old lock state is kept and put back at the end, so a caller that has already locked the
    // grid stays locked. Undo is off meanwhile, to keep the set-up from being undone by the user.
    BOOL bOldLock = LockUpdate(TRUE);

    SetFloatCellsMode(GX_FLOAT_ON, TRUE);
    SetEnterKeyAction(GX_ENTER_RIGHT);
    EnableMoveCols(FALSE);
    EnableMoveRows(FALSE);
    SetMinTrackColWidth(10);
    SetMinTrackRowHeight(10);

    SetRowCount(30);
    SetColCount(DM_TEAM_FIELDS);
    // Row 0 is the header row and data columns start at 1, hence the shift by one into the table.
    for (int nCol = 1; nCol <= DM_TEAM_FIELDS; ++nCol)
        SetValueRange(0, nCol, kColumnHeaders[nCol - 1]);
    SetNumberedRowHeaders(TRUE);
    SetNumberedColHeaders(FALSE);

    LockUpdate(bOldLock);
    EnableUndo(TRUE);
}

void UserGridWnd::ClearMembers() {
    m_members.clear();
}

// Records are packed without gaps: with rows 1 and 3 filled and row 2 empty, row 3 becomes
// m_members[1]. A record's index is therefore not its row number. A cell holding only blanks
// counts as filled.
BOOL UserGridWnd::CollectMembers() {
    ClearMembers();
    m_nIncompleteRow = 0;
    int nRows = GetRowCount();
    for (int nRow = 1; nRow <= nRows; ++nRow) {
        auto member = std::make_unique<DmTeamMember>();
        bool bEmpty = true;
        for (int nCol = 1; nCol <= DM_TEAM_FIELDS; ++nCol) {
            member->Field(nCol - 1) = GetValueRowCol(nRow, nCol);
            if (!member->Field(nCol - 1).IsEmpty())
                bEmpty = false;
        }
        if (bEmpty)
            continue;
        bool bNamed = !member->strFirstName.IsEmpty() || !member->strLastName.IsEmpty();
        // Phone and location may be left out. A row with a last name, e-mail and login is
        // accepted; one with only a phone number stops the collection.
        if (!bNamed || member->strEmail.IsEmpty() || member->strLogin.IsEmpty()) {
            m_nIncompleteRow = nRow;
            return FALSE;
        }
        m_members.push_back(std::move(member));
    }
    return TRUE;
}

// ---- the page ---------------------------------------------------------------

IMPLEMENT_DYNCREATE(DMUsers, CCommonBase)

BEGIN_MESSAGE_MAP(DMUsers, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_DM_USERIMPORT, OnImport)
END_MESSAGE_MAP()

DMUsers::DMUsers() : CCommonBase(IDD_DM_USERS), m_pGrid(new UserGridWnd) {}

// The page owns the grid object it created in its constructor, and the member records go with it.
DMUsers::~DMUsers() {
    delete m_pGrid;
}

void DMUsers::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
}

BOOL DMUsers::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_USERS))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMUsers::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_USERS);
}

BOOL DMUsers::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // The grid object must be attached to its control before it is initialized, and initialized
    // before SetupGrid changes rows and columns.
    m_pGrid->SubclassDlgItem(IDC_DM_USERGRID, this);
    m_pGrid->Initialize();
    m_pGrid->SetupGrid();
    return TRUE;
}

BOOL DMUsers::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMUsers::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

// Reads the cells directly, not m_members, because it runs before they are collected. Rows are
// searched from the top, left to right, and only the first bad cell is reported.
BOOL DMUsers::CheckStorableValues() {
    int nRows = m_pGrid->GetRowCount();
    for (int nRow = 1; nRow <= nRows; ++nRow) {
        for (int nCol = 1; nCol <= DM_TEAM_FIELDS; ++nCol) {
            const char* pszWhy = UnstorableValue(m_pGrid->GetValueRowCol(nRow, nCol));
            if (pszWhy == nullptr)
                continue;
            CString strMsg;
            strMsg.Format("User information in row %d, column %s holds %s, which the project "
                          "file cannot store. Please change it.",
                          nRow, kColumnHeaders[nCol - 1], pszWhy);
            AfxMessageBox(strMsg, MB_ICONSTOP);
            (void)m_pGrid->SetCurrentCell(nRow, nCol);
            m_pGrid->SetFocus();
            return FALSE;
        }
    }
    return TRUE;
}

LRESULT DMUsers::OnWizardNext() {
    UpdateData(TRUE);
    // Stored at Finish only after the libraries were copied: a value the
    // project file cannot hold is caught here, while it can be changed.
    if (!CheckStorableValues())
        return -1;
    // CollectMembers both tests the rows and replaces the records, so a refused Next leaves just
    // the members above the incomplete row in m_members. The user has to pass this page again
    // before the list is complete.
    if (m_pGrid->CollectMembers()) {
        CLwzNewProjSheet* pSheet = GetNewProjSheet();
        pSheet->AddNextPageToWizard(this, &pSheet->m_dmCreateLocalWorkArea);
        return CCommonBase::OnWizardNext();
    }
    AfxMessageBox(IDS_DM_USERINFOINCOMPLETE, MB_ICONSTOP);
    // Where the user has to go on (the box gave the focus back to the
    // button that was pressed).
    (void)m_pGrid->SetCurrentCell(m_pGrid->m_nIncompleteRow, 1);
    m_pGrid->SetFocus();
    return -1;
}

// The records are cleared only once the file is open and its GDM program selected, so a cancelled
// dialog or a failed load leaves the current team alone.
void DMUsers::OnImport() {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFileFilter, this);
    if (dlg.DoModal() != IDOK)
        return;
    CString strPath = dlg.GetPathName();

    CSpiProject project;
    if (project.OpenProject(strPath) != 0) {
        AfxMessageBox("Load of project " + strPath + " failed." +
                          "Cannot import user information from this project.",
                      MB_ICONSTOP);
        return;
    }
    if (project.SelectProgram("GDM") != 0) {
        AfxMessageBox(CString("Could not find GDM section in project file.") +
                          "No user information will be imported from the project.",
                      MB_ICONSTOP);
        return;
    }

    project.RewindDirectives();
    m_pGrid->ClearMembers();
    CString strName;
    while (project.GetNextDirectiveName(strName) == 0) {
        if (!IsMemberDirective(strName))
            continue;
        project.RewindValues();
        auto member = std::make_unique<DmTeamMember>();
        // Reading stops at the first missing value, and a directive with fewer than six values is
        // left out of the import.
        bool bComplete = true;
        for (int i = 0; i < DM_TEAM_FIELDS && bComplete; ++i)
            bComplete = project.GetNextValue(member->Field(i)) == 0;
        if (bComplete)
            m_pGrid->m_members.push_back(std::move(member));
    }

    int nRecords = static_cast<int>(m_pGrid->m_members.size());
    int nRows = m_pGrid->GetRowCount();
    // Missing rows are added at the end: with 30 rows and 34 records, four rows are inserted from
    // row 31. The loop below then puts record i in row i + 1.
    if (nRows < nRecords)
        m_pGrid->InsertRows(nRows + 1, nRecords - nRows);
    for (int i = 0; i < nRecords; ++i)
        for (int nCol = 1; nCol <= DM_TEAM_FIELDS; ++nCol)
            m_pGrid->SetValueRange(i + 1, nCol, m_pGrid->m_members[i]->Field(nCol - 1));
    m_pGrid->Redraw();
}

void DMUsers::StoreTeam(CSpiProject& project) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    // Cleared first, so that each early return below reports the team as not stored.
    m_bTeamStored = 0;
    if (project.SelectProgram("Global") == 0)
        project.SetBoolDirective("use_dm", TRUE, 1);

    // A GDM program the engine may not delete stays: a second one beside it
    // would hold a team that nobody reads.
    if (project.DeleteProgram("GDM") != 0 && project.SelectProgram("GDM") == 0)
        return;
    // Reached after the old program was deleted, and also when deletion failed because there was
    // none to select.
    project.AddProgram("GDM");

    // The area comes from whichever project page is part of the sheet; with neither present,
    // integ_area is written empty.
    CString strIntegArea;
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMNewProj)) != nullptr)
        strIntegArea = pSheet->m_dmNewProj.m_strRefLibLocation;
    else if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) != nullptr)
        strIntegArea = pSheet->m_dmConvertExisting.m_strRefAreaPath;
    project.SetDirective("integ_area", strIntegArea);
    project.SetDirective("project_vault", "");

    CString strOwner;
    // Without a readable login the owner directive is left out, and a later join can then match
    // only the member directives.
    if (DmGetLoginName(strOwner))
        project.SetDirective("owner", strOwner);

    int nMember = 0;
    for (const auto& member : m_pGrid->m_members) {
        CString strDirective;
        // The counter rises before it is used, so the first member is user1 and the second user2.
        // The "user" prefix is what IsMemberDirective and DMJoin::IsRegisteredUser look for.
        strDirective.Format("user%d", ++nMember);
        project.SelectOrAddDirective(strDirective);
        // Writing in Field order puts the login fourth, where joining expects it. Blank phone and
        // location texts are written as well, since OnImport wants six values.
        for (int i = 0; i < DM_TEAM_FIELDS; ++i)
            if (project.AddValue(member->Field(i)) != 0)
                return; // a member without all six values could not join
    }
    m_bTeamStored = 1;
}

// The recipients are filled before the summary page is looked up, so on FALSE the list may have
// entries while strText is untouched.
BOOL DMUsers::ComposeTeamMail(CString& strText, CStringList& recipients) {
    recipients.RemoveAll();
    for (const auto& member : m_pGrid->m_members)
        recipients.AddTail(member->strEmail);

    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLwzProjSumPage)) == nullptr)
        return FALSE;

    CString strOwner;
    if (!DmGetLoginName(strOwner))
        strOwner = "Unknown user";

    // For a converted area the mail names the directory that two PathDirectory steps yield,
    // whereas StoreTeam writes m_strRefAreaPath unchanged as integ_area.
    CString strRefLib;
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMNewProj)) != nullptr)
        strRefLib = pSheet->m_dmNewProj.m_strRefLibLocation;
    else if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) != nullptr)
        strRefLib = PathDirectory(PathDirectory(pSheet->m_dmConvertExisting.m_strRefAreaPath));

    // The name comes from the summary page, which the project page fills in its AppendSummary, so
    // the summary has to be built before the mail is composed.
    const CString& strProject = pSheet->m_projSumPage.m_strProjName;
    strText = "SUBJECT: Added to new project: " + strProject + "\n";
    strText += "You have been added to a new GDM managed project.\n";
    strText += "Details for the project: \n";
    strText += "\tProject Name: " + strProject + "\n";
    strText += "\tProject Owner: " + strOwner + "\n";
    strText += "\tProject Reference Library: " + strRefLib + "\n";
    strText += "\tUsers of the Project: \n";
    for (const auto& member : m_pGrid->m_members)
        strText += "\t\tLogin Id: " + member->strLogin + " ,Email Id: " + member->strEmail + "\n";
    return TRUE;
}

void DMUsers::MailTeam() {
    CString strText;
    CStringList recipients;
    // Starts at 1 so that having nothing to send counts as success; only a failed LwzSendTeamMail
    // turns it to 0.
    m_bTeamMailed = 1;
    if (ComposeTeamMail(strText, recipients))
        m_bTeamMailed = LwzSendTeamMail(strText, &recipients) ? 1 : 0;
}

// Lists the records in row order. A member may have only one name: with no first name and last
// name Lee the line shows name=' Lee'. An empty team still gets the total line, with 0.
void DMUsers::AppendSummary(CString& text) {
    text += "Project users:\r\n";
    for (const auto& member : m_pGrid->m_members) {
        CString strLine;
        strLine.Format("   name='%s %s', login='%s'\r\n", member->strFirstName.GetString(),
                       member->strLastName.GetString(), member->strLogin.GetString());
        text += strLine;
    }
    CString strTotal;
    strTotal.Format("   Total users entered = %d\r\n\r\n",
                    static_cast<int>(m_pGrid->m_members.size()));
    text += strTotal;
}
