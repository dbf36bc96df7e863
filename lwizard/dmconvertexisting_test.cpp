// The convert page: the hand-over to the summary page and the library
// definitions of the converted area.
#include "lwizard/dmconvertexisting.h"

#include "lwizard/pages_testing.h"

class DMConvertExistingTest : public lwz::testing::PagesTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
};

TEST_F(DMConvertExistingTest, SummaryHandsTheValuesOverAsTyped) {
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmProjType, &m_sheet.m_dmConvertExisting);
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmConvertExisting, &m_sheet.m_projSumPage);
    DMConvertExisting& page = m_sheet.m_dmConvertExisting;
    page.m_strRefAreaPath = "E:\\ref";
    page.m_strProjName = "Proj.cpm";
    CString text;
    page.AppendSummary(text);
    EXPECT_EQ(text, "Reference area to manage:\r\n   E:\\ref\r\n\r\nNew project name: Proj.cpm\r\n\r\n");
    EXPECT_EQ(m_sheet.m_strProjectFile, "E:\\ref/Proj.cpm.cpm");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strProjDir, "E:\\ref");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strProjName, "Proj.cpm");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strLibName, "Proj.cpm_lib");
}

TEST_F(DMConvertExistingTest, LibDefinesListTheAreasDirectoriesButWorklib) {
    for (const char* dir : {"lib1", "Worklib", "lib2", "B", "WORKLIB.old"})
        m_tmp.Write(std::string("area/") + dir + "/x", "");
    m_tmp.Write("area/notes.txt", "");
    m_tmp.Write("area/.hidden/x", "");
    DMConvertExisting& page = m_sheet.m_dmConvertExisting;
    page.m_strRefAreaPath = (m_tmp / "area").c_str();
    // Sorted without regard to case, as the listing gives them.
    EXPECT_EQ(page.GetLibDefines(), "DEFINE .hidden .hidden\nDEFINE B B\nDEFINE lib1 lib1\n"
                                    "DEFINE lib2 lib2\nDEFINE WORKLIB.old WORKLIB.old\n");
    page.m_strRefAreaPath = (m_tmp / "missing").c_str();
    EXPECT_EQ(page.GetLibDefines(), "");
}
