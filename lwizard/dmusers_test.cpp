// The project team page: its grid, the team as stored in the project file
// and the notice to the team.
#include "lwizard/dmusers.h"

#include "lwizard/pages_testing.h"
#include "lwizard/spi/spiproject.h"

using port::testing::ReadAll;

namespace {

// The login the program sees; empty: it cannot be read.
class LoginEnv : public port::EnvWrapper {
public:
    // Calls that are not overridden here go on to the default environment, so only the login
    // differs from a real run.
    explicit LoginEnv(std::string login)
        : EnvWrapper(port::Env::Default()), m_login(std::move(login)) {}
    // An empty login gives ENOENT and leaves *name as it was, so the code under test has to go by
    // the error code and not by the string.
    std::error_code GetUserName(std::string* name) override {
        if (m_login.empty())
            return port::ErrnoCode(ENOENT);
        *name = m_login;
        return {};
    }

private:
    std::string m_login;
};

// The loop reads DM_TEAM_FIELDS entries from `fields` without looking at its size, so each caller
// passes the full row in grid order: first name, last name, e-mail, login, phone, location. An
// empty cell is passed as "", not left out.
std::unique_ptr<DmTeamMember> Member(std::vector<const char*> fields) {
    auto m = std::make_unique<DmTeamMember>();
    for (int i = 0; i < DM_TEAM_FIELDS; ++i)
        m->Field(i) = fields[i];
    return m;
}

// From the project type page to the team page of a converted area.
std::string ToTeamPage(const std::string& area) {
    // The area path goes through QuoteText because it is a temporary directory whose name may hold
    // characters the script would split on. The tests that use this script create the area with
    // its tvxinfo.tag first.
    return "next\nclick 60314\nclick 60316\nnext\ntype 60317 " + port::ui::QuoteText(area) +
           "\ntype 2030 \"p\"\nnext\npage 7184\n";
}

} // namespace

class DMUsersTest : public lwz::testing::PagesTest {
protected:
    // One sheet for the whole test. A test that compares several independent projects builds
    // further sheets itself, because chained pages and collected members stay with their sheet.
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
    UserGridWnd* Grid() { return m_sheet.m_dmUsers.m_pGrid; }
};

TEST_F(DMUsersTest, TheGridIsSetUpWithItsHeadersAndThirtyNumberedRows) {
    m_tmp.Write("area/tvxinfo.tag", "");
    Script(ToTeamPage(m_tmp / "area"));
    // The checks are queued and take their turn with the script once Run opens the sheet, so the
    // grid window exists by the time they look at it.
    Then([&] {
        UserGridWnd* g = Grid();
        // The control found by its ID has to be the very object m_pGrid points to; otherwise the
        // checks below would look at a grid the user never sees.
        ASSERT_EQ(m_sheet.GetActivePage()->GetDlgItem(IDC_DM_USERGRID), g);
        EXPECT_EQ(g->GetRowCount(), 30);
        EXPECT_EQ(g->GetColCount(), 6);
        std::vector<std::string> headers;
        // Row 0 holds the column headers and column 0 the row numbers, so the cells for input
        // start at 1,1.
        for (int c = 1; c <= 6; ++c)
            headers.push_back(g->GetHeaderText(0, c).str());
        EXPECT_EQ(headers, (std::vector<std::string>{"First Name", "Last Name", "E-mail", "Login",
                                                     "Phone", "Location"}));
        EXPECT_EQ(g->GetHeaderText(30, 0), "30");
        EXPECT_TRUE(g->IsUndoEnabled());
        // A lock left on after the set-up would keep the grid from repainting.
        EXPECT_FALSE(g->IsLockUpdate());
        EXPECT_EQ(g->GetFloatCellsMode(), GX_FLOAT_ON);
        EXPECT_TRUE(g->GetFloatCells()); // the backends draw long texts on
        EXPECT_EQ(g->GetEnterKeyAction(), GX_ENTER_RIGHT);
        EXPECT_FALSE(g->CanMoveCols());
        EXPECT_FALSE(g->CanMoveRows());
        EXPECT_EQ(g->GetMinTrackColWidth(), 10);
        EXPECT_EQ(g->GetMinTrackRowHeight(), 10);
    });
    Run(m_sheet, "");
}

