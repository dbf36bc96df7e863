// DM wizard: the project team page and its grid.
#pragma once

#include "lwizard/commonbase.h"
#include "suite/grid/gxgridwnd.h"

#include <memory>
#include <vector>

class CSpiProject;

// One team member: the grid's columns, the values of a member directive.
struct DmTeamMember {
    CString strFirstName;
    CString strLastName;
    CString strEmail;
    CString strLogin;
    CString strPhone;
    CString strLocation;
    // The six texts in column order (0 first name ... 5 location).
    CString& Field(int nIndex);
    const CString& Field(int nIndex) const;
};

inline constexpr int DM_TEAM_FIELDS = 6;

// The team grid: one row per member, six columns.
class UserGridWnd : public CGXGridWnd {
    DECLARE_DYNAMIC(UserGridWnd)
public:
    UserGridWnd();
    ~UserGridWnd() override;

    // One-time set-up after the grid was attached to its control: 30 rows,
    // the six column headers, numbered rows.
    void SetupGrid();
    // Deletes every member record.
    void ClearMembers();
    // Rebuilds m_members from the rows: empty rows are skipped; FALSE at
    // the first row that is not empty but lacks a name (first or last), the
    // e-mail or the login (the members before it stay collected).
    BOOL CollectMembers();

    // The members as last collected or imported, in row order.
    std::vector<std::unique_ptr<DmTeamMember>> m_members;
    // The row at which the last CollectMembers stopped (0: none).
    int m_nIncompleteRow = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

class DMUsers : public CCommonBase {
    DECLARE_DYNCREATE(DMUsers)
public:
    DMUsers();
    ~DMUsers() override;

    // The team grid, control 60320.
    UserGridWnd* m_pGrid;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    // Collects the team from the grid; an incomplete row keeps the page and
    // becomes the current row.
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

    // Writes the team into an open project (the caller saves it): use_dm ON
    // in Global, and a new GDM program with integ_area, project_vault,
    // owner (when the login can be read) and user1 ... userN. When the
    // engine refuses to replace the GDM program or to take a member's value
    // (its box has told the user why), the team is not stored:
    // m_bTeamStored says whether it was, and the caller does not save.
    void StoreTeam(CSpiProject& project);
    // Whether the last StoreTeam stored the whole team.
    int m_bTeamStored = 0;
    // Tells the team about the new project by mail.
    void MailTeam();
    // Whether the last MailTeam reached every member (its box told the
    // user who did not get the notice).
    int m_bTeamMailed = 0;
    // The notice MailTeam sends and its recipients; FALSE (nothing to send)
    // when the sheet has no summary page.
    BOOL ComposeTeamMail(CString& strText, CStringList& recipients);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    // FALSE after an error box naming the first cell (row, column and
    // reason) whose value the project file cannot store: a line break, or
    // both quote characters; that cell becomes the current one.
    BOOL CheckStorableValues();
    // Import...: the team of another project file.
    afx_msg void OnImport();

    DECLARE_MESSAGE_MAP()
};

// The login name of the user who runs the program; FALSE when it cannot be
// read.
BOOL DmGetLoginName(CString& strLogin);
