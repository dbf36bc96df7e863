// The file grammar, its error texts, the written forms and the header.
#include "lwizard/spi/spi_testing.h"

#include <regex>

namespace {

using spitest::SpiTree;

// The model read from one file at the project level, one line per
// directive: PROGRAM name=v1|v2 (with "dq" when written in double quotes)
// and PROGRAM# name=keywords for control settings.
struct Read {
    // The code ReadPrograms gave: 0 for a text read to its end, -1 for one it refused. The dump is
    // filled in both cases.
    int rc;
    std::string dump;
    std::string msg;
};

Read ReadText(const port::testing::TempDir& tmp, const std::string& text) {
    std::string path = tmp.Write("proj/in.cpm", text);
    CSpiProject project;
    CSpiFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    Read r;
    r.rc = project.m_programs->ReadPrograms(&project, &file, SPI_PROJECT);
    for (CSpiProgram* p : project.m_programs->m_list) {
        for (CSpiDirective* d : p->m_directives.m_list) {
            for (int control = 0; control < 2; ++control) {
                const CSpiValueList& list =
                    control ? d->Controls(SPI_PROJECT) : d->Values(SPI_PROJECT);
                if (control ? !d->HasControl(SPI_PROJECT) : !d->m_bInProject)
                    continue;
                r.dump += p->m_strName.str() + (control ? "# " : " ") + d->m_strName.str() + "=";
                for (std::size_t i = 0; i < list.m_list.size(); ++i)
                    r.dump += (i ? "|" : "") + list.m_list[i].str();
                if (d->m_bDoubleQuoted)
                    r.dump += " dq";
                r.dump += "\n";
            }
        }
    }
    CString msg;
    CSpiProject::GetLastErrorMsg(msg);
    r.msg = msg.str();
    return r;
}

TEST_F(SpiTree, GrammarReadsSectionsDirectivesAndValues) {
    struct Case {
        const char* what;
        const char* text;
        const char* dump;
    } cases[] = {
        {"header and end in any case; end_global without blank ends the section",
         "start_global\nname v\nend_global\nSTART_Global\nx y\nEND_GLOBAL\n",
         "GLOBAL name=v\nGLOBAL x=y\n"},
        {"END_GLOBAL followed by a comment is a directive, not the end",
         "START_GLOBAL\nEND_GLOBAL {why}\nEND_GLOBAL\n", "GLOBAL END_GLOBAL={why}\n"},
        {"comments and blank lines between sections, comment after a header",
         "{ header }\n\n   { indented }\nSTART_GLOBAL { the defaults }\na b\nEND_GLOBAL\n\n",
         "GLOBAL a=b\n"},
        {"control section of program X",
         "START_X_CONTROL_SETTINGS\nd lock other\nEND_X_CONTROL_SETTINGS\n", "X# d=lock|other\n"},
        {"quoted values, one with a blank; a double quote marks the directive",
         "START_G\nname 'a b' plain \"dq\"\nEND_G\n", "G name=a b|plain|dq dq\n"},
        {"adjacent quotes give an empty value; tabs inside a bare value stay",
         "START_G\nn '' \"\" a\tb\nEND_G\n", "G n=||a\tb dq\n"},
        {"continuation lines", "START_G\nname one \\\ntwo three\nEND_G\n",
         "G name=one|two|three\n"},
        {"a lone continuation mark ends an empty value", "START_G\nname \\\n  two\nEND_G\n",
         "G name=|two\n"},
        {"a continuation line of the mark alone is one more empty value",
         "START_G\nn a \\\n\\\nb\nEND_G\n", "G n=a||b\n"},
        {"a continuation line that continues again", "START_G\nn 'a' \\\nb \\\nc\nEND_G\n",
         "G n=a|b|c\n"},
        {"a name without values is upper-cased; with values it keeps its case",
         "START_G\nflag\nMixed v\nEND_G\n", "G FLAG=\nG Mixed=v\n"},
        {"a name with a blank in quotes of either kind", "START_G\n'a b' 1\n\"c d\" 2\nEND_G\n",
         "G a b=1\nG c d=2\n"},
        {"blank lines inside a section are one directive with an empty name",
         "START_G\n\na 1\n\nEND_G\n", "G =\nG a=1\n"},
        {"a later line of the same directive replaces its values", "START_G\na 1\nA 2 3\nEND_G\n",
         "G a=2|3\n"},
        {"CR LF line ends", "START_G\r\na 'x y'\r\nEND_G\r\n", "G a=x y\n"},
        {"a comment line with blanks inside a section is a directive",
         "START_G\n{ note here }\nEND_G\n", "G {=note|here|}\n"},
        {"a tab separates the name when there is no blank", "START_G\nname\tvalue\nEND_G\n",
         "G name=value\n"},
    };
    for (const Case& c : cases) {
        Read r = ReadText(tmp, c.text);
        EXPECT_EQ(r.rc, 0) << c.what << ": " << r.msg;
        EXPECT_EQ(r.dump, c.dump) << c.what;
    }
}

TEST_F(SpiTree, GrammarErrorsNameTheLine) {
    std::string path = tmp / "proj/in.cpm";
    struct Case {
        const char* text;
        // A std::string, because the expected text holds the path of the temporary directory,
        // known only at run time.
        std::string msg;
        const char* kept; // what was read before the error stays in the model
    } cases[] = {
        {"START_G\na 1\nEND_G\n\nstray line\n",
         "SPI_ERROR: Line 5 does not fall in START_<program>..END_<program> section.\nIncorrect "
         "project file " +
             path + ".",
         "G a=1\n"},
        {"START_G\na 'open\nEND_G\n",
         "SPI_ERROR: Missing closing quote at line 2 in \"" + path + "\"", "G a=\n"},
        {"START_G\n'a b 1\nEND_G\n",
         "SPI_ERROR: Missing closing quote at line 2 in \"" + path + "\"", ""},
        {"START_G\na 1\nb 2\n", "SPI_ERROR: Failed to read line 4 in \"" + path + "\"",
         "G a=1\nG b=2\n"},
        // The value before a failed continuation is lost with its line.
        {"START_G\na 1 \\\n", "SPI_ERROR: Failed to read line 3 in \"" + path + "\"", "G a=\n"},
    };
    // The reader counts a line before it tries to read it. "START_G", "a 1" and "b 2" are three
    // lines, so the missing fourth is the one named in the message.
    for (const Case& c : cases) {
        Read r = ReadText(tmp, c.text);
        EXPECT_EQ(r.rc, -1) << c.text;
        EXPECT_EQ(r.msg, c.msg) << c.text;
        // A directive enters the model once its name is read, before its values. The open quote in
        // "a 'open" therefore leaves "G a=" behind, while the one in "'a b 1" spoils the name
        // itself and leaves nothing.
        EXPECT_EQ(r.dump, c.kept) << c.text;
    }
}

TEST_F(SpiTree, LinesAcrossReadBlocksReadWhole) {
    // Several hundred kilobytes with lines of every length modulo 61, so
    // that the file's read blocks end inside names, values, quotes, a
    // "\r\n" pair and continued lines; the last line has no line end.
    std::string text = "START_G\n", dump;
    // 61 and 4 have no common factor, so each padding length meets each of the four line forms,
    // and the pattern repeats only after 244 lines.
    for (int i = 0; i < 6000; ++i) {
        const std::string pad(static_cast<std::size_t>(i % 61), 'x');
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            // A bare value and a quoted one with a blank, ended by "\r\n". For i = 4 the line is
            // "d4 xxxxa 'q xxxx'" and the dump "G d4=xxxxa|q xxxx"; a "\r" left on the line would
            // break the match.
            text.append("d").append(n).append(" ").append(pad).append("a 'q ");
            text.append(pad).append("'\r\n");
            dump.append("G d").append(n).append("=").append(pad).append("a|q ");
            dump.append(pad).append("\n");
            break;
        case 1:
            // The name ends at the first blank after the indent, so the tab stays inside it; a tab
            // separates only when the line has no blank. The lone "\" then counts as an empty
            // value. For i = 1 this gives the name "d1", tab, "xb" and the values "", "cx" and
            // "d".
            text.append("  d").append(n).append("\t").append(pad).append("b \\\n   \"c");
            text.append(pad).append("\" d\n");
            dump.append("G d").append(n).append("\t").append(pad).append("b=|c");
            dump.append(pad).append("|d dq\n");
            break;
        case 2:
            text.append("d").append(n).append(" ").append(pad).append("e\n");
            dump.append("G d").append(n).append("=").append(pad).append("e\n");
            break;
        default:
            // With no values the name is stored in upper case, padding included: i = 3 turns
            // "d3xxx" into "D3XXX".
            text.append("d").append(n).append(pad).append("\n");
            dump.append("G D").append(n).append(pad.size(), 'X').append("=\n");
        }
    }
    text += "END_G";
    Read r = ReadText(tmp, text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.dump, dump);
}

