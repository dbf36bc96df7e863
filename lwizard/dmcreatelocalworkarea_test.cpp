// The local work area page: the check box and the location it governs.
#include "lwizard/dmcreatelocalworkarea.h"

#include "lwizard/pages_testing.h"

class DMCreateLocalWorkAreaTest : public lwz::testing::PagesTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
    bool Enabled(int id) { return m_sheet.GetActivePage()->GetDlgItem(id)->IsWindowEnabled(); }
};

TEST_F(DMCreateLocalWorkAreaTest, TheBoxGreysTheLocationAndSkipsItsChecks) {
    m_tmp.Write("area/tvxinfo.tag", "");
    Script("next\nclick 60314\nclick 60316\nnext\ntype 60317 " +
           port::ui::QuoteText(m_tmp / "area") + "\ntype 2030 \"p\"\nnext\nnext\npage 7179\n");
    Then([&] {
        EXPECT_EQ(m_sheet.m_dmCreateLocalWorkArea.m_bCreateWorkArea, 1);
        EXPECT_TRUE(Enabled(IDC_DM_WORKAREA));
        EXPECT_TRUE(Enabled(IDC_LWZ_BROWSE));
    });
    Script("click 60323\n");
    Then([&] {
        EXPECT_FALSE(Enabled(IDC_DM_WORKAREA));
        EXPECT_FALSE(Enabled(IDC_LWZ_BROWSE));
    });
    Script("click 60323\n");
    Then([&] {
        EXPECT_TRUE(Enabled(IDC_DM_WORKAREA));
        EXPECT_TRUE(Enabled(IDC_LWZ_BROWSE));
    });
    // Unchecked, an empty location is no matter; back and again, the page
    // keeps its state while its window lives.
    Script("click 60323\nnext\npage 7169\nback\npage 7179\n");
    Then([&] {
        EXPECT_FALSE(Enabled(IDC_DM_WORKAREA));
        CString text;
        m_sheet.m_dmCreateLocalWorkArea.AppendSummary(text);
        EXPECT_EQ(text, "Create local work area: No.\r\n\r\n");
    });
    // A manageable location goes on without a question.
    Script("click 60323\ntype 60322 " + port::ui::QuoteText(m_tmp / "area") +
           "\nnext\npage 7169\n");
    Run(m_sheet, "");
    for (const std::string& line : Transcript())
        EXPECT_NE(line.rfind("box", 0), 0u) << line;
    CString text;
    m_sheet.m_dmCreateLocalWorkArea.AppendSummary(text);
    EXPECT_EQ(text.str(),
              "Create local work area: Yes.\r\n   location: " + (m_tmp / "area") + "\r\n\r\n");
}
