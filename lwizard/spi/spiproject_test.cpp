// The model, the hierarchy of the four files, control settings, the project
// log, open and save.
#include "lwizard/spi/spi_testing.h"

#include <functional>

#include <sys/stat.h>

namespace {

using port::testing::ReadAll;
using spitest::SpiTree;

// Counts overlapping hits, because each search resumes one character past the last hit and not
// past its end: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives only the fixed start of a notice. The control settings that caused it follow in the real
// text, so callers search for this or match it as a prefix. The argument is the file as the notice
// names it, a bare "user.cpm" or the full project path.
std::string Notice(const char* where) {
    return std::string("The directive \"GLOBAL:temp_dir\" in \"") + where +
           "\"\nis not being honoured because of the following control settings.\n";
}

// Gives temp_dir a different value in each of the four files (tmp, stmp, ptmp, utmp), so the value
// read back tells which level won. Only the control settings vary between the cases.
TEST_F(SpiTree, PrecedenceAcrossTheFourLevels) {
    const std::string project = tmp / "proj/p.cpm";
    struct Case {
        const char* what;
        const char* installControls;
        const char* siteControls;
        const char* projectControls;
        const char* wins;
        // The files whose temp_dir value was set aside, one notice each. The last entry matters:
        // it must also be the one that the last message starts with.
        std::vector<std::string> notices;
    } cases[] = {
        {"no control settings", "", "", "", "ptmp", {"user.cpm"}},
        {"install allows the user file", "temp_dir allow_user_cpm", "", "", "utmp", {}},
        {"site allows the user file", "", "temp_dir allow_user_cpm", "", "utmp", {}},
        {"install locks", "temp_dir lock", "", "", "tmp", {"site.cpm", project, "user.cpm"}},
        {"site locks", "", "temp_dir lock", "", "stmp", {project, "user.cpm"}},
        {"a project lock locks only the user level",
         "temp_dir allow_user_cpm",
         "",
         "temp_dir lock",
         "ptmp",
         {"user.cpm"}},
    };
    // Without controls the project beats install and site, and the user file is ignored with a
    // notice. allow_user_cpm at install or site lets the user value win, and a lock stops the
    // levels below it: a site lock leaves stmp the winner and gives notices for the project and
    // the user file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setup caches outlive a CSpiProject, so they are dropped before each case writes its
        // own files.
        SpiResetSetupCaches();
        // An empty line gives no section at all, so the cases without controls read files that
        // have no control section in them.
        auto controls = [](const char* line) {
            return *line ? std::string("START_GLOBAL_CONTROL_SETTINGS\n") + line +
                               "\nEND_GLOBAL_CONTROL_SETTINGS\n"
                         : std::string();
        };
        // The control section as the save writes it, with the keyword quoted and a blank line
        // after the end. The keyword is fixed here because 'lock' is the only project control in
        // the table; a new case with another one needs this text changed.
        const std::string written = *c.projectControls
                                        ? "START_GLOBAL_CONTROL_SETTINGS\ntemp_dir 'lock'\n"
                                          "END_GLOBAL_CONTROL_SETTINGS\n\n"
                                        : "";
        Install("START_GLOBAL\ntemp_dir tmp\nEND_GLOBAL\n" + controls(c.installControls));
        Site("START_GLOBAL\ntemp_dir stmp\nEND_GLOBAL\n" + controls(c.siteControls));
        Project("START_GLOBAL\ntemp_dir ptmp\nEND_GLOBAL\n" + controls(c.projectControls));
        User("START_GLOBAL\ntemp_dir utmp\nEND_GLOBAL\n");

        CSpiProject p;
        ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
        EXPECT_EQ(Values(p, "Global", "temp_dir"), c.wins);
        std::string log = SysLog();
        // Counting the block headers catches surplus notices, which the searches below would miss.
        // The pattern begins with the word, so a longer run of dashes still counts once.
        EXPECT_EQ(Count(log, "Information------"), static_cast<int>(c.notices.size())) << log;
        for (const std::string& where : c.notices)
            EXPECT_NE(log.find(Notice(where.c_str())), std::string::npos) << where << "\n" << log;
        if (!c.notices.empty()) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // last message holds the newest notice, with more text after the part compared.
            EXPECT_EQ(LastMsg().rfind(Notice(c.notices.back().c_str()), 0), 0u) << LastMsg();
        }

        // Each file gets its own lines back, whoever wins.
        ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
        EXPECT_EQ(Body(project), "START_GLOBAL\ntemp_dir 'ptmp'\nEND_GLOBAL\n\n" + written);
        EXPECT_EQ(Body(tmp / "home/tvxsetup/projmgr/user.cpm"),
                  "START_GLOBAL\ntemp_dir 'utmp'\nEND_GLOBAL\n\n");
    }
}