// Everything one reader makes of a section: each directive's result code,
// name, values and quote flag, then the last message and line number.
template <class ReadOne> std::string Trace(const std::string& path, ReadOne readOne) {
    // Each trace opens the file anew, so both readers start at the section header with the line
    // count at zero.
    CSpiFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    CString program;
    BOOL control = FALSE;
    std::string out;
    // Clears what an earlier trace left. Otherwise an old message could stand in for one that this
    // reader failed to set, and the comparison would not notice.
    SpiSetLastMsg("");
    if (file.ReadProgramHeader(program, control) == 0) {
        // The section has at most two directive lines and its end marker, so eight rounds are
        // ample; the bound keeps a reader that never reports the end from looping for ever.
        for (int i = 0; i < 8; ++i) {
            std::string line;
            const int rc = readOne(file, line);
            // Recorded before the loop is left, so the closing 5 or -1 is compared as well.
            out += std::to_string(rc) + ":" + line + "\n";
            if (rc != 0)
                break;
        }
    }
    CString msg;
    CSpiProject::GetLastErrorMsg(msg);
    // The line number shows whether both readers consumed the same physical lines, continuations
    // included.
    return out + msg.str() + " @" + std::to_string(file.m_nLineNo);
}

// A value list as the traces show it: "[v]" each, " dq" when one was in
// double quotes.
std::string ValuesText(const CSpiValues& list, BOOL dq) {
    std::string v;
    for (auto it = list.begin(); it != list.end(); ++it)
        v.append("[").append(it.View()).append("]");
    return v + (dq ? " dq" : "");
}

