// The join page's registered-user test.
#include "lwizard/dmjoin.h"

#include "lwizard/pages_testing.h"

// Owns a whole sheet, so that the join page can be called as its member without running the
// wizard.
class DMJoinTest : public lwz::testing::PagesTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
};

TEST_F(DMJoinTest, IsRegisteredUser) {
    struct Case {
        const char* name;
        std::string global, gdm;
        int expected;
    };
    // Has the login as its fourth value, the one that counts; the values behind it play no part.
    const std::string member = "'Zod' 'Vud' 'z@x' 'veda' '' ''";
    const std::vector<Case> cases = {
        {"owner, another case", "use_dm 'ON'", "owner 'VEDA'", 1},
        {"user2, another case", "use_dm 'on'", "owner 'x'\nuser2 'a' 'b' 'c' 'Veda'", 1},
        {"any name beginning with user", "use_dm 'On'", "userlist " + member, 1},
        {"capital U", "use_dm 'ON'", "owner 'x'\nUser3 " + member, 0},
        {"three values", "use_dm 'ON'", "user3 'Zod' 'Vud' 'veda'", 0},
        {"login in another value", "use_dm 'ON'", "user1 'veda' 'veda' 'veda' 'x' 'veda'", 0},
        {"use_dm OFF", "use_dm 'OFF'", "owner 'veda'", 0},
        {"no use_dm", "cpm_version '16.0'", "owner 'veda'", 0},
        {"no GDM", "use_dm 'ON'", "", 0},
        {"expanded value", "use_dm 'ON'", "user1 'a' 'b' 'c' '$WHO'", 1},
    };
    // Must be set before the loop: the last case names the login as $WHO and matches only through
    // the expanded value.
    ASSERT_FALSE(port::SetEnv("WHO", "veda"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "START_GLOBAL\n" + c.global + "\nEND_GLOBAL\n";
        // An empty gdm leaves the section out altogether, which is what the "no GDM" case needs.
        if (!c.gdm.empty())
            text += "\nSTART_GDM\n" + c.gdm + "\nEND_GDM\n";
        std::string file = m_tmp.Write("p.cpm", text);
        EXPECT_EQ(m_sheet.m_dmJoin.IsRegisteredUser("veda", file.c_str()), c.expected);
    }
    (void)port::SetEnv("WHO", nullptr);
    EXPECT_EQ(m_sheet.m_dmJoin.IsRegisteredUser("veda", (m_tmp / "missing.cpm").c_str()), 0);

    // A login that cannot be read reaches the test empty: it matches no empty owner or member.
    std::string file =
        m_tmp.Write("p.cpm", "START_GLOBAL\nuse_dm 'ON'\nEND_GLOBAL\n\nSTART_GDM\nowner ''\n"
                             "user1 'a' 'b' 'c' '$NOBODY_SET'\nEND_GDM\n");
    // The owner is empty too and would compare equal to this login; the early return for an empty
    // login is what makes the result 0.
    EXPECT_EQ(m_sheet.m_dmJoin.IsRegisteredUser("", file.c_str()), 0);
}