TEST_F(DMUsersTest, CollectMembersSkipsEmptyRowsAndStopsAtAnIncompleteOne) {
    struct Case {
        const char* name;
        // The fill loop below reads six cells from each row given here; rows not given stay empty.
        std::vector<std::vector<const char*>> rows; // row i+1, six cells
        bool complete;
        // Members gathered before the stop stay in the list, so a case that is not complete can
        // still expect logins.
        std::vector<std::string> logins; // collected
    };
    // A used row needs an e-mail, a login and at least one of the two names: row 1 of the first
    // case has only a first name and row 3 only a last name, and both count. In "phone only" the
    // second row holds nothing but 555, which makes it incomplete rather than empty, so collecting
    // ends with zod alone and FALSE.
    const std::vector<Case> cases = {
        {"rows 1 and 3",
         {{"Zod", "", "z@x", "zod", "", ""},
          {"", "", "", "", "", ""},
          {"", "Vud", "v@x", "veda", "", "Lab 2"}},
         true,
         {"zod", "veda"}},
        {"phone only",
         {{"Zod", "", "z@x", "zod", "", ""}, {"", "", "", "", "555", ""}},
         false,
         {"zod"}},
        {"no e-mail", {{"Zod", "Vud", "", "zod", "", ""}}, false, {}},
        {"no login", {{"Zod", "Vud", "z@x", "", "", ""}}, false, {}},
        {"no name", {{"", "", "z@x", "zod", "", ""}}, false, {}},
        {"empty grid", {}, true, {}},
    };
    m_tmp.Write("area/tvxinfo.tag", "");
    Script(ToTeamPage(m_tmp / "area"));
    Then([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            UserGridWnd* g = Grid();
            // The same grid serves all cases, so it is cleared first; the three rows of the first
            // case would otherwise still be there for "empty grid".
            for (int r = 1; r <= g->GetRowCount(); ++r)
                for (int col = 1; col <= 6; ++col)
                    g->SetValueRange(r, col, "");
            for (size_t r = 0; r < c.rows.size(); ++r)
                for (int col = 0; col < 6; ++col)
                    g->SetValueRange(static_cast<int>(r) + 1, col + 1, c.rows[r][col]);
            // The first case leaves two members and the second expects one, so this also shows
            // that a call starts from an empty list.
            EXPECT_EQ(g->CollectMembers(), c.complete ? TRUE : FALSE);
            std::vector<std::string> logins;
            for (const auto& m : g->m_members)
                logins.push_back(m->strLogin.str());
            EXPECT_EQ(logins, c.logins);
        }
    });
    Run(m_sheet, "");
}

// A refused Next takes the user to the row or cell that needs changing.
TEST_F(DMUsersTest, ARefusedNextMakesTheCellToChangeCurrent) {
    m_tmp.Write("area/tvxinfo.tag", "");
    // Row 1 has what a member needs; row 4 holds only a phone number, so it is the one that makes
    // Next fail.
    Script(ToTeamPage(m_tmp / "area") +
           "cell 60320 1 1 \"Zod\"\ncell 60320 1 3 \"z@x\"\ncell 60320 1 4 \"zod\"\n"
           "cell 60320 4 5 \"555\"\nnext\n");
    // Declared outside the steps because both of them fill these later, while Run is under way.
    int row = 0, col = 0;
    Then([&] {
        (void)Grid()->GetCurrentCellRequest(&row, &col);
        // The text is in column 5, but an incomplete row is shown by its first cell, hence column
        // 1.
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(4, 1)) << "the incomplete row";
    });
    // Clearing the phone makes row 4 empty again. The new value in row 2 holds both a single and a
    // double quote. That row lacks a name, an e-mail and a login as well, yet the expected cell is
    // 2,6 and not 2,1: the value that cannot be stored is reported ahead of the missing fields.
    Script("cell 60320 4 5 \"\"\ncell 60320 2 6 \"it's \\\"here\\\"\"\nnext\n");
    Then([&] {
        (void)Grid()->GetCurrentCellRequest(&row, &col);
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(2, 6)) << "the value it cannot store";
    });
    Run(m_sheet, "");
}