// The trace of the general reader: each directive line, name and values.
std::string GeneralTrace(const std::string& path) {
    return Trace(path, [](CSpiFile& f, std::string& out) {
        CString name;
        const int rc = f.ReadDirectiveLine(name);
        if (rc != 0)
            return rc;
        CSpiValues list;
        BOOL dq = FALSE;
        const int vrc = f.ReadLineValues(list, dq);
        out = name.str() + "=" + ValuesText(list, dq);
        return vrc;
    });
}

TEST_F(SpiTree, PlainLinesReadAsTheGeneralReaderReadsThem) {
    // Lines made of the characters the grammar cares about, of lengths
    // around the points where the reader changes its way of scanning (16
    // bytes, 64, 128), each read by the loader's reader and by the general
    // one. They must agree on everything.
    const char kAlphabet[] = {'a',  'B',  ' ',  ' ', '\'', '"', '{',
                              '\t', '\\', '\r', 'x', 'a',  ' ', 'a'};
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const std::size_t kLengths[] = {1, 5, 15, 16, 17, 31, 40, 63, 64, 65, 100, 127, 128, 129, 200};
    int plain = 0; // lines the loader took in one pass
    // Lines whose last value is one byte at the end of the longest masked
    // line, or just before or after it.
    const std::string fixed[] = {
        "d " + std::string(70, 'a') + " " + std::string(53, 'a') + " x",
        "d " + std::string(70, 'a') + " " + std::string(52, 'a') + " x",
        "d " + std::string(70, 'a') + " " + std::string(54, 'a') + " x",
        "d " + std::string(70, 'a') + " '" + std::string(52, 'a') + "'",
    };
    for (int round = 0; round < 4000 + static_cast<int>(std::size(fixed)); ++round) {
        const std::size_t length = kLengths[round % std::size(kLengths)];
        std::string line;
        if (round >= 4000)
            line = fixed[round - 4000];
        else
            // Every other line without the characters that send a line to
            // the general reader anyway.
            for (std::size_t i = 0; i < length; ++i)
                line += kAlphabet[next() % (round % 2 ? sizeof kAlphabet : 7)];
        if (round < 4000 && round % 3 == 0 && line.size() > 2)
            line[line.size() / 2] = ' '; // most directive lines have a blank
        const std::string path =
            tmp.Write("plain.cpm", "START_P\n" + line + "\nnext 'v w'\nEND_P\n");
        const std::string general = GeneralTrace(path);
        const std::string loader = Trace(path, [&](CSpiFile& f, std::string& out) {
            std::string_view name, views[32];
            std::size_t count = 0;
            BOOL dq = FALSE;
            std::uint32_t hash = 0;
            int rc = f.ReadDirective(name, views, 32, count, dq, nullptr, hash);
            if (rc != 0 && rc != 3)
                return rc;
            plain += rc == 0 && f.m_nLineNo == 2; // the line under test
            EXPECT_EQ(hash, SpiNameHash(name)) << line;
            CSpiValues list;
            std::string n(name);
            if (rc == 3)
                rc = f.ReadLineValues(list, dq);
            else
                for (std::size_t i = 0; i < count; ++i)
                    list.push_back(views[i]);
            out = n + "=" + ValuesText(list, dq);
            return rc;
        });
        ASSERT_EQ(loader, general) << "line: " << line;
    }
    EXPECT_GT(plain, 500); // the comparison covers the one-pass reading
}