// The lock stands in the installation file and the project never names temp_dir, yet the directive
// can be selected, because the model joins the directives of all levels. Every kind of change must
// then fail in the same four ways: return code, box, last message and log block.
TEST_F(SpiTree, LockedDirectiveRefusesChanges) {
    const std::string project = Project("START_GLOBAL\nother x\nEND_GLOBAL\n");
    Install("START_GLOBAL\ntemp_dir temp\nEND_GLOBAL\n"
            "START_GLOBAL_CONTROL_SETTINGS\ntemp_dir lock\nEND_GLOBAL_CONTROL_SETTINGS\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
    ASSERT_EQ(p.SelectDirective("temp_dir"), 0);

    // The table of levels that ends each refusal. A level shows its value and then its keywords in
    // parentheses, and one that has neither shows just its label. The project is listed by its
    // full path, the others by bare file name.
    const std::string report = "\nDirective Value at\n"
                               "\ttvx.cpm:  \"temp\" (  \"lock\" ) \n"
                               "\tsite.cpm: \n"
                               "\t" +
                               project +
                               ": \n"
                               "\tuser.cpm: \n"
                               "\nThe winning value for the directive \"temp_dir\" is  \"temp\"\n"
                               "read from \"tvx.cpm\"\n";
    const std::string setText =
        "The directive \"GLOBAL:temp_dir\"\ncannot be set to value \"/tmp\"\n"
        "because of the following control settings.\n";
    const std::string locked = " because the directive \nis locked at tvx.cpm";
    // The same message for the boolean calls, which report the word they would have stored: (TRUE,
    // 1) is refused as ON and (FALSE, 0) as NO.
    auto setTo = [](const char* value) {
        return std::string("The directive \"GLOBAL:temp_dir\"\ncannot be set to value \"") + value +
               "\"\nbecause of the following control settings.\n";
    };
    struct Case {
        const char* what;
        std::function<int()> change;
        std::string text;
        // The box has its own wording, on fewer lines and without the program name, the quotes or
        // the table of levels.
        std::string box;
        // The two Add calls ask for a topmost box; SetValue, ClearValues and SetBoolValue do not.
        bool topmost;
    } cases[] = {
        {"SetValue", [&] { return p.SetValue("/tmp"); }, setText,
         "The directive temp_dir cannot be set to value /tmp" + locked, false},
        {"AddValue without project values", [&] { return p.AddValue("/tmp"); }, setText,
         "The directive temp_dir cannot be set to value /tmp" + locked, true},
        {"ClearValues", [&] { return p.ClearValues(); },
         "The value of directive \"GLOBAL:temp_dir\"\ncannot be modified because of the following "
         "control settings.\n",
         "The directive temp_dir cannot be modified" + locked, false},
        {"SetBoolValue", [&] { return p.SetBoolValue(TRUE, 1); }, setTo("ON"),
         "The directive temp_dir cannot be set to value ON" + locked, false},
        {"AddBoolValue", [&] { return p.AddBoolValue(FALSE, 0); }, setTo("NO"),
         "The directive temp_dir cannot be set to value NO" + locked, true},
    };
    // Collects the message box requests made by the refusals below, so that their number, text and
    // flags can be compared.
    spitest::BoxRecorder recorder;
    std::string expectedLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that a size of 1 means this change raised exactly one box.
        recorder.boxes.clear();
        EXPECT_EQ(c.change(), -1);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        const port::ui::MessageBoxRequest& box = recorder.boxes[0];
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, "Project Directive Settings");
        EXPECT_EQ(box.icon, port::ui::MessageBoxIcon::Error);
        EXPECT_EQ(box.buttons, port::ui::MessageBoxButtons::Ok);
        EXPECT_EQ((box.type & MB_TOPMOST) != 0, c.topmost);
        EXPECT_EQ(LastMsg(), c.text + report);
        // Blocks are appended, one per refusal.
        expectedLog += "Error------------------------------------------------------\n\n" + c.text +
                       report + "-----------------------------------------------------------\n\n\n";
        // The whole log is compared, so the blocks of the earlier cases must still be there,
        // unchanged and in order.
        EXPECT_EQ(SysLog(), expectedLog);
    }
    // Nothing changed; setting the locked value itself is no change.
    recorder.boxes.clear();
    // Values compare without regard to case, so "TEMP" equals the locked "temp" and the call
    // succeeds without a box. The stored spelling stays "temp".
    EXPECT_EQ(p.SetValue("TEMP"), 0);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(Values(p, "GLOBAL", "temp_dir"), "temp");
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    // None of the refused values got into the project list, so the saved file has no temp_dir
    // line.
    EXPECT_EQ(Body(project), "START_GLOBAL\nother 'x'\nEND_GLOBAL\n\n");
}

TEST_F(SpiTree, RefusalWithoutALogStillShowsItsBox) {
    Install("START_GLOBAL_CONTROL_SETTINGS\nd lock\nEND_GLOBAL_CONTROL_SETTINGS\n");
    const std::string project = Project("");
    // The directory does not exist, so the log has nowhere to go.
    m_env.Set("TMPDIR", (tmp / "no/such/dir").c_str());
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
    // No file gives d a value; only the installation's lock names it. The lock must hold for such
    // a directive too.
    p.SelectOrAddDirective("d");
    // No recorder is in place here, so the text of the box is looked for on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.AddValue("v"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be set to value v"),
              std::string::npos);
    // The message ends after its first sentence here. The table of levels seen in
    // LockedDirectiveRefusesChanges is not part of it.
    EXPECT_EQ(LastMsg(),
              "The directive \"GLOBAL:d\"\ncannot be set to value \"v\"\nbecause of the following "
              "control settings.\n");
}

TEST_F(SpiTree, DeletingPrograms) {
    Install(
        "START_GDM\nu x\nEND_GDM\nSTART_GDM_CONTROL_SETTINGS\nu keep\nEND_GDM_CONTROL_SETTINGS\n");
    // GDM has a control entry in the installation file and OTHER has none, so only OTHER can be
    // deleted.
    const std::string project = Project("START_GDM\nu 1\nEND_GDM\nSTART_OTHER\nv 1\nEND_OTHER\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();

    // Any keyword gives control settings; they prevent the deletion.
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.DeleteProgram("gdm"), -1);
    const std::string text =
        "The program \"GDM\"\ncannot be deleted because some of the directives\n"
        "in the program are controlled.\n";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(text), std::string::npos);
    EXPECT_EQ(LastMsg(), text);
    EXPECT_EQ(SysLog(), "Error------------------------------------------------------\n\n" + text +
                            "-----------------------------------------------------------\n\n\n");
    // The refusal leaves the program in the model, with its project value still winning over the
    // installation's x.
    EXPECT_EQ(p.SelectProgram("GDM"), 0);
    EXPECT_EQ(Values(p, "GDM", "u"), "1"); // the keyword has no effect on values

    // A marker that shows the next call sets no message: an unknown program gives -1 silently,
    // unlike the refusal above.
    SpiSetLastMsg("before");
    EXPECT_EQ(p.DeleteProgram("missing"), -1);
    EXPECT_EQ(LastMsg(), "before");

    // The name is matched without regard to case, so "Other" removes OTHER.
    EXPECT_EQ(p.DeleteProgram("Other"), 0);
    // After a deletion no program is current, even though GDM was selected a moment ago. Callers
    // must select one again before they touch directives.
    EXPECT_EQ(p.m_pCurProgram, nullptr);
    // A failed selection gives 1 and a note, where a failed deletion gave -1.
    EXPECT_EQ(p.SelectProgram("OTHER"), 1);
    EXPECT_EQ(LastMsg(), "SPI_NOTE: Can't find the program \"OTHER\"");
}