// The team stored in a new project file, byte for byte; the project is
// saved the way the Finish sequence saves it.
TEST_F(DMUsersTest, StoreTeamWritesTheGdmSection) {
    struct Case {
        const char* name;
        // Empty means the login cannot be read; the expected section then has no owner line at
        // all.
        std::string login;
        bool withMember;
        std::string gdm;
    };
    const std::vector<Case> cases = {
        {"one member", "veda", true,
         "START_GDM\ninteg_area 'D:\\refs\\proj1'\nproject_vault ''\nowner 'veda'\n"
         "user1 'Zod' 'Vud' 'veda' 'veda' '' 'Lab 2'\nEND_GDM\n"},
        {"no team, no login", "", false,
         "START_GDM\ninteg_area 'D:\\refs\\proj1'\nproject_vault ''\nEND_GDM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `scoped` is given a pointer to `env`, so `env` is declared first and destroyed last.
        LoginEnv env(c.login);
        port::ScopedEnv scoped(&env);
        // A new sheet for each case keeps the member of the first out of the second.
        CLwzNewProjSheet sheet("New Build Area", 1);
        // No dialog runs here, so the pages are chained by hand in the order a user creating a new
        // project would pass them.
        sheet.AddNextPageToWizard(&sheet.m_dmProjType, &sheet.m_dmNewProj);
        sheet.AddNextPageToWizard(&sheet.m_dmNewProj, &sheet.m_dmUsers);
        sheet.m_dmNewProj.m_strRefLibLocation = "D:\\refs\\proj1";
        if (c.withMember)
            sheet.m_dmUsers.m_pGrid->m_members.push_back(
                Member({"Zod", "Vud", "veda", "veda", "", "Lab 2"}));

        const std::string file = m_tmp / "p.cpm";
        CSpiProject project;
        ASSERT_EQ(project.CreateProjectFile(file.c_str(), TRUE), 0);
        ASSERT_EQ(project.OpenProject(file.c_str()), 0);
        // A non-zero result means the new file has no Global section yet. Either way Global is the
        // current section afterwards, which is where the next directive goes.
        if (project.SelectProgram("Global") != 0)
            project.AddProgram("Global");
        project.SetDirective("design_name", "dummy_root_design");
        // An older team is replaced whole.
        project.AddProgram("GDM");
        // A leftover of an earlier team: the expected section has no user7, so merely adding the
        // new directives to the old section would fail the comparison.
        project.SetDirective("user7", "old");
        sheet.m_dmUsers.StoreTeam(project);
        // The flag is expected without members too, as the second case shows.
        EXPECT_TRUE(sheet.m_dmUsers.m_bTeamStored);
        ASSERT_EQ(project.Save(FALSE), 0);

        std::string text = ReadAll(file);
        // The comparison starts at the Global section; what the file holds before it is left open.
        // The use_dm line in it comes from StoreTeam, as nothing else here sets it.
        size_t global = text.find("START_GLOBAL\n");
        ASSERT_NE(global, std::string::npos) << text;
        EXPECT_EQ(text.substr(global),
                  "START_GLOBAL\ndesign_name 'dummy_root_design'\nuse_dm 'ON'\nEND_GLOBAL\n\n" +
                      c.gdm + "\n")
            << text;
    }
}

TEST_F(DMUsersTest, StoreTeamTakesTheConvertedAreaAndNeedsGlobalForUseDm) {
    LoginEnv env("lead");
    port::ScopedEnv scoped(&env);
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmProjType, &m_sheet.m_dmConvertExisting);
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmConvertExisting, &m_sheet.m_dmUsers);
    m_sheet.m_dmConvertExisting.m_strRefAreaPath = "/refs/area";
    const std::string file = m_tmp / "c.cpm";
    CSpiProject project;
    ASSERT_EQ(project.CreateProjectFile(file.c_str(), TRUE), 0);
    ASSERT_EQ(project.OpenProject(file.c_str()), 0);
    // Without a Global section use_dm has no place to go: it must not turn up anywhere, while the
    // GDM section is still written in full.
    project.DeleteProgram("Global");
    m_sheet.m_dmUsers.StoreTeam(project);
    ASSERT_EQ(project.Save(FALSE), 0);
    std::string text = ReadAll(file);
    EXPECT_EQ(text.find("use_dm"), std::string::npos) << text;
    EXPECT_NE(text.find("START_GDM\ninteg_area '/refs/area'\nproject_vault ''\nowner 'lead'\n"
                        "END_GDM\n"),
              std::string::npos)
        << text;
}