TEST_F(SpiTree, LinesOfManyValuesReadAsTheGeneralReaderReadsThem) {
    // Lines of more values than the loader splits at once, made of the
    // tokens the grammar knows (quotes of both kinds, a quote inside a
    // value, empty values, tabs, a continuation mark, a quote that does not
    // close), long enough that values cross the 64-byte words the loader
    // classifies. The loader's reading into one block must agree with the
    // general reader on every line.
    const char* const kTokens[] = {"w",  "word_12", "'a b'", "\"c d\"",
                                   "''", "'it\"s'", "x'y",   "'q'r",
                                   "\\", "a\\",     "\"\"",  "'long value here'"};
    const char* const kGaps[] = {" ", " ", " ", "  ", " \t", "\t"};
    std::uint32_t seed = 4242;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    int intoBlock = 0; // lines the loader took into a block
    for (int round = 0; round < 600; ++round) {
        // 0: the common tokens; 1: any token; 2: and any gap; 3: and a bad end.
        const int kind = round % 4;
        std::string line = "many";
        const int count = 33 + static_cast<int>(next() % 200);
        for (int i = 0; i < count; ++i) {
            line += kind < 2 ? " " : kGaps[next() % std::size(kGaps)];
            line += kTokens[next() % (kind == 0 ? 4 : std::size(kTokens))];
        }
        if (kind == 3)
            line += next() % 2 ? " 'open" : " \\";
        const std::string path =
            tmp.Write("many.cpm", "START_P\n" + line + "\nnext 'v w'\nEND_P\n");
        const std::string general = GeneralTrace(path);
        const bool wide = spi_detail::SetWideCompares(round % 8 < 4); // and 16 bytes at a time
        const std::string loader = Trace(path, [&](CSpiFile& f, std::string& out) {
            std::string_view name, views[32];
            std::size_t count = 0;
            BOOL dq = FALSE;
            std::uint32_t hash = 0;
            int rc = f.ReadDirective(name, views, 32, count, dq, nullptr, hash);
            if (rc != 0 && rc != 3)
                return rc;
            const std::string n(name);
            std::vector<char> block; // outlives the list that reads it
            CSpiValues list;
            if (rc == 0) {
                for (std::size_t i = 0; i < count; ++i)
                    list.push_back(views[i]);
            } else {
                block.resize(CSpiValues::kHeadBytes + f.PlainItemsBound());
                std::size_t bytes = 0;
                if (f.TakePlainValuesInto(block.data() + CSpiValues::kHeadBytes, count, bytes,
                                          dq)) {
                    ++intoBlock;
                    if (count)
                        list.AssignBlock(block.data(), count, bytes);
                    rc = 0;
                } else {
                    rc = f.ReadLineValues(list, dq);
                }
            }
            out = n + "=" + ValuesText(list, dq);
            return rc;
        });
        spi_detail::SetWideCompares(wide);
        ASSERT_EQ(loader, general) << "line: " << line;
    }
    EXPECT_GT(intoBlock, 200); // the comparison covers the reading into a block
}