TEST_F(SpiTree, ChangingValuesAcrossLevels) {
    Install("START_GLOBAL\nmode ON\nlist a b\nEND_GLOBAL\n");
    Site("START_GLOBAL\nsited s1 s2\nEND_GLOBAL\n");
    const std::string project = Project("START_GLOBAL\nlist p\nEND_GLOBAL\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();

    // Values also leaves the directive selected, which is why ClearValues and AddValue below act
    // on list without a selection of their own.
    EXPECT_EQ(Values(p, "GLOBAL", "list"), "p");
    // Once the project's p is cleared, the next value starts a fresh project list. The
    // installation's a and b do not come back, and the save below writes just 'x'.
    ASSERT_EQ(p.ClearValues(), 0);
    ASSERT_EQ(p.AddValue("x"), 0);

    // The install value given again marks nothing.
    p.SetDirective("mode", "on");
    // "on" equals the installation's ON when case is ignored, so the project does not take the
    // directive over and the saved file has no mode line.
    EXPECT_FALSE(p.m_pCurDirective->m_bInProject);
    // 0 means that the current value is the word for this pair of arguments. Style 1 stands for
    // ON, which matches; style 0 stands for YES, which does not.
    EXPECT_EQ(p.BoolValueDiffers(TRUE, 1), 0);
    EXPECT_EQ(p.BoolValueDiffers(TRUE, 0), -1);

    // A site value is not carried over into the new project list.
    ASSERT_EQ(p.SelectDirective("sited"), 0);
    ASSERT_EQ(p.AddValue("new"), 0);
    EXPECT_EQ(Values(p, "GLOBAL", "sited"), "new");

    // The last argument picks the pair of words: 0 gives YES or NO, 1 gives ON or OFF, and 2 gives
    // TRUE for a true value. 9 has no pair, and the file then gets two apostrophes inside double
    // quotes.
    p.SetBoolDirective("b0", TRUE, 0);
    p.SetBoolDirective("b1", FALSE, 1);
    p.SetBoolDirective("b2", TRUE, 2);
    p.SetBoolDirective("b9", TRUE, 9);

    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    // Directives that were read come first, and new ones follow in the order they were made.
    EXPECT_EQ(Body(project),
              "START_GLOBAL\nlist 'x'\nsited 'new'\nb0 'YES'\nb1 'OFF'\nb2 'TRUE'\nb9 \"''\"\n"
              "END_GLOBAL\n\n");
    // Saving leaves the installation file alone: its values are still unquoted, as the test wrote
    // them.
    EXPECT_EQ(Body(tmp / "inst/share/tvxsetup/projmgr/tvx.cpm"),
              "START_GLOBAL\nmode ON\nlist a b\nEND_GLOBAL\n");
}

TEST_F(SpiTree, CursorsAndNamesakes) {
    // No file is opened: the model can be built and walked on its own.
    CSpiProject p;
    p.AddProgram("GDM");
    p.SelectOrAddDirective("first");
    p.SelectOrAddDirective("second");
    CSpiProgram* firstGdm = p.m_pCurProgram;
    // AddProgram does not look for a namesake. "gdm" becomes a second program beside "GDM", and a
    // lookup by name finds the first of them whatever the case.
    p.AddProgram("gdm");
    EXPECT_EQ(p.m_programs->GetCount(), 2);
    ASSERT_EQ(p.SelectProgram("Gdm"), 0);
    EXPECT_EQ(p.m_pCurProgram, firstGdm);

    std::vector<std::string> names;
    CString name;
    p.RewindDirectives();
    // Five steps over two directives: the end is reported once, and the call after it starts again
    // at the first without a rewind.
    for (int i = 0; i < 5; ++i)
        names.push_back(p.GetNextDirectiveName(name) == 0 ? name.str() : "<end>");
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "<end>", "first", "second"}));

    // Selection leaves the cursor on the directive.
    ASSERT_EQ(p.SelectDirective("SECOND"), 0);
    // The cursor stands on the selected directive, not behind it, so the next step returns
    // "second" itself.
    ASSERT_EQ(p.GetNextDirectiveName(name), 0);
    EXPECT_EQ(name.str(), "second");
    EXPECT_EQ(p.SelectDirective("third"), 1);
    EXPECT_EQ(LastMsg(), "SPI_NOTE: Can't find the directive \"third\"");
    // A failed selection keeps the directive that was current before, so the values added below go
    // to "second".
    EXPECT_EQ(p.m_pCurDirective->m_strName.str(), "second");

    ASSERT_EQ(p.AddValue("1"), 0);
    ASSERT_EQ(p.AddValue("2"), 0);
    CString v;
    p.RewindValues();
    EXPECT_EQ(p.GetNextValue(v), 0);
    EXPECT_EQ(p.GetNextValue(v), 0);
    // The end of the values is reported as 2, and the step after it returns the first value again.
    EXPECT_EQ(p.GetNextValue(v), 2);
    EXPECT_EQ(p.GetNextValue(v), 0);
    EXPECT_EQ(v.str(), "1");

    // The cursor stays on its value while values are added behind it (the
    // list moves as it grows), and an empty value is one step like any other.
    std::string expected = "2|", seen;
    // The cursor has just given "1", so "2" is next and opens the expected text. The first pass
    // adds an empty string, which shows up as a lone "|"; the last adds 99 characters.
    for (int i = 0; i < 100; ++i) {
        p.AddValue(std::string(static_cast<std::size_t>(i), 'x').c_str());
        expected += std::string(static_cast<std::size_t>(i), 'x') + "|";
    }
    // Any nonzero code ends the loop. An empty value gives 0 like the others, so it cannot be
    // taken for the end.
    while (p.GetNextValue(v) == 0)
        seen += v.str() + "|";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(p.GetNextValue(v), 0);
    EXPECT_EQ(v.str(), "1");

    // The program cursor walks the programs in order, namesakes included,
    // making each the current one, and starts again after its end.
    names.clear();
    p.RewindPrograms();
    // Four steps over two programs give both names, the end, and the first name again.
    for (int i = 0; i < 4; ++i) {
        if (p.GetNextProgramName(name) != 0) {
            names.push_back("<end>");
            continue;
        }
        // The step above made its program the current one, so this rewinds and counts that
        // program's own directives: 2 for GDM and 0 for gdm. The names go into v, because name is
        // still needed afterwards.
        p.RewindDirectives();
        int count = 0;
        while (p.GetNextDirectiveName(v) == 0)
            ++count;
        names.push_back(name.str() + ":" + std::to_string(count));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"GDM:2", "gdm:0", "<end>", "GDM:2"}));
}