TEST_F(DMUsersTest, TheNoticeToTheTeam) {
    LoginEnv env("lead");
    port::ScopedEnv scoped(&env);
    DMUsers& users = m_sheet.m_dmUsers;
    users.m_pGrid->m_members.push_back(Member({"Zod", "Vud", "zod@x", "zod", "", ""}));
    users.m_pGrid->m_members.push_back(Member({"Ann", "", "ann@y", "ann", "1", "2"}));
    CString text;
    CStringList recipients;
    // Without a summary page there is no notice.
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmProjType, &m_sheet.m_dmConvertExisting);
    // The chain ends at the team page here, so ComposeTeamMail finds no summary page and returns
    // false.
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmConvertExisting, &m_sheet.m_dmUsers);
    EXPECT_FALSE(users.ComposeTeamMail(text, recipients));

    m_sheet.AddNextPageToWizard(&m_sheet.m_dmUsers, &m_sheet.m_projSumPage);
    m_sheet.m_dmConvertExisting.m_strRefAreaPath = "/refs/golden/area";
    m_sheet.m_projSumPage.m_strProjName = "proj";
    ASSERT_TRUE(users.ComposeTeamMail(text, recipients));
    // For a converted area the last two path parts are dropped: /refs/golden/area gives /refs.
    // Phone and location of a member do not appear in the text.
    EXPECT_EQ(text, "SUBJECT: Added to new project: proj\n"
                    "You have been added to a new GDM managed project.\n"
                    "Details for the project: \n"
                    "\tProject Name: proj\n"
                    "\tProject Owner: lead\n"
                    "\tProject Reference Library: /refs\n"
                    "\tUsers of the Project: \n"
                    "\t\tLogin Id: zod ,Email Id: zod@x\n"
                    "\t\tLogin Id: ann ,Email Id: ann@y\n");
    ASSERT_EQ(recipients.GetCount(), 2);
    EXPECT_EQ(recipients.GetHead(), "zod@x");
    EXPECT_EQ(recipients.GetTail(), "ann@y");

    // A new project names its Reference Library as typed.
    CLwzNewProjSheet fresh("New Build Area", 1);
    fresh.AddNextPageToWizard(&fresh.m_dmProjType, &fresh.m_dmNewProj);
    fresh.AddNextPageToWizard(&fresh.m_dmNewProj, &fresh.m_dmUsers);
    fresh.AddNextPageToWizard(&fresh.m_dmUsers, &fresh.m_projSumPage);
    fresh.m_dmNewProj.m_strRefLibLocation = "refs";
    ASSERT_TRUE(fresh.m_dmUsers.ComposeTeamMail(text, recipients));
    EXPECT_NE(text.Find("\tProject Reference Library: refs\n\tUsers of the Project: \n"), -1);
    // 24 is the length of the heading line with its tab and newline, so nothing follows the
    // heading when there are no members.
    EXPECT_EQ(text.Right(24), "\tUsers of the Project: \n");
    // The list still held the two addresses of the first notice, so a count of 0 shows that it is
    // emptied on each successful call.
    EXPECT_EQ(recipients.GetCount(), 0);
}

TEST_F(DMUsersTest, SummaryLines) {
    CString text;
    m_sheet.m_dmUsers.AppendSummary(text);
    EXPECT_EQ(text, "Project users:\r\n   Total users entered = 0\r\n\r\n");
    m_sheet.m_dmUsers.m_pGrid->m_members.push_back(Member({"Zod", "", "z@x", "zod", "", ""}));
    // AppendSummary adds to the text it is given, so the first result has to go before the second
    // comparison.
    text.Empty();
    m_sheet.m_dmUsers.AppendSummary(text);
    // The name is first name, space, last name; with no last name the space stays, as in 'Zod '.
    EXPECT_EQ(text, "Project users:\r\n   name='Zod ', login='zod'\r\n"
                    "   Total users entered = 1\r\n\r\n");
}