TEST_F(SpiTree, ValuesOfEveryLengthKeepTheirBytes) {
    // A value block keeps short lengths in one byte and longer ones in
    // five: values around that limit, empty ones and a very long one, on a
    // line of a few values, on one of more than the loader splits at once,
    // and on a continued line, must all read back whole and in order.
    const std::size_t kSizes[] = {0, 1, 254, 255, 256, 70000, 3};
    std::vector<std::string> want;
    std::string few = "short", many = "many", continued = "cont";
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const std::string v(kSizes[i], static_cast<char>('a' + i));
        want.push_back(v);
        few += " '" + v + "'";
        continued += " '" + v + "' \\\n";
    }
    continued += " 'last'";
    std::string expectMany;
    for (int round = 0; round < 6; ++round)
        for (std::size_t i = 0; i < want.size(); ++i) {
            many += want[i].empty() ? " ''" : " " + want[i];
            expectMany += (expectMany.empty() && round == 0 && i == 0 ? "" : "|") + want[i];
        }
    std::string expectFew;
    for (std::size_t i = 0; i < want.size(); ++i)
        expectFew += (i ? "|" : "") + want[i];
    const Read r = ReadText(tmp, "START_P\n" + few + "\n" + many + "\n" + continued + "\nEND_P\n");
    ASSERT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(r.dump, "P short=" + expectFew + "\nP many=" + expectMany + "\nP cont=" + expectFew +
                          "|last\n");

    // The list itself: appending, the cursor, the last value taken off and
    // copies, across the same lengths.
    CSpiValues list;
    for (const std::string& v : want)
        list.push_back(std::string_view(v));
    ASSERT_EQ(list.size(), want.size());
    std::string_view got;
    for (const std::string& v : want) {
        ASSERT_TRUE(list.Next(got));
        EXPECT_EQ(got, v);
    }
    EXPECT_FALSE(list.Next(got));
    for (std::size_t n = want.size(); n > 0; --n) {
        CSpiValues copy = list;
        std::size_t i = 0;
        for (auto it = copy.begin(); it != copy.end(); ++it, ++i)
            EXPECT_EQ(it.View(), want[i]) << n << " " << i;
        EXPECT_EQ(i, n);
        EXPECT_EQ(list.View(n - 1), want[n - 1]);
        list.pop_back();
        list.push_back(std::string_view("x"));
        EXPECT_EQ(list.View(n - 1), "x");
        list.pop_back();
    }
    EXPECT_TRUE(list.empty());
}

