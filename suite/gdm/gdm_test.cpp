// libgdm against real Subversion repositories: the local vault gdm creates
// by itself, and an svnserve with two users on a loopback port.
#include "suite/gdm/gdm_testing.h"

#include "port/os.h"
#include "port/testing.h"

#include <apr_general.h>
#include <svn_checksum.h>
#include <svn_pools.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ::testing::HasSubstr;

namespace {

using gdm::testing::AllMessages;
using gdm::testing::Collect;
using gdm::testing::HasMessage;
using gdm::testing::Message;
using gdm::testing::Messages;
using gdm::testing::UserEnv;
using gdm::testing::Cancel;
using gdm::testing::Co;
using gdm::testing::Files;
using gdm::testing::OnFiles;
using gdm::testing::Update;

using gdm::testing::RunTool;
using gdm::testing::Writable;
using gdm::testing::WriteFile;
using port::testing::ReadAll;

int Ci(const std::vector<std::string>& files, const char* comment = nullptr) {
    return OnFiles(files, [&](gdmSpec list) { return gdmCi(list, comment, 1, 0); });
}

class GdmTest : public gdm::testing::AreaTest {
protected:
    // The whole content of the file, line end included, so a comparison for equality has to add
    // "\n" to the URL.
    std::string VaultUrl() { return ReadAll(m_area + "/VRCSROOT"); }
};

// The tree a reference area holds, names with blanks, quotes and non-ASCII
// letters included.
const std::vector<std::string> kTree = {
    "lib1/cell/sch_1/a.txt",
    "lib1/cell/sch_1/with blank.txt",
    "lib1/cell/sch_1/quo\"te's.txt",
    "lib1/ünïcödé/größe.txt",
    "proj.cpm",
};

TEST_F(GdmTest, LocalVaultCheckInThenFetchLockAndCancel) {
    for (const std::string& f : kTree)
        WriteFile(m_area + "/" + f, "contents of " + f + "\n");
    std::vector<std::string> items{m_area + "/tvx.lib"};
    for (const std::string& f : kTree)
        items.push_back(m_area + "/" + f);
    ASSERT_EQ(Ci(items, "first"), 0) << AllMessages();
    // The vault is a local repository outside the project, named in VRCSROOT.
    std::string url = VaultUrl();
    EXPECT_THAT(url, HasSubstr("file://" + m_root + "/data/gdm/vaults/ref-"));
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/cell/sch_1/with blank.txt"))
        << AllMessages();
    // The reference area is no working copy and its files stay as they were.
    EXPECT_FALSE(port::IsDirectory(m_area + "/.svn"));
    EXPECT_TRUE(Writable(m_area + "/proj.cpm"));

    // The whole tree again: VRCSROOT is skipped and nothing else changed.
    Messages().clear();
    ASSERT_EQ(Ci({m_area}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Nothing to check in")) << AllMessages();

    // Fetch without lock into a new work area: read-only copies.
    std::string wa = Enter("work");
    Messages().clear();
    ASSERT_EQ(Update({"proj.cpm", "lib1/cell"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/proj.cpm"), "contents of proj.cpm\n");
    EXPECT_EQ(ReadAll(wa + "/lib1/cell/sch_1/quo\"te's.txt"),
              "contents of lib1/cell/sch_1/quo\"te's.txt\n");
    EXPECT_FALSE(port::FileExists(wa + "/lib1/ünïcödé")); // only what was fetched
    EXPECT_FALSE(port::FileExists(wa + "/VRCSROOT"));
    EXPECT_FALSE(Writable(wa + "/proj.cpm"));
    EXPECT_TRUE(HasMessage(GDM_INFO, "Fetched lib1/cell/sch_1/a.txt")) << AllMessages();

    // With lock: writable; cancel gives the lock up and reverts.
    ASSERT_EQ(Co({"lib1/cell/sch_1/a.txt", "lib1/ünïcödé"}), 0) << AllMessages();
    EXPECT_TRUE(Writable(wa + "/lib1/cell/sch_1/a.txt"));
    EXPECT_TRUE(Writable(wa + "/lib1/ünïcödé/größe.txt"));
    WriteFile(wa + "/lib1/cell/sch_1/a.txt", "changed\n");
    Messages().clear();
    ASSERT_EQ(Cancel({"lib1/cell/sch_1/a.txt", "lib1/ünïcödé"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/cell/sch_1/a.txt"), "contents of lib1/cell/sch_1/a.txt\n");
    EXPECT_FALSE(Writable(wa + "/lib1/cell/sch_1/a.txt"));
    EXPECT_FALSE(Writable(wa + "/lib1/ünïcödé/größe.txt"));

    // Lock, change, check in from the work area: one new revision, lock gone.
    ASSERT_EQ(Co({"proj.cpm"}), 0) << AllMessages();
    WriteFile(wa + "/proj.cpm", "second\n");
    Messages().clear();
    ASSERT_EQ(Ci({"proj.cpm"}, "edit"), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 2")) << AllMessages();
    EXPECT_FALSE(Writable(wa + "/proj.cpm"));

    // History and status of the item.
    gdmSpec list = Files({"proj.cpm"});
    gdmHistoryGen hist = nullptr;
    ASSERT_EQ(gdmGenHistory(list, &hist), 0) << AllMessages();
    long rev = 0;
    const char *author = nullptr, *date = nullptr, *comment = nullptr;
    ASSERT_EQ(gdmNextHistory(hist, &rev, &author, &date, &comment), 1);
    EXPECT_EQ(rev, 2);
    EXPECT_STREQ(author, "alice");
    EXPECT_STREQ(comment, "edit");
    ASSERT_EQ(gdmNextHistory(hist, &rev, &author, &date, &comment), 1);
    EXPECT_STREQ(comment, "first");
    EXPECT_EQ(gdmNextHistory(hist, &rev, &author, &date, &comment), 0);
    gdmFreeHistoryGen(hist);
    gdmStatusGen st = nullptr;
    ASSERT_EQ(gdmGenStatus(list, &st), 0) << AllMessages();
    int managed = -1, modified = -1;
    const char *path = nullptr, *owner = nullptr;
    ASSERT_EQ(gdmNextStatus(st, &path, &managed, &owner, &modified), 1);
    EXPECT_STREQ(path, "proj.cpm");
    EXPECT_EQ(managed, 1);
    EXPECT_STREQ(owner, "");
    EXPECT_EQ(modified, 0);
    gdmFreeStatusGen(st);
    gdmFreeSpec(list);
}

// A later check-in from the reference area sends what changed and what is
// new, each file once however often the list names it, and never a file
// the vault changed since the area's copy: one the area did not touch stays
// the vault's, one changed on both sides is refused with Subversion's
// out-of-date text while the rest goes in, and force sends it.
TEST_F(GdmTest, ReferenceAreaCheckInSendsChangesOnce) {
    WriteFile(m_area + "/lib1/cell/a.txt", "one\n");
    WriteFile(m_area + "/lib1/cell/b.txt", "same\n");
    WriteFile(m_area + "/lib1/cell/f1.txt", "first\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}, "first"), 0) << AllMessages();
    // A member changes f1.txt in a work area.
    std::string wa = Enter("work");
    ASSERT_EQ(Co({"lib1/cell/f1.txt"}), 0) << AllMessages();
    WriteFile(wa + "/lib1/cell/f1.txt", "member's\n");
    ASSERT_EQ(Ci({"lib1/cell/f1.txt"}, "member"), 0) << AllMessages();

    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    WriteFile(m_area + "/lib1/cell/a.txt", "two\n");
    WriteFile(m_area + "/lib1/new/c.txt", "new\n");
    Messages().clear();
    ASSERT_EQ(Ci({m_area + "/lib1/cell/a.txt", m_area + "/lib1", "ref/lib1/cell/a.txt"}, "second"),
              0)
        << AllMessages();
    std::vector<std::string> sent;
    for (const Message& m : Messages())
        if (m.text.rfind("Checked in ", 0) == 0)
            sent.push_back(m.text);
    EXPECT_THAT(sent, ::testing::ElementsAre("Checked in ref/lib1/cell/a.txt",
                                             "Checked in ref/lib1/new/c.txt"));
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 3")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "ref/lib1/cell/f1.txt is unchanged here since revision 1"))
        << AllMessages();
    std::string check = Enter("check");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(check + "/lib1/cell/a.txt"), "two\n");
    EXPECT_EQ(ReadAll(check + "/lib1/new/c.txt"), "new\n");
    EXPECT_EQ(ReadAll(check + "/lib1/cell/f1.txt"), "member's\n");

    // Changed on both sides: refused, the other change still goes in.
    ASSERT_FALSE(port::SetCurrentDirectory(wa));
    ASSERT_EQ(Co({"lib1/cell/f1.txt"}), 0) << AllMessages();
    WriteFile(wa + "/lib1/cell/f1.txt", "member's again\n");
    ASSERT_EQ(Ci({"lib1/cell/f1.txt"}, "member again"), 0) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    WriteFile(m_area + "/lib1/cell/f1.txt", "administrator's\n");
    WriteFile(m_area + "/lib1/cell/b.txt", "changed\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1"}, "third"), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: ref/lib1/cell/f1.txt was changed in the "
                                        "vault (revision 4) since revision 1"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "svn: E160028: File '/lib1/cell/f1.txt' is out of date"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Fetch it first")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/cell/b.txt")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 5")) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory(check));
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(check + "/lib1/cell/f1.txt"), "member's again\n");
    EXPECT_EQ(ReadAll(check + "/lib1/cell/b.txt"), "changed\n");

    // Forced, the area's copy goes in.
    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    Messages().clear();
    gdmSpec list = Files({m_area + "/lib1/cell/f1.txt"});
    EXPECT_EQ(gdmCi(list, "forced", 1, GDM_CI_FORCE), 0) << AllMessages();
    gdmFreeSpec(list);
    EXPECT_TRUE(HasMessage(GDM_INFO, "Sent by force: ref/lib1/cell/f1.txt replaces the vault's "
                                     "revision 4"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/cell/f1.txt")) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory(check));
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(check + "/lib1/cell/f1.txt"), "administrator's\n");
}

// A vault that is a directory of a repository: what the vault changed
// since the area's base is still seen (the repository's log names its
// paths from the repository's root).
TEST_F(GdmTest, VaultBelowARepositoryRootSeesTheVaultsChanges) {
    const std::string repos = m_root + "/repos";
    ASSERT_EQ(RunTool({"svnadmin", "create", repos}), 0);
    ASSERT_EQ(RunTool({"svn", "mkdir", "-q", "-m", "vault", "file://" + repos + "/vault"}), 0);
    ASSERT_FALSE(port::SetEnv("GDM_VAULT_URL", ("file://" + repos + "/vault").c_str()));
    WriteFile(m_area + "/lib1/a.txt", "one\n");
    WriteFile(m_area + "/lib1/b.txt", "one\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    std::string wa = Enter("work");
    ASSERT_EQ(Co({"lib1/b.txt"}), 0) << AllMessages();
    WriteFile(wa + "/lib1/b.txt", "member's\n");
    ASSERT_EQ(Ci({"lib1/b.txt"}), 0) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    WriteFile(m_area + "/lib1/a.txt", "two\n");
    WriteFile(m_area + "/lib1/b.txt", "administrator's\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: ref/lib1/b.txt was changed in the "
                                        "vault (revision 3) since revision 2"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/a.txt")) << AllMessages();
}

// Fetching into the reference area, as the refusal above tells, brings in
// what the vault changed since the area's base: the area's copy is not kept
// over it, and a file changed on both sides is reported, never sent.
TEST_F(GdmTest, FetchIntoTheReferenceAreaBringsTheVaultsChanges) {
    WriteFile(m_area + "/lib1/f1.txt", "first\n");
    WriteFile(m_area + "/lib1/f2.txt", "first\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    std::string wa = Enter("work");
    ASSERT_EQ(Co({"lib1"}), 0) << AllMessages();
    WriteFile(wa + "/lib1/f1.txt", "member's\n");
    WriteFile(wa + "/lib1/f2.txt", "member's\n");
    ASSERT_EQ(Ci({"lib1"}), 0) << AllMessages();

    WriteFile(m_area + "/lib1/f2.txt", "administrator's\n");
    ASSERT_FALSE(port::SetCurrentDirectory(m_area));
    Messages().clear();
    EXPECT_NE(Update({"lib1/f1.txt", "lib1/f2.txt"}), 0);
    EXPECT_EQ(ReadAll(m_area + "/lib1/f1.txt"), "member's\n");
    EXPECT_EQ(ReadAll(m_area + "/lib1/f2.txt"), "administrator's\n");
    EXPECT_TRUE(HasMessage(GDM_WARNING, "lib1/f2.txt")) << AllMessages();
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1"}), 0);
    std::string check = Enter("check");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(check + "/lib1/f1.txt"), "member's\n");
    EXPECT_EQ(ReadAll(check + "/lib1/f2.txt"), "member's\n");
}

// A file removed from the vault since the area checked it in is a
// revision the area has not seen either: it is not brought back (nor its
// directory), and one changed here is refused, until forced.
TEST_F(GdmTest, FileRemovedFromTheVaultIsNotBroughtBack) {
    for (const char* f : {"lib1/a.txt", "lib1/sub/b.txt", "lib1/c.txt"})
        WriteFile(m_area + "/" + f, "one\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    Enter("work");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    gdmSpec gone = Files({"lib1/a.txt", "lib1/sub"});
    ASSERT_EQ(gdmDelete(gone, "removed", 1, 0), 0) << AllMessages();
    gdmFreeSpec(gone);

    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    WriteFile(m_area + "/lib1/sub/b.txt", "two\n");
    WriteFile(m_area + "/lib1/c.txt", "two\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1"}), 0);
    EXPECT_TRUE(HasMessage(GDM_INFO, "ref/lib1/a.txt was removed from the vault since revision 1: "
                                     "it is not sent again"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: ref/lib1/sub/b.txt was removed from the "
                                        "vault since revision 1"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/c.txt")) << AllMessages();
    std::string check = Enter("check");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_FALSE(port::FileExists(check + "/lib1/a.txt"));
    EXPECT_FALSE(port::FileExists(check + "/lib1/sub"));
    EXPECT_EQ(ReadAll(check + "/lib1/c.txt"), "two\n");

    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    gdmSpec list = Files({m_area + "/lib1"});
    EXPECT_EQ(gdmCi(list, nullptr, 1, GDM_CI_FORCE), 0) << AllMessages();
    gdmFreeSpec(list);
    ASSERT_FALSE(port::SetCurrentDirectory(check));
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(check + "/lib1/sub/b.txt"), "two\n");
    EXPECT_EQ(ReadAll(check + "/lib1/a.txt"), "one\n");
}

// An area checked in before it kept a base record: a file that differs from
// the vault's latest copy is not sent until forced; one that is the same
// gets its base, and from then on its changes go in.
TEST_F(GdmTest, AreaWithoutARecordSendsNoDifferingFileUnlessForced) {
    WriteFile(m_area + "/lib1/a.txt", "one\n");
    WriteFile(m_area + "/lib1/b.txt", "one\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    ASSERT_TRUE(port::FileExists(m_area + "/VRCSROOT.base"));
    ASSERT_FALSE(port::DeleteFile(m_area + "/VRCSROOT.base"));
    WriteFile(m_area + "/lib1/a.txt", "two\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: ref/lib1/a.txt differs from the vault's "
                                        "latest copy (revision 1) and this area holds no record"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "check it in with force")) << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_INFO, "Committed revision")) << AllMessages();
    // b.txt is the vault's: it has its base now and its change goes in.
    WriteFile(m_area + "/lib1/b.txt", "two\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1/b.txt", m_area + "/lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/b.txt")) << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_INFO, "Checked in ref/lib1/a.txt")) << AllMessages();
    Messages().clear();
    gdmSpec list = Files({m_area + "/lib1"});
    EXPECT_EQ(gdmCi(list, nullptr, 1, GDM_CI_FORCE), 0) << AllMessages();
    gdmFreeSpec(list);
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/a.txt")) << AllMessages();
    Messages().clear();
    WriteFile(m_area + "/lib1/a.txt", "three\n");
    EXPECT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/a.txt")) << AllMessages();
}

// Links are versioned as links, from the reference area and from a work
// area: what they point to (outside the tree, or nowhere) never goes in.
TEST_F(GdmTest, LinksAreCheckedInAsLinks) {
    WriteFile(m_root + "/secret/passwd", "secret\n");
    WriteFile(m_root + "/secret/dir/inner.txt", "secret\n");
    WriteFile(m_area + "/lib1/cell/a.txt", "a\n");
    ASSERT_EQ(
        symlink((m_root + "/secret/passwd").c_str(), (m_area + "/lib1/cell/file.lnk").c_str()), 0);
    ASSERT_EQ(symlink((m_root + "/secret/dir").c_str(), (m_area + "/lib1/cell/dir.lnk").c_str()),
              0);
    ASSERT_EQ(symlink("nowhere", (m_area + "/lib1/cell/dangling.lnk").c_str()), 0);
    // Listed by a directory item, and named as file items.
    ASSERT_EQ(Ci({m_area + "/lib1", m_area + "/lib1/cell/dir.lnk"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/cell/dangling.lnk")) << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_INFO, "inner.txt")) << AllMessages();

    std::string wa = Enter("work");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    char target[256] = {};
    ASSERT_GT(readlink((wa + "/lib1/cell/file.lnk").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), m_root + "/secret/passwd");
    struct stat st;
    ASSERT_EQ(lstat((wa + "/lib1/cell/dir.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((wa + "/lib1/cell/dangling.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A new link in the work area goes in as a link too, and status of the
    // reference area's link compares the link, not its target.
    ASSERT_EQ(symlink((m_root + "/secret/passwd").c_str(), (wa + "/lib1/cell/new.lnk").c_str()), 0);
    Messages().clear();
    ASSERT_EQ(Ci({"lib1/cell/new.lnk"}), 0) << AllMessages();
    std::string other = Enter("other");
    ASSERT_EQ(Update({"lib1/cell/new.lnk"}), 0) << AllMessages();
    ASSERT_EQ(lstat((other + "/lib1/cell/new.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    gdmSpec list = Files({m_area + "/lib1/cell/file.lnk"});
    gdmStatusGen gen = nullptr;
    ASSERT_EQ(gdmGenStatus(list, &gen), 0) << AllMessages();
    int managed = -1, modified = -1;
    ASSERT_EQ(gdmNextStatus(gen, nullptr, &managed, nullptr, &modified), 1);
    EXPECT_EQ(managed, 1);
    EXPECT_EQ(modified, 0);
    gdmFreeStatusGen(gen);
    gdmFreeSpec(list);
}

// Names Subversion cannot keep stay out, each with a WARNING; the rest goes
// in. A backslash is part of a name.
TEST_F(GdmTest, AwkwardNamesAreLeftOutAndTheRestGoesIn) {
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"line\nfeed.txt", "line\\nfeed.txt"},
        {"carriage\rreturn.txt", "carriage\\rreturn.txt"},
        {"tab\there.txt", "tab\\there.txt"},
        {"latin1-\xe9.txt", "latin1-\\xE9.txt"},
    };
    for (const Case& c : cases)
        WriteFile(m_area + "/lib1/" + c.name, "x\n");
    WriteFile(m_area + "/lib1/back\\slash.txt", "backslash\n");
    WriteFile(m_area + "/lib1/fine.txt", "fine\n");
    EXPECT_NE(Ci({m_area + "/lib1", m_area + "/lib1/tab\there.txt"}), 0);
    for (const Case& c : cases)
        EXPECT_TRUE(HasMessage(GDM_WARNING, "Left out ref/lib1/" + c.shown)) << AllMessages();
    // Every message spells a name alike: a backslash in it doubled.
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/back\\\\slash.txt")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in ref/lib1/fine.txt")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 1")) << AllMessages();
    // A warning spells it so too.
    ASSERT_FALSE(port::DeleteFile(m_area + "/VRCSROOT.base"));
    WriteFile(m_area + "/lib1/back\\slash.txt", "changed\n");
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1/back\\slash.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: ref/lib1/back\\\\slash.txt differs"))
        << AllMessages();
    WriteFile(m_area + "/lib1/back\\slash.txt", "backslash\n");

    std::string wa = Enter("work");
    ASSERT_EQ(Co({"lib1/back\\slash.txt"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/back\\slash.txt"), "backslash\n");
    EXPECT_FALSE(port::FileExists(wa + "/lib1/back"));
    // The same in a work area.
    WriteFile(wa + "/lib1/new\\one.txt", "new\n");
    WriteFile(wa + "/lib1/new\ntwo.txt", "new\n");
    Messages().clear();
    EXPECT_NE(Ci({"lib1/new\\one.txt", "lib1/new\ntwo.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Left out lib1/new\\ntwo.txt")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in lib1/new\\\\one.txt")) << AllMessages();
}

// An area whose own path holds a "\\" (a name the system gave) is found
// from its mapping file named relative to it, and checks in.
TEST_F(GdmTest, AreaWhosePathHoldsABackslashChecksIn) {
    const std::string area = m_root + "/back\\slash";
    WriteFile(area + "/tvx.lib", "DEFINE lib1 lib1\n");
    WriteFile(area + "/lib1/a.txt", "a\n");
    std::filesystem::current_path(area);
    ASSERT_EQ(gdmSetTvxlibFile("tvx.lib"), 1);
    Messages().clear();
    EXPECT_EQ(Ci({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in lib1/a.txt")) << AllMessages();
    EXPECT_TRUE(port::FileExists(port::AsIs(area + "/VRCSROOT")));
    EXPECT_FALSE(port::FileExists(m_root + "/back/slash/VRCSROOT"));
    // The next check-in goes to the vault the marker names, not a new one.
    const std::string marker = ReadAll(area + "/VRCSROOT");
    WriteFile(area + "/lib1/a.txt", "changed\n");
    Messages().clear();
    EXPECT_EQ(Ci({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 2")) << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_INFO, "Created the vault")) << AllMessages();
    EXPECT_EQ(ReadAll(area + "/VRCSROOT"), marker);
    // A work area whose path holds one checks out with a lock from it.
    const std::string wa = m_root + "/work\\area";
    WriteFile(wa + "/tvx.lib", "DEFINE lib1 lib1\n");
    WriteFile(wa + "/VRCSROOT", marker);
    std::filesystem::current_path(wa);
    ASSERT_EQ(gdmSetTvxlibFile("tvx.lib"), 1);
    Messages().clear();
    EXPECT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/a.txt"), "changed\n");
    EXPECT_TRUE(Writable(wa + "/lib1/a.txt"));
}

// Checking out in the reference area itself makes it a working copy that
// takes its own files over: none is replaced, one changed since the
// check-in stays a local change and is not locked, and the next check-in of
// the whole area sends the changes and nothing of the working copy's
// bookkeeping.
TEST_F(GdmTest, CheckOutInTheReferenceAreaKeepsItsFiles) {
    WriteFile(m_area + "/lib1/cell/a.txt", "one\n");
    WriteFile(m_area + "/lib1/cell/b.txt", "one\n");
    ASSERT_EQ(Ci({m_area + "/tvx.lib", m_area + "/lib1"}, "first"), 0) << AllMessages();
    WriteFile(m_area + "/lib1/cell/b.txt", "changed before\n");
    ASSERT_FALSE(port::SetCurrentDirectory(m_area));
    Messages().clear();
    EXPECT_NE(Co({"lib1"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not fetched: lib1/cell/b.txt was here already"))
        << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_WARNING, "tree conflict")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked out lib1/cell/a.txt with lock")) << AllMessages();
    EXPECT_FALSE(HasMessage(GDM_INFO, "Checked out lib1/cell/b.txt")) << AllMessages();
    EXPECT_EQ(ReadAll(m_area + "/lib1/cell/b.txt"), "changed before\n");

    WriteFile(m_area + "/lib1/cell/a.txt", "two\n");
    WriteFile(m_area + "/tvx.lib", "DEFINE lib1 lib1\n# edited\n");
    Messages().clear();
    ASSERT_EQ(Ci({m_area, m_area + "/.svn/wc.db"}, "second"), 0) << AllMessages();
    std::vector<std::string> sent;
    for (const Message& m : Messages())
        if (m.text.rfind("Checked in ", 0) == 0)
            sent.push_back(m.text);
    EXPECT_THAT(sent, ::testing::UnorderedElementsAre("Checked in lib1/cell/a.txt",
                                                      "Checked in lib1/cell/b.txt",
                                                      "Checked in tvx.lib"));
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 2")) << AllMessages();
    std::string wa = Enter("work");
    ASSERT_EQ(Update({"lib1", "tvx.lib"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/cell/a.txt"), "two\n");
    EXPECT_EQ(ReadAll(wa + "/lib1/cell/b.txt"), "changed before\n");
    EXPECT_EQ(ReadAll(wa + "/tvx.lib"), "DEFINE lib1 lib1\n# edited\n");
}

// A work area's check-in adds what is new, new directories whole where
// every file below them is listed, else a directory's files together or
// file by file beside files it does not name (which stay out), gives the
// new files svn:needs-lock as they are added (the user's own automatic
// properties only when enabled), and gives up the locks of listed files
// that needed no commit.
TEST_F(GdmTest, WorkAreaCheckInAddsNewFilesLockableAndReleasesLocks) {
    WriteFile(m_area + "/lib1/cell/a.txt", "a\n");
    WriteFile(m_area + "/lib1/cell/b.txt", "b\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    const std::string config = m_env.home + "/.subversion/config";
    std::string wa = Enter("work");
    ASSERT_EQ(Co({"lib1/cell/a.txt", "lib1/cell/b.txt"}), 0) << AllMessages();
    struct Case {
        const char* autoProps; // the user's [miscellany] setting
        const char* dir;
        bool eolStyle; // the user's *.txt rule applies
    } cases[] = {{"no", "new", false}, {"yes", "newer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        WriteFile(config, std::string("[miscellany]\nenable-auto-props = ") + c.autoProps +
                              "\n[auto-props]\n*.txt = svn:eol-style=native\n");
        const std::string dir = std::string("lib1/") + c.dir;
        WriteFile(wa + "/" + dir + "/x.txt", "x\n");
        WriteFile(wa + "/" + dir + "/sub/y.txt", "y\n");
        WriteFile(wa + "/" + dir + "/z.txt", "z\n");
        WriteFile(wa + "/lib1/cell/" + c.dir + ".txt", "new\n");
        WriteFile(wa + "/lib1/cell/stray.txt", "not listed\n");
        // Named as a directory, or file by file with a file below it left out.
        std::vector<std::string> items{dir};
        if (c.eolStyle) {
            WriteFile(wa + "/" + dir + "/extra/stray.txt", "not listed\n");
            items = {dir + "/x.txt", dir + "/z.txt", dir + "/sub/y.txt"};
        }
        for (const char* f : {"a.txt", "b.txt"})
            items.push_back(std::string("lib1/cell/") + f);
        items.push_back("lib1/cell/" + std::string(c.dir) + ".txt");
        Messages().clear();
        ASSERT_EQ(Ci(items), 0) << AllMessages();
        for (const std::string& f : {dir + "/x.txt", dir + "/sub/y.txt", dir + "/z.txt",
                                     "lib1/cell/" + std::string(c.dir) + ".txt"})
            EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in " + f)) << AllMessages();
        EXPECT_FALSE(HasMessage(GDM_INFO, "stray")) << AllMessages();
        EXPECT_FALSE(HasMessage(GDM_INFO, "Checked in lib1/cell/a.txt")) << AllMessages();
        EXPECT_FALSE(Writable(wa + "/lib1/cell/a.txt")); // lock given up
        EXPECT_FALSE(Writable(wa + "/lib1/cell/b.txt"));
        const std::string props = m_root + "/props.txt";
        ASSERT_EQ(RunTool({"sh", "-c",
                           "svn proplist -v '" + VaultUrl().substr(0, VaultUrl().size() - 1) + "/" +
                               dir + "/sub/y.txt' >" + props}),
                  0);
        EXPECT_THAT(ReadAll(props), HasSubstr("svn:needs-lock"));
        EXPECT_EQ(ReadAll(props).find("svn:eol-style") != std::string::npos, c.eolStyle)
            << ReadAll(props);
        ASSERT_FALSE(port::DeleteFile(wa + "/lib1/cell/stray.txt"));
    }
    std::string other = Enter("other");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_TRUE(port::FileExists(other + "/lib1/new/sub/y.txt"));
    EXPECT_FALSE(Writable(other + "/lib1/new/x.txt"));
    EXPECT_FALSE(port::FileExists(other + "/lib1/cell/stray.txt"));
}

TEST_F(GdmTest, ChangedInTheVaultSinceTheLastFetchIsNotOverwritten) {
    WriteFile(m_area + "/lib1/a.txt", "one\n");
    ASSERT_EQ(Ci({m_area + "/lib1/a.txt"}), 0) << AllMessages();
    std::string first = Enter("first");
    ASSERT_EQ(Update({"lib1/a.txt"}), 0) << AllMessages();
    std::string second = Enter("second");
    ASSERT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
    WriteFile(second + "/lib1/a.txt", "two\n");
    ASSERT_EQ(Ci({"lib1/a.txt"}), 0) << AllMessages();

    // The first work area changes its stale copy without a lock: refused
    // alone, a new file of the same check-in goes in.
    ASSERT_FALSE(port::SetCurrentDirectory(first));
    WriteFile(first + "/lib1/a.txt", "mine\n");
    WriteFile(first + "/lib1/new.txt", "new\n");
    Messages().clear();
    EXPECT_NE(Ci({"lib1/a.txt", "lib1/new.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_INFO, "Checked in lib1/new.txt")) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not checked in: lib1/a.txt was changed in the vault "
                                        "(revision 2) since revision 1"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "File '/lib1/a.txt' is out of date\nFetch it first"))
        << AllMessages();
    EXPECT_EQ(ReadAll(first + "/lib1/a.txt"), "mine\n");
    Messages().clear();
    EXPECT_NE(Update({"lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Not fetched: lib1/a.txt")) << AllMessages();
    EXPECT_EQ(ReadAll(first + "/lib1/a.txt"), "mine\n");
    // The vault still holds the other change.
    std::string third = Enter("third");
    ASSERT_EQ(Update({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(third + "/lib1/a.txt"), "two\n");
}

TEST_F(GdmTest, BadVaultsAndItemsFailCleanly) {
    WriteFile(m_area + "/lib1/a.txt", "one\n");
    struct Case {
        const char* name;
        std::string marker; // VRCSROOT's content; "" = none
        const char* expected;
    };
    // A socket that listens but never answers.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string silentUrl = "svn://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/vault";
    ASSERT_FALSE(port::SetEnv("GDM_VAULT_TIMEOUT", "1"));
    const Case cases[] = {
        {"not a URL", "just some text\n", "VRCSROOT does not hold a Subversion URL"},
        {"empty", "\n", "VRCSROOT does not hold a Subversion URL"},
        {"silent server", silentUrl + "\n", "does not answer within 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_area + "/VRCSROOT", c.marker);
        Messages().clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_NE(Ci({m_area + "/lib1/a.txt"}), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(HasMessage(GDM_ERROR, c.expected)) << AllMessages();
        EXPECT_EQ(ReadAll(m_area + "/VRCSROOT"), c.marker);   // left as it was
        EXPECT_FALSE(port::FileExists(m_root + "/data/gdm")); // no vault made
    }
    close(silent);

    // An item in no working copy and outside the current directory.
    ASSERT_FALSE(port::SetEnv("GDM_VAULT_TIMEOUT", nullptr));
    WriteFile(m_area + "/VRCSROOT", "file:///nonexistent/vault\n");
    Enter("work");
    Messages().clear();
    EXPECT_NE(Update({m_root + "/elsewhere/x.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "lies outside the working copy")) << AllMessages();
    EXPECT_FALSE(port::FileExists(m_root + "/work/.svn"));
}

// Whatever sits where VRCSROOT belongs: a FIFO is never opened, a lock file
// whose holder is gone is taken over (and said so), one that is held stops
// the first check-in with its name, and no vault is made that no marker
// names.
TEST_F(GdmTest, VaultMarkerTroubleIsNamedAndMakesNoOrphanVault) {
    WriteFile(m_area + "/lib1/a.txt", "a\n");
    const std::string marker = m_area + "/VRCSROOT";
    auto vaults = [&] {
        std::vector<port::DirEntry> entries;
        (void)port::Env::Current()->ReadDirectory(m_root + "/data/gdm/vaults", &entries);
        return entries.size() > 2 ? entries.size() - 2 : 0; // without "." and ".."
    };

    ASSERT_EQ(mkfifo(marker.c_str(), 0666), 0);
    alarm(20); // a blocking open would hang here
    EXPECT_NE(Ci({m_area + "/lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "The vault marker " + marker + " is not a regular file"))
        << AllMessages();
    Messages().clear();
    gdmSpec list = Files({m_area + "/lib1/a.txt"});
    gdmStatusGen gen = nullptr;
    EXPECT_NE(gdmGenStatus(list, &gen), 0);
    gdmFreeSpec(list);
    alarm(0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "is not a regular file")) << AllMessages();
    ASSERT_FALSE(port::DeleteFile(marker));

    // A lock file held by another check-in: nothing is made.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open((marker + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    Messages().clear();
    EXPECT_NE(Ci({m_area + "/lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "The lock file " + marker + ".lock is held"))
        << AllMessages();
    EXPECT_EQ(vaults(), 0u);
    EXPECT_FALSE(port::FileExists(marker));
    // Its holder gone, the lock file is a leftover: removed, and the check-in goes on.
    (void)!write(release[1], "x", 1);
    int status = 0;
    waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    ASSERT_TRUE(port::FileExists(marker + ".lock"));
    Messages().clear();
    EXPECT_EQ(Ci({m_area + "/lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "Removed the stale lock file " + marker + ".lock"))
        << AllMessages();
    EXPECT_EQ(vaults(), 1u);
    EXPECT_FALSE(port::FileExists(marker + ".lock"));
    EXPECT_THAT(VaultUrl(), HasSubstr("file://" + m_root + "/data/gdm/vaults/ref-"));
}

// Checking in or asking the status of an unchanged big file streams it (or
// does not read it at all): the process never holds it whole.
TEST_F(GdmTest, UnchangedBigFileIsNeverHeldWhole) {
    const std::string big = m_area + "/lib1/big.bin";
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 300L << 20), 0);
    ASSERT_EQ(Ci({big}), 0) << AllMessages();
    auto peak = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<long>(usage.ru_maxrss); // KiB
    };
    const long before = peak();
    Messages().clear();
    ASSERT_EQ(Ci({big}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Nothing to check in")) << AllMessages();
    // Without the base record the check-in compares the contents.
    (void)port::DeleteFile(m_area + "/VRCSROOT.base"); // gone either way
    ASSERT_EQ(Ci({big}), 0) << AllMessages();
    gdmSpec list = Files({big});
    gdmStatusGen gen = nullptr;
    ASSERT_EQ(gdmGenStatus(list, &gen), 0) << AllMessages();
    int modified = -1;
    ASSERT_EQ(gdmNextStatus(gen, nullptr, nullptr, nullptr, &modified), 1);
    EXPECT_EQ(modified, 0);
    gdmFreeStatusGen(gen);
    gdmFreeSpec(list);
    EXPECT_LT(peak() - before, 100L << 10) << "KiB more at the peak";
}

// svnserve on a free loopback port with alice and bob in its password file.
class SvnserveTest : public GdmTest {
protected:
    void SetUp() override {
        GdmTest::SetUp();
        if (HasFailure())
            return;
        std::string repos = m_root + "/served";
        ASSERT_EQ(RunTool({"svnadmin", "create", repos}), 0);
        WriteFile(repos + "/conf/svnserve.conf",
                  "[general]\nanon-access = none\nauth-access = write\npassword-db = passwd\n"
                  "realm = gdmtest\n");
        WriteFile(repos + "/conf/passwd", "[users]\nalice = alicepw\nbob = bobpw\n");
        // A free port: bind to 0, read it, close, hand it to svnserve.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        int port = ntohs(addr.sin_port);
        close(s);
        ASSERT_FALSE(port::SpawnProcess({"svnserve", "-d", "--foreground", "--listen-host",
                                         "127.0.0.1", "--listen-port", std::to_string(port), "-r",
                                         repos, "--log-file", m_root + "/svnserve.log"},
                                        {}, &m_server));
        m_url = "svn://127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < 100; ++i) { // wait until it listens
            int c = socket(AF_INET, SOCK_STREAM, 0);
            bool up = connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(c);
            if (up)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        CacheCredentials("alice", "alicepw");
        CacheCredentials("bob", "bobpw");
        ASSERT_FALSE(port::SetEnv("GDM_VAULT_URL", m_url.c_str()));
    }
    void TearDown() override {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            int code;
            EXPECT_FALSE(port::WaitProcess(m_server, &code));
        }
        GdmTest::TearDown();
    }

    // Puts a user's password into that user's own Subversion auth cache.
    void CacheCredentials(const std::string& user, const std::string& password) {
        // Subversion's realm string for svnserve: the server URL in angle brackets, a blank, and
        // the realm from svnserve.conf. One different character gives another file name, and the
        // credentials would not be found.
        std::string realm = "<" + m_url + "> gdmtest";
        std::string dir = m_root + "/home/" + user + "/.subversion/auth/svn.simple";
        std::string text;
        // Writes one entry in Subversion's hash file format, each text preceded by its length in
        // bytes: username and alice become the lines "K 8", "username", "V 5", "alice".
        auto kv = [&](const std::string& k, const std::string& v) {
            text += "K " + std::to_string(k.size()) + "\n" + k + "\nV " + std::to_string(v.size()) +
                    "\n" + v + "\n";
        };
        kv("passtype", "simple");
        kv("password", password);
        kv("svn:realmstring", realm);
        kv("username", user);
        text += "END\n";
        // The cache file is named after the MD5 of the realm.
        apr_initialize(); // balanced by nothing: libgdm keeps APR up for the process
        apr_pool_t* pool = nullptr;
        apr_pool_create(&pool, nullptr);
        svn_checksum_t* sum = nullptr;
        ASSERT_EQ(svn_checksum(&sum, svn_checksum_md5, realm.data(), realm.size(), pool), nullptr);
        // Copied into a std::string because the returned text lives in the pool, which is
        // destroyed next.
        std::string hash = svn_checksum_to_cstring_display(sum, pool);
        apr_pool_destroy(pool);
        // WriteFile also creates the directories above, which matters for bob: his home does not
        // exist until As is called for him.
        WriteFile(dir + "/" + hash, text);
    }

    pid_t m_server = -1;
    std::string m_url;
};

TEST_F(SvnserveTest, SecondUsersLockIsRefusedUntilTheFirstCancels) {
    WriteFile(m_area + "/lib1/cell/a.txt", "a\n");
    WriteFile(m_area + "/lib1/cell/b.txt", "b\n");
    WriteFile(m_area + "/lib1/cell/c\\d.txt", "c\n");
    ASSERT_EQ(Ci({m_area + "/lib1"}), 0) << AllMessages();
    EXPECT_EQ(VaultUrl(), m_url + "\n");

    std::string aliceWa = Enter("alice_work");
    ASSERT_EQ(Co({"lib1/cell/a.txt", "lib1/cell/c\\d.txt"}), 0) << AllMessages();
    EXPECT_TRUE(Writable(aliceWa + "/lib1/cell/a.txt"));

    As("bob");
    std::string bobWa = Enter("bob_work");
    Messages().clear();
    EXPECT_NE(Co({"lib1/cell/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_INFO,
                           "Nothing from \"lib1/cell/a.txt\" will be checked out. It is locked by "
                           "alice."))
        << AllMessages();
    Messages().clear();
    EXPECT_NE(Co({"lib1/cell"}), 0);
    EXPECT_TRUE(HasMessage(GDM_INFO, "Files in \"lib1/cell\" are already checked out. Locked by "
                                     "alice: "))
        << AllMessages();
    // The files in any order, each name spelled as messages spell names.
    for (const char* f : {"a.txt", "c\\\\d.txt"})
        EXPECT_TRUE(HasMessage(GDM_INFO, std::string(" ") + f)) << AllMessages();
    ASSERT_EQ(Update({"lib1/cell"}), 0) << AllMessages();
    EXPECT_FALSE(Writable(bobWa + "/lib1/cell/a.txt"));

    As("alice");
    ASSERT_FALSE(port::SetCurrentDirectory(aliceWa));
    ASSERT_EQ(Cancel({"lib1/cell/a.txt"}), 0) << AllMessages();
    EXPECT_FALSE(Writable(aliceWa + "/lib1/cell/a.txt"));

    As("bob");
    ASSERT_FALSE(port::SetCurrentDirectory(bobWa));
    Messages().clear();
    ASSERT_EQ(Co({"lib1/cell/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(Writable(bobWa + "/lib1/cell/a.txt"));
    gdmSpec list = Files({"lib1/cell/a.txt"});
    gdmStatusGen st = nullptr;
    ASSERT_EQ(gdmGenStatus(list, &st), 0) << AllMessages();
    const char* owner = nullptr;
    ASSERT_EQ(gdmNextStatus(st, nullptr, nullptr, &owner, nullptr), 1);
    EXPECT_STREQ(owner, "bob");
    gdmFreeStatusGen(st);
    gdmFreeSpec(list);
}

// A second check-in of a reference area decides from its base record what
// changed here, and learns what the vault changed since from one log
// request: the requests it makes (one line each in the server's log) are as
// many for 3 files a directory as for 30, and as many for 3 changed files as
// for 1, each sent against its base with no request before the commit.
TEST_F(SvnserveTest, SecondCheckInsRequestsDoNotGrowWithTheFiles) {
    const std::string log = m_root + "/svnserve.log";
    auto lines = [&] {
        std::string text = ReadAll(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    struct Case {
        const char* lib;
        int perDirectory, changed;
    } cases[] = {{"lib1", 3, 1}, {"lib2", 30, 1}, {"lib3", 30, 3}};
    std::vector<long> requests;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lib);
        const std::string lib = m_area + "/" + c.lib;
        for (const char* dir : {"cell/sch", "cell/lay"})
            for (int i = 0; i < c.perDirectory; ++i)
                WriteFile(lib + "/" + dir + "/f" + std::to_string(i) + ".txt", "one\n");
        ASSERT_EQ(Ci({lib}), 0) << AllMessages();
        // The vault moves on meanwhile.
        WriteFile(m_area + "/other/" + c.lib + ".txt", "other\n");
        ASSERT_EQ(Ci({m_area + "/other/" + std::string(c.lib) + ".txt"}), 0) << AllMessages();
        for (int i = 0; i < c.changed; ++i)
            WriteFile(lib + "/cell/sch/f" + std::to_string(i) + ".txt", "two, longer\n");
        Messages().clear();
        const long before = lines();
        ASSERT_EQ(Ci({lib}), 0) << AllMessages();
        requests.push_back(lines() - before);
        EXPECT_TRUE(
            HasMessage(GDM_INFO, std::string("Checked in ref/") + c.lib + "/cell/sch/f0.txt"))
            << AllMessages();
        EXPECT_FALSE(HasMessage(GDM_INFO, std::string("Checked in ref/") + c.lib + "/cell/lay/"))
            << AllMessages();
    }
    EXPECT_EQ(requests[0], requests[1]) << ReadAll(log);
    EXPECT_EQ(requests[1], requests[2]) << ReadAll(log);
    // The log and the commit, with what opens and ends them.
    EXPECT_LE(requests[1], 8) << ReadAll(log);
}

TEST_F(SvnserveTest, MissingCredentialIsAnErrorNotAPrompt) {
    WriteFile(m_area + "/lib1/a.txt", "a\n");
    As("carol"); // nothing in carol's auth cache
    Messages().clear();
    // The server allows no anonymous access and carol has no cached login. That the call returns
    // at all, with Subversion's own error text, shows that nothing waited for input.
    EXPECT_NE(Ci({m_area + "/lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "svn: E")) << AllMessages();
}

} // namespace