// Where the current directive's values come from, and the control keywords
// each level gives it.
TEST_F(SpiTree, TheLevelOfTheValuesAndTheControlsOfEachLevel) {
    Install("START_GLOBAL\nshared i\nlocked i\nEND_GLOBAL\n"
            "START_GLOBAL_CONTROL_SETTINGS\nlocked lock\nshared allow_user_cpm\n"
            "END_GLOBAL_CONTROL_SETTINGS\n");
    // An entry without keywords. The directive is then named by the site but controlled by
    // nothing, which must stay distinct from not being named at all.
    Site("START_GLOBAL_CONTROL_SETTINGS\nbare\nEND_GLOBAL_CONTROL_SETTINGS\n");
    const std::string project = Project("START_GLOBAL\nshared p\nlocked p\nown p\nEND_GLOBAL\n");
    User("START_GLOBAL\nshared u\nEND_GLOBAL\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    CStringList keywords;
    // No directive has been selected yet, so both queries give -1.
    EXPECT_EQ(p.GetDirectiveLevel(), -1);
    EXPECT_EQ(p.GetDirectiveControls(SPI_INSTALL, keywords), -1);
    ASSERT_EQ(p.SelectProgram("Global"), 0);

    struct Case {
        const char* directive;
        // shared comes from the user file because the installation allows it, while locked stays
        // with the installation although the project sets it too. bare has no value anywhere and
        // gets the level of the file whose control entry names it.
        int level;
        std::vector<std::string> controls; // per level: "-" when none names it
    } cases[] = {
        {"shared", SPI_USER, {"allow_user_cpm", "-", "-", "-"}},
        {"locked", SPI_INSTALL, {"lock", "-", "-", "-"}},
        {"own", SPI_PROJECT, {"-", "-", "-", "-"}},
        {"bare", SPI_SITE, {"-", "", "-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive);
        ASSERT_EQ(p.SelectDirective(c.directive), 0) << LastMsg();
        EXPECT_EQ(p.GetDirectiveLevel(), c.level);
        std::vector<std::string> controls;
        for (int level = 0; level < SPI_LEVELS; ++level) {
            // A leftover entry that the call must remove: the list is replaced, not added to, even
            // when the level does not name the directive.
            keywords.AddTail("stale");
            const int rc = p.GetDirectiveControls(level, keywords);
            // The return code tells the two empty results apart: 0 with no keywords gives "",
            // while 1 gives "-".
            std::string words = rc == 0 ? "" : "-";
            for (POSITION pos = keywords.GetHeadPosition(); pos;)
                words += (words.empty() ? "" : " ") + keywords.GetNext(pos).str();
            controls.push_back(words);
            // Holds in both directions. For bare at the site level the list is empty but the code
            // is 0 and words is "", so both sides are false.
            EXPECT_EQ(rc == 1, keywords.IsEmpty() && words == "-");
        }
        EXPECT_EQ(controls, c.controls);
        // Levels run from 0 to SPI_LEVELS - 1, and the first number past them is refused.
        EXPECT_EQ(p.GetDirectiveControls(SPI_LEVELS, keywords), -1);
    }
}

// One directive named by every level, with values and control keywords at
// each: every list keeps its values while the others are made around it,
// as read, after values are added, and read back from the saved files.
TEST_F(SpiTree, EveryListOfADirectiveKeepsItsValues) {
    // The installation and project files put the controls before the values, the site and user
    // files after them, so each of the two lists gets made while the other already holds entries.
    Install("START_GLOBAL_CONTROL_SETTINGS\nd allow_user_cpm c0\nEND_GLOBAL_CONTROL_SETTINGS\n"
            "START_GLOBAL\nd i0 'i 1'\nEND_GLOBAL\n");
    Site("START_GLOBAL\nd s0\nEND_GLOBAL\n"
         "START_GLOBAL_CONTROL_SETTINGS\nd c1 c1b\nEND_GLOBAL_CONTROL_SETTINGS\n");
    const std::string project =
        Project("START_GLOBAL_CONTROL_SETTINGS\nd c2\nEND_GLOBAL_CONTROL_SETTINGS\n"
                "START_GLOBAL\nd p0 p1 p2\nEND_GLOBAL\n");
    User("START_GLOBAL\nd u0\nEND_GLOBAL\n"
         "START_GLOBAL_CONTROL_SETTINGS\nd c3\nEND_GLOBAL_CONTROL_SETTINGS\n");
    // Writes each level as its values, each followed by "|", then "/", then its keywords, each
    // preceded by "|", so "u0|/|c3" is one value and one keyword. If the selection fails the
    // result is empty, which cannot equal the four entries expected.
    auto lists = [](CSpiProject& p) {
        std::vector<std::string> out;
        if (p.SelectProgram("GLOBAL") != 0 || p.SelectDirective("d") != 0)
            return out;
        const CSpiDirective& d = *p.m_pCurDirective;
        for (int level = 0; level < SPI_LEVELS; ++level) {
            std::string text;
            for (const CString& v : d.Values(level).m_list)
                text += v.str() + "|";
            text += "/";
            for (const CString& v : d.Controls(level).m_list)
                text += "|" + v.str();
            out.push_back(text);
        }
        return out;
    };
    std::vector<std::string> want = {"i0|i 1|/|allow_user_cpm|c0", "s0|/|c1|c1b", "p0|p1|p2|/|c2",
                                     "u0|/|c3"};
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    EXPECT_EQ(lists(p), want);
    // The installation's allow_user_cpm makes the user's list the winning one, although the
    // project has three values.
    EXPECT_EQ(p.GetDirectiveLevel(), SPI_USER);

    // The user's list, read into the arena, grows on the heap; a value of
    // more than 64 KiB takes the larger head.
    const std::string longValue(70000, 'x');
    ASSERT_EQ(p.AddValue("u1"), 0);
    ASSERT_EQ(p.AddValue(longValue.c_str()), 0);
    // AddValue extends the list of the level that wins, here the user's. The other three entries
    // of want stay as they are, so a value that lands in a neighbouring list is noticed.
    want[SPI_USER] = "u0|u1|" + longValue + "|/|c3";
    EXPECT_EQ(lists(p), want);
    EXPECT_EQ(Values(p, "GLOBAL", "d"), "u0|u1|" + longValue);

    ASSERT_EQ(p.Save(TRUE), 0) << LastMsg();
    // A second object reads the saved files, so the long value and the one with a space in it must
    // survive both the writing and the parsing.
    CSpiProject again;
    ASSERT_EQ(again.OpenProject(project.c_str()), 0) << LastMsg();
    EXPECT_EQ(lists(again), want);
}

// Programs of very different sizes in one file, with namesakes that differ
// in case: every directive is found, and a later line of a namesake gives
// the one directive its values.
TEST_F(SpiTree, NamesakesInSectionsOfDifferentSizes) {
    std::string text = "START_BIG\n";
    for (int i = 0; i < 200; ++i)
        text += "d" + std::to_string(i) + " " + std::to_string(i) + "\n";
    // Dup and DUP are one directive, and the later line replaces the value of the earlier one
    // instead of adding to it.
    text += "END_BIG\nSTART_SMALL\nDup first\nDUP second\nEND_SMALL\n"
            "START_LARGER\n";
    for (int i = 0; i < 500; ++i)
        text += "e" + std::to_string(i) + " " + std::to_string(i) + "\n";
    // Names e7, which was read hundreds of lines before, in a different case.
    text += "E7 later\nEND_LARGER\n";
    // An installation file has to exist for the open to succeed; an empty one adds no directives.
    Install("");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(Project(text).c_str()), 0) << LastMsg();
    EXPECT_EQ(Values(p, "big", "D199"), "199");
    EXPECT_EQ(Values(p, "small", "dup"), "second");
    EXPECT_EQ(Values(p, "larger", "e7"), "later");
    EXPECT_EQ(Values(p, "larger", "E499"), "499");
    // The Values call above left LARGER current. It has 500 directives and not 501, because the E7
    // line went to e7.
    EXPECT_EQ(p.m_pCurProgram->m_directives.GetCount(), 500);
}

TEST_F(SpiTree, SavePrunesValuesThatRepeatTheDefaults) {
    // Each name stands for one rule. cpm_version and mode repeat the default, case ignored, and
    // are dropped, while kept differs and stays. controlled repeats its default but stays because
    // the project also gives it a control entry. The project's unknown and SOLO have no default to
    // repeat.
    Install("START_GLOBAL\ncpm_version 16.0\nmode ON\nkept a\ncontrolled c\nEND_GLOBAL\n");
    const std::string project = Project(
        "START_GLOBAL\ncpm_version 16.0\nmode on\nkept b\ncontrolled c\nunknown u\nEND_GLOBAL\n"
        "START_GLOBAL_CONTROL_SETTINGS\ncontrolled note\nEND_GLOBAL_CONTROL_SETTINGS\n"
        "START_SOLO\nx 1\nEND_SOLO\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    EXPECT_EQ(Body(project),
              "START_GLOBAL\nkept 'b'\ncontrolled 'c'\nunknown 'u'\nEND_GLOBAL\n\n"
              "START_SOLO\nx '1'\nEND_SOLO\n\n"
              "START_GLOBAL_CONTROL_SETTINGS\ncontrolled 'note'\nEND_GLOBAL_CONTROL_SETTINGS\n\n");
    // Pruning reads the defaults quietly.
    EXPECT_EQ(SysLog(), "");
}

// Pruning compares with the defaults as the files hold them at the save:
// the model stands for them only while the files are as they were read and
// no change took their values or programs away.
TEST_F(SpiTree, SavePrunesAgainstTheDefaultsAsTheyAreThen) {
    // With these defaults the project file below repeats mode and flag and adds only mine, so an
    // untouched save keeps mine alone and drops the whole TOOLS section.
    const std::string defaults = "START_GLOBAL\nmode ON\nkept a\nEND_GLOBAL\n"
                                 "START_TOOLS\nflag on\nEND_TOOLS\n";
    struct Case {
        const char* what;
        // Runs between the open and the save. An ASSERT that fails in here leaves only the lambda,
        // and the save after it still runs.
        std::function<void(CSpiProject&)> change;
        const char* body;
    } cases[] = {
        {"nothing changed", [](CSpiProject&) {},
         "START_GLOBAL\nmine 'x'\nEND_GLOBAL\n\n"},
        {"the installation file rewritten in place, same size",
         [this](CSpiProject&) {
             // NO is as long as ON, so the file keeps its size and a check of the size alone would
             // miss the change. The project's ON now differs from the default and has to be
             // written.
             Install("START_GLOBAL\nmode NO\nkept a\nEND_GLOBAL\n"
                       "START_TOOLS\nflag on\nEND_TOOLS\n");
         },
         "START_GLOBAL\nmode 'ON'\nmine 'x'\nEND_GLOBAL\n\n"},
        {"a site file made",
         [this](CSpiProject&) { Site("START_TOOLS\nflag off\nEND_TOOLS\n"); },
         "START_GLOBAL\nmine 'x'\nEND_GLOBAL\n\nSTART_TOOLS\nflag 'on'\nEND_TOOLS\n\n"},
        {"an installation value cleared",
         [](CSpiProject& p) {
             ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
             ASSERT_EQ(p.SelectDirective("kept"), 0);
             // The directive is left without a value, which differs from the default a, so the
             // save writes the bare name.
             ASSERT_EQ(p.ClearValues(), 0);
         },
         "START_GLOBAL\nkept\nmine 'x'\nEND_GLOBAL\n\n"},
        {"a program of the defaults deleted and made again",
         [](CSpiProject& p) {
             // The new TOOLS knows nothing of the installation's values, yet flag on still has to
             // be pruned, because the file on disk holds the same value. Only other is left to
             // write.
             ASSERT_EQ(p.DeleteProgram("TOOLS"), 0);
             p.AddProgram("TOOLS");
             p.SetDirective("flag", "on");
             p.SetDirective("other", "1");
         },
         "START_GLOBAL\nmine 'x'\nEND_GLOBAL\n\nSTART_TOOLS\nother '1'\nEND_TOOLS\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores what an earlier case may have rewritten. The site file is removed and the
        // caches dropped for the same reason, so the order of the cases does not matter.
        Install(defaults);
        ::unlink((tmp / "site/tvxsetup/projmgr/site.cpm").c_str());
        SpiResetSetupCaches();
        const std::string project = Project(
            "START_GLOBAL\nmode ON\nmine x\nEND_GLOBAL\nSTART_TOOLS\nflag on\nEND_TOOLS\n");
        CSpiProject p;
        ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
        c.change(p);
        ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
        EXPECT_EQ(Body(project), c.body);
    }
}

TEST_F(SpiTree, OpenRefusalsAndAbsentFiles) {
    const std::string good = Project("START_GLOBAL\na 1\nEND_GLOBAL\n");
    struct Case {
        const char* what;
        // Runs after the caches are dropped and before the open, so the open sees the files as the
        // case left them.
        std::function<void()> setUp;
        std::string path;
        std::string msg; // empty: the open succeeds
    } cases[] = {
        {"no site or user file anywhere", [] {}, good, ""},
        {"the installed project file, any separators", [] {}, "C:\\x\\tvxsetup\\projmgr/tvx.cpm",
         "SPI_ERROR: Not allow to open the installed project file "
         "\"C:\\x\\tvxsetup\\projmgr/tvx.cpm\""},
        {"no file name", [] {}, "", "SPI_ERROR: No filename given, can't open project file"},
        {"missing project file", [] {}, tmp / "proj/none.cpm",
         "SPI_ERROR: Failed to open project file \"" + tmp / "proj/none.cpm" +
             "\". The file could not be located."},
        {"missing install file",
         [&] { std::filesystem::remove(tmp / "inst/share/tvxsetup/projmgr/tvx.cpm"); }, good,
         std::string("SPI_ERROR: Failed to find \"tvxsetup/projmgr/tvx.cpm\", ") +
             qsfGetErrorMsg(QSF_E_NOTFOUND) + ". Include the installation directory in the path."},
        {"unreadable site file", [&] { Site("junk\n"); }, good,
         "SPI_ERROR: Line 1 does not fall in START_<program>..END_<program> section.\nIncorrect "
         "project file " +
             tmp / "site/tvxsetup/projmgr/site.cpm" + "."},
        {"site file is a directory",
         [&] { std::filesystem::create_directories(tmp / "site/tvxsetup/projmgr/site.cpm/x"); },
         good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a case could work with a setup file path found for an earlier one.
        SpiResetSetupCaches();
        c.setUp();
        CSpiProject p;
        int rc = p.OpenProject(c.path.c_str());
        if (c.msg.empty()) {
            EXPECT_EQ(rc, 0) << LastMsg();
            EXPECT_EQ(Values(p, "GLOBAL", "a"), "1");
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(LastMsg(), c.msg);
        }
        // Takes away the site file or directory a case made. The installation file is written
        // again because one case deletes it, and each later open needs it.
        std::filesystem::remove_all(tmp / "site");
        Install("START_GLOBAL\nEND_GLOBAL\n");
    }
}

TEST_F(SpiTree, LogMovesToTheProjectsTemporaryDirectory) {
    const std::string absolute = tmp / "abs";
    // Relative names are taken from the directory of the project file, so "ptmp" must exist under
    // proj. "missing" is never created, and the log then stays in the system's temporary
    // directory.
    std::filesystem::create_directories(tmp / "proj/ptmp");
    std::filesystem::create_directories(absolute);
    struct Case {
        std::string tempDir;
        // The path the log should move to; empty when it should stay where it was.
        std::string log;
    } cases[] = {
        {"ptmp", tmp / "proj" + "/" + "ptmp/cpm.log"},
        {absolute, absolute + "/cpm.log"},
        {"missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempDir);
        // A user value that is not honoured is logged while opening; its
        // block moves with the log.
        User("START_GLOBAL\nx 1\nEND_GLOBAL\n");
        const std::string project =
            Project("START_GLOBAL\ntemp_dir '" + c.tempDir + "'\nEND_GLOBAL\n");
        CSpiProject p;
        ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
        if (c.log.empty()) {
            EXPECT_EQ(p.m_strLogPath.str(), tmp / "systmp/cpm.log");
            EXPECT_EQ(Count(SysLog(), "Information"), 1);
        } else {
            EXPECT_EQ(p.m_strLogPath.str(), c.log);
            // The block was written before the project's temp_dir took effect, so finding it here
            // shows that the text moved with the log.
            EXPECT_EQ(Count(ReadAll(c.log), "Information"), 1);
            EXPECT_FALSE(std::filesystem::exists(tmp / "systmp/cpm.log"));
            // The next open of the same object starts that log afresh.
            ASSERT_EQ(p.OpenProject(project.c_str()), 0);
            // A log that was carried on would hold two blocks by now.
            EXPECT_EQ(Count(ReadAll(c.log), "Information"), 1);
        }
        std::filesystem::remove(tmp / "systmp/cpm.log");
    }
}

TEST_F(SpiTree, CreateProjectFile) {
    const std::string path = Project("START_GLOBAL\na 1\nEND_GLOBAL\n");
    CSpiProject p;
    // Without the overwrite flag an existing file gives 6 and a note, and its contents stay as
    // they were.
    EXPECT_EQ(p.CreateProjectFile(path.c_str(), FALSE), 6);
    EXPECT_EQ(LastMsg(), "SPI_NOTE: Project file \"" + path + "\" aleardy exists");
    EXPECT_EQ(Body(path), "START_GLOBAL\na 1\nEND_GLOBAL\n");

    ASSERT_EQ(p.CreateProjectFile(path.c_str(), TRUE), 0);
    // A new file holds only the machine-generated header. Body leaves that header out, so it is
    // checked through ReadAll.
    EXPECT_EQ(Body(path), "");
    EXPECT_EQ(ReadAll(path).rfind("{ Machine generated file created by SPI }\n", 0), 0u);

    EXPECT_EQ(p.CreateProjectFile((tmp / "no/dir/x.cpm").c_str(), TRUE), -1);
    EXPECT_EQ(LastMsg(), "SPI_ERROR: Failed to create project file \"" + tmp / "no/dir/x.cpm" +
                             "\". The file could not be located.");
}

// Fails every write of a file whose name ends with `suffix`.
class FailingWrites : public port::EnvWrapper {
public:
    explicit FailingWrites(std::string suffix)
        : EnvWrapper(port::Env::Default()), m_suffix(std::move(suffix)) {}
    // Opens the file as usual and remembers its descriptor when the name matches. The length is
    // compared first because the subtraction would wrap for a path shorter than the suffix. A
    // failed open is not remembered.
    std::error_code OpenFile(const std::string& path, int oflags, mode_t mode, int* fd) override {
        std::error_code ec = EnvWrapper::OpenFile(path, oflags, mode, fd);
        if (!ec && path.size() >= m_suffix.size() &&
            path.compare(path.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0)
            m_fd = *fd;
        return ec;
    }
    // Reports a full disk for the remembered descriptor without writing anything, and passes other
    // writes on.
    std::error_code WriteFile(int fd, const void* buf, std::size_t n) override {
        if (fd == m_fd)
            return port::ErrnoCode(ENOSPC);
        return EnvWrapper::WriteFile(fd, buf, n);
    }

private:
    std::string m_suffix;
    // No descriptor is negative, so no write fails until a matching file has been opened.
    int m_fd = -1;
};

TEST_F(SpiTree, FailedSavesLeaveTheOldFileWhole) {
    const std::string lockSentence =
        "\nAnother tool which is running has a lock on the cpm file. Exit from other "
        "tools invoked on the same project before starting a new one";
    const std::string old = "START_GLOBAL\na 1\nEND_GLOBAL\n";
    const std::string path = tmp / "proj/p.cpm";
    // Declared outside the table because the lock must outlive the setUp that takes it and last
    // through the save.
    std::unique_ptr<port::testing::HeldLockFile> held; // a save that still runs
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string msg;
    } cases[] = {
        {"read-only target", [&] { ::chmod(path.c_str(), 0444); },
         "SPI_ERROR: Failed to save project file \"" + path +
             "\". The file could not be accessed."},
        {"another tool's lock file",
         [&] { held = std::make_unique<port::testing::HeldLockFile>(path + ".lock", "theirs"); },
         "SPI_ERROR: Failed to save project file \"" + path +
             "\". SHARE.EXE was not loaded, or a shared region was locked." + lockSentence +
             "\nThe lock file is \"" + path + ".lock\"."},
        {"disk full while writing", [] {},
         "SPI_ERROR: Failed to save project file \"" + path + "\". The disk is full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project(old);
        CSpiProject p;
        ASSERT_EQ(p.OpenProject(path.c_str()), 0) << LastMsg();
        p.SetDirective("a", "2");
        // Comes after the open and the change, so the trouble can affect only the save.
        c.setUp();
        int rc;
        {
            // The save writes its new text to the ".cpm.lock" file, so writes have to fail there.
            // The old project file must then still be whole.
            FailingWrites full(".cpm.lock");
            // Declared after full and so destroyed before it, which keeps the replaced environment
            // from pointing at a dead object. The block ends before the checks, so they read the
            // files through the normal environment.
            std::unique_ptr<port::ScopedEnv> scoped;
            if (std::string(c.what) == "disk full while writing")
                scoped = std::make_unique<port::ScopedEnv>(&full);
            rc = p.Save(FALSE);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(LastMsg(), c.msg);
        // The raw file is compared, not its Body, so even an added header would show.
        EXPECT_EQ(ReadAll(path), old);
        ::chmod(path.c_str(), 0644);
        // A lock file that belongs to another tool is left with its text untouched, while the
        // save's own one must be gone after a failure.
        if (std::string(c.what) == "another tool's lock file")
            EXPECT_EQ(ReadAll(path + ".lock"), "theirs");
        else
            EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
        // Let go before the file is removed, so that the next case starts without a lock.
        held.reset();
        std::filesystem::remove(path + ".lock");
    }
}

TEST_F(SpiTree, SaveWritesTheUserFileToo) {
    const std::string user =
        User("START_GLOBAL_CONTROL_SETTINGS\nd lock\nEND_GLOBAL_CONTROL_SETTINGS\n"
             "START_GLOBAL\nu 1\nEND_GLOBAL\n");
    const std::string project = Project("START_GLOBAL\np 1\nEND_GLOBAL\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    // The controls came first in the file that was read, but the save writes the programs first
    // and the control settings after them.
    EXPECT_EQ(Body(user),
              "START_GLOBAL\nu '1'\nEND_GLOBAL\n\n"
              "START_GLOBAL_CONTROL_SETTINGS\nd 'lock'\nEND_GLOBAL_CONTROL_SETTINGS\n\n");

    ::chmod(user.c_str(), 0444);
    // The test selects no program, and the change lands in GLOBAL, as the saved project file
    // shows.
    p.SetDirective("p", "2");
    // A user file that cannot be written fails the whole call, although the project file has
    // already been replaced.
    EXPECT_EQ(p.Save(FALSE), -1);
    EXPECT_EQ(LastMsg(), "SPI_ERROR: Failed to save user file \"" + user +
                             "\". The file could not be accessed.");
    EXPECT_EQ(Body(project), "START_GLOBAL\np '2'\nEND_GLOBAL\n\n"); // written before the user file
}

TEST_F(SpiTree, SetupFilesAreCachedAndMadeAbsolute) {
    Site("START_GLOBAL\nwhere first\nEND_GLOBAL\n");
    const std::string project = Project("");
    {
        CSpiProject p;
        ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
        EXPECT_EQ(Values(p, "GLOBAL", "where"), "first");
    }
    tmp.Write("site2/tvxsetup/projmgr/site.cpm", "START_GLOBAL\nwhere second\nEND_GLOBAL\n");
    // The new path puts site2 first and no longer lists the old site directory, so only a cached
    // location can still give "first".
    m_env.Set("TVX_SETUP_PATH", (tmp / "site2" + ":" + tmp / "inst/share").c_str());
    {
        CSpiProject p;
        // This is a new object, so the cache belongs to the library and not to the project that
        // filled it.
        ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
        EXPECT_EQ(Values(p, "GLOBAL", "where"), "first");
    }
    CString path;
    EXPECT_EQ(SpiGetSiteFilePath(path), 0);
    EXPECT_EQ(path.str(), tmp / "site/tvxsetup/projmgr/site.cpm");

    // A hit relative to the current directory comes back absolute.
    std::string cwd;
    // These calls return an error code that is false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
    ASSERT_FALSE(port::SetCurrentDirectory(tmp / "site2"));
    m_env.Set("TVX_SETUP_PATH", ".");
    // This lookup follows the changed path and finds the file in site2, although the site file's
    // own location is still the cached one.
    int rc = SpiFindSetupFile("tvxsetup/projmgr/site.cpm", path);
    std::string here;
    // The directory is asked for instead of being built from tmp, since the system may spell it
    // differently, for example through a symbolic link. EXPECT is used so that a failure still
    // reaches the next line, which puts the old directory back.
    EXPECT_FALSE(port::GetCurrentDirectory(&here));
    ASSERT_FALSE(port::SetCurrentDirectory(cwd));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(path.str(), here + "/tvxsetup/projmgr/site.cpm");

    EXPECT_EQ(SpiFindSetupFile("tvxsetup/none", path), 1);
    EXPECT_EQ(LastMsg(), std::string("SPI_ERROR: Failed to find \"tvxsetup/none\", ") +
                             qsfGetErrorMsg(QSF_E_NOTFOUND) +
                             ". Include the installation directory in the path.");
}

TEST_F(SpiTree, LibraryAccessMessagesAndPaths) {
    // The callback's line for each problem, and which codes reading survives.
    for (int code = 0; code <= 30; ++code) {
        // Cleared each time, so that the text compared below must come from this code.
        SpiSetLastMsg("");
        // These codes give 0, which lets the reading go on; the others come back unchanged and
        // stop it. Code 8 gives 0 and code 9 gives 9, but both set the message.
        const bool tolerable = (code >= 3 && code <= 5) || code == 8 || code == 11 || code == 12 ||
                               (code >= 15 && code <= 21);
        EXPECT_EQ(SpiLibraryMessage(code, "item", "/m/tvx.lib", 7), tolerable ? 0 : code) << code;
        EXPECT_EQ(LastMsg(), std::string(qlaGetErrorMsg(code)) +
                                 ": \"item\" on line 7 of \"/m/tvx.lib\".\r\n");
    }

    std::filesystem::create_directories(tmp / "libs/one");
    const std::string map =
        tmp.Write("libs/tvx.lib", "DEFINE one one\nDEFINE one one\nDEFINE two missing\n");
    CString messages;
    SpiSetLastMsg("old");
    EXPECT_EQ(SpiInitLibraryAccess(map.c_str(), messages), 0);
    EXPECT_EQ(Count(messages.str(), "\r\n"), 2) << messages.str();
    EXPECT_NE(messages.str().find(std::string(qlaGetErrorMsg(QLA_W_REDEFINED)) + ": \""),
              std::string::npos);
    EXPECT_NE(messages.str().find("on line 2 of \"" + map + "\".\r\n"), std::string::npos);
    // The problems are handed back through messages, and the last message is emptied instead of
    // keeping "old".
    EXPECT_EQ(LastMsg(), "");

    CString path;
    // Names in the map are found without regard to case, and the relative directory is taken from
    // where the map file lies.
    EXPECT_EQ(SpiGetLibraryPath(map.c_str(), "ONE", nullptr, nullptr, 0, path), 0);
    EXPECT_EQ(path.str(), tmp / "libs/one");
    EXPECT_EQ(SpiGetLibraryPath(map.c_str(), "three", nullptr, nullptr, 0, path), -1);

    // An unknown keyword is not among the problems that reading survives, so the call fails, and
    // so does a later lookup in the same map.
    const std::string broken = tmp.Write("libs/broken.lib", "BOGUS line\n");
    EXPECT_NE(SpiInitLibraryAccess(broken.c_str(), messages), 0);
    EXPECT_NE(messages.str().find("on line 1 of \"" + broken + "\""), std::string::npos);
    EXPECT_EQ(SpiGetLibraryPath(broken.c_str(), "one", nullptr, nullptr, 0, path), -1);
}

TEST_F(SpiTree, FileUtilities) {
    const std::string lib = tmp.Write("d/tvx.lib", "");
    CString file = "tvx.lib";
    // FALSE means that the file was found, and file is then rewritten as its full path. The last
    // check of this function gets TRUE for a file that is not there.
    EXPECT_FALSE(SpiCheckLibFile((tmp / "d").c_str(), file));
    EXPECT_EQ(file.str(), lib);
    file = lib.c_str();
    EXPECT_FALSE(SpiCheckLibFile("/nowhere", file)); // a full path ignores dir
    file = "tvx.lib";
    EXPECT_TRUE(SpiCheckLibFile("/nowhere", file));

    EXPECT_FALSE(SpiFileExists(""));
    // A directory does not count as a file.
    EXPECT_FALSE(SpiFileExists((tmp / "d").c_str()));
    EXPECT_TRUE(SpiFileExists(lib.c_str()));

    CString text = "a\\b\\c";
    SpiReplaceChar(text, '\\', '/');
    EXPECT_EQ(text.str(), "a/b/c");
}

} // namespace