TEST_F(SpiTree, WrittenFormsReadBackAsWritten) {
    CSpiProject project;
    project.AddProgram("Global");
    project.SelectOrAddDirective("plain");
    ASSERT_EQ(project.AddValue("v"), 0);
    ASSERT_EQ(project.AddValue(""), 0);
    project.SelectOrAddDirective("with blank");
    ASSERT_EQ(project.AddValue("a b"), 0);
    project.SelectOrAddDirective("quote");
    ASSERT_EQ(project.AddValue("it's"), 0);
    project.SelectOrAddDirective("NOVALUES");
    ASSERT_EQ(project.ClearValues(), 0);
    project.m_pCurDirective->SetHasControl(SPI_PROJECT);
    project.m_pCurDirective->MutableControls(SPI_PROJECT).m_list.emplace_back("lock");
    project.AddProgram("dq");
    project.SelectOrAddDirective("d");
    project.m_pCurDirective->m_bDoubleQuoted = TRUE;
    ASSERT_EQ(project.AddValue("x"), 0);
    ASSERT_EQ(project.AddValue("say \"hi\""), 0);

    CString out;
    project.m_programs->WriteLevel(out, SPI_PROJECT);
    EXPECT_EQ(out.str(), "START_Global\n"
                         "plain 'v' ''\n"
                         "'with blank' 'a b'\n"
                         "quote \"it's\"\n"
                         "NOVALUES\n"
                         "END_Global\n\n"
                         "START_dq\n"
                         "d \"x\" 'say \"hi\"'\n"
                         "END_dq\n\n"
                         "START_Global_CONTROL_SETTINGS\n"
                         "NOVALUES 'lock'\n"
                         "END_Global_CONTROL_SETTINGS\n\n");

    // Every value, quotes included, comes back as one value.
    Read r = ReadText(tmp, out.str());
    EXPECT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(r.dump,
              "GLOBAL plain=v|\nGLOBAL with blank=a b\nGLOBAL quote=it's dq\nGLOBAL NOVALUES=\n"
              "GLOBAL# NOVALUES=lock\nDQ d=x|say \"hi\" dq\n");
}

TEST_F(SpiTree, HeaderLines) {
    std::string path = tmp / "proj/h.cpm";
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    SpiWriteHeader(&file, "SPI", "{", "}");
    // Closed before the text is read back by path, so that the complete header is in the file.
    file.Close();
    std::string text = port::testing::ReadAll(path);
    std::regex expected(
        "\\{ Machine generated file created by SPI \\}\n"
        "\\{ Last modified was \\d\\d:\\d\\d:\\d\\d [A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} "
        "\\}\n"
        "\\{ NOTE: Do not modify the contents of this file. If this is regenerated by \\}\n"
        "\\{       SPI, your modifications will be overwritten. \\}\n\n\n");
    // regex_match must cover the whole text, so anything before or after the header fails too. The
    // time and date are matched by shape because they change with each run.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // The header is all comment: the file reads as an empty project.
    EXPECT_EQ(ReadText(tmp, text).rc, 0);
}

TEST(SpiMessages, FileErrorTexts) {
    struct Case {
        int cause;
        const char* text;
    } cases[] = {
        {0, "No error occurred."},
        {2, "The file could not be located."},
        {5, "The file could not be accessed."},
        {11, "SHARE.EXE was not loaded, or a shared region was locked."},
        {12, "There was an attempt to lock a region that was already locked."},
        {14, "The end of file was reached."},
        {SPI_CAUSE_NO_MEMORY, "Not enough memory."},
        {16, "Unknown error occurred."},
        {-1, "Unknown error occurred."},
    };
    for (const Case& c : cases) {
        CString text;
        SpiFileExceptionText(text, c.cause);
        EXPECT_EQ(text.str(), c.text) << c.cause;
    }
}

} // namespace
