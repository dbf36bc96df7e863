/*
 * Checks CString through its public interface, mostly at the edges: out-of-range positions, empty
 * sets, and arguments that point into the string being changed. Several tests reuse one string, so
 * each expectation there depends on the calls before it and the order of lines matters. The
 * substring and trim tests run tables of cases instead, which makes adding a case a matter of one
 * row.
 */
#include "port/cstring.h"

#include "port/resources.h"

#include <gtest/gtest.h>

#include <string>

TEST(CString, FormatHasNoLengthLimit) {
    std::string big(100000, 'x');
    CString s;
    s.Format("[%s]%d", big.c_str(), 42);
    // The 4 counts the two brackets and the two digits of 42. The text is far longer than the
    // 256-byte stack buffer, so this takes the second formatting pass.
    EXPECT_EQ(s.GetLength(), 100000 + 4);
    EXPECT_EQ(s.Right(4), "x]42");

    // Formatting from the string's own text is safe.
    s = "abc";
    s.Format("%s-%s", s.GetString(), s.GetString());
    EXPECT_EQ(s, "abc-abc");
    // "abc-abc" has 7 characters; appending itself makes 14 before the long run follows.
    s.AppendFormat("%s%s", s.GetString(), big.c_str());
    EXPECT_EQ(s.Left(14), "abc-abcabc-abc");
    EXPECT_EQ(s.GetLength(), 14 + 100000);
}

TEST(CString, SubstringsClampOutOfRangeArguments) {
    const CString s("hello");
    // The results are computed while the table is built, and the loop below only compares them.
    struct {
        CString got;
        const char* want;
    } cases[] = {
        {s.Mid(1), "ello"},
        {s.Mid(-3), "hello"},
        {s.Mid(5), ""},
        {s.Mid(9), ""},
        {s.Mid(1, 3), "ell"},
        {s.Mid(3, 99), "lo"},
        {s.Mid(-2, 3), "hel"},
        {s.Mid(2, -1), ""},
        {s.Left(2), "he"},
        {s.Left(-1), ""},
        {s.Left(99), "hello"},
        {s.Right(2), "lo"},
        {s.Right(0), ""},
        {s.Right(99), "hello"},
        {s.SpanIncluding("leh"), "hell"},
        {s.SpanExcluding("lo"), "he"},
        {s.SpanExcluding(""), "hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    // Index 5 is one past the last character of "hello", the nearest position that must read as
    // zero.
    EXPECT_EQ(s.GetAt(5), '\0');
    EXPECT_EQ(s[-1], '\0');
    EXPECT_EQ(s[std::size_t(1)], 'e');
}

TEST(CString, Find) {
    // Positions: a 0, slash 1, b 2, backslash 3, c 4, slash 5, d 6.
    const CString s("a/b\\c/d");
    EXPECT_EQ(s.Find('/'), 1);
    EXPECT_EQ(s.Find('/', 2), 5);
    EXPECT_EQ(s.Find('/', 6), -1);
    EXPECT_EQ(s.Find('/', 99), -1);
    EXPECT_EQ(s.Find('a', -5), 0);
    EXPECT_EQ(s.Find("c/"), 4);
    EXPECT_EQ(s.Find("c/", 5), -1);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.ReverseFind('/'), 5);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    EXPECT_EQ(s.FindOneOf("\\/"), 1);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
}

TEST(CString, ReplaceRemoveInsertDelete) {
    CString s("aaa-aa");
    EXPECT_EQ(s.Replace("aa", "b"), 2);
    EXPECT_EQ(s, "ba-b");
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Replace('b', 'c'), 2);
    EXPECT_EQ(s, "ca-c");
    s = "a\\b\\c";
    s.Replace("\\", "\\\\"); // growing replacement does not rescan its output
    EXPECT_EQ(s, "a\\\\b\\\\c");
    // Each of the two backslashes was doubled above, hence 4 removals.
    EXPECT_EQ(s.Remove('\\'), 4);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.Insert(99, "!"), 4);
    // The clamps turn 99 into an append and -1 into an insert at the front.
    EXPECT_EQ(s.Insert(-1, '>'), 5);
    EXPECT_EQ(s, ">abc!");
    EXPECT_EQ(s.Delete(1, 2), 3);
    EXPECT_EQ(s, ">c!");
    EXPECT_EQ(s.Delete(2, 99), 2);
    // The start becomes 0 and the default count of 1 stays, so the first character goes.
    EXPECT_EQ(s.Delete(-1), 1);
    EXPECT_EQ(s, "c");
}

TEST(CString, TrimVariants) {
    struct {
        const char* in;
        // Taking the string by value gives each operation its own copy to change in place.
        CString (*op)(CString);
        const char* want;
    } cases[] = {
        {" \t a b \r\n", [](CString s) { return s.Trim(); }, "a b"},
        {" \t a ", [](CString s) { return s.TrimLeft(); }, "a "},
        {" a \n", [](CString s) { return s.TrimRight(); }, " a"},
        {"xxaxx", [](CString s) { return s.Trim('x'); }, "a"},
        {"'a'", [](CString s) { return s.TrimLeft('\''); }, "a'"},
        {"\"'a'\"", [](CString s) { return s.TrimRight("'\""); }, "\"'a"},
        {"--", [](CString s) { return s.Trim('-'); }, ""},
        {"   ", [](CString s) { return s.Trim(); }, ""},
        {" a ", [](CString s) { return s.Trim(""); }, " a "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.op(c.in), c.want) << '"' << c.in << '"';
}

TEST(CString, CompareAndCase) {
    EXPECT_EQ(CString("START_Global").CompareNoCase("start_GLOBAL"), 0);
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("abcd").CompareNoCase("ABC"), 0);
    // 'B' is 66 and 'a' is 97, so upper case sorts first here.
    EXPECT_LT(CString("B").Compare("a"), 0); // byte order, not case-folded
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("x" != CString("y"));
    EXPECT_TRUE(CString("a") < CString("b"));
    CString s("MiXeD 1");
    // Each of these calls changes s itself, so the next one starts from its result.
    EXPECT_EQ(s.MakeUpper(), "MIXED 1");
    EXPECT_EQ(s.MakeLower(), "mixed 1");
    EXPECT_EQ(s.MakeReverse(), "1 dexim");
    EXPECT_EQ(CString("a") + 'b' + "c" + CString("d"), "abcd");
}

TEST(CString, GetBufferAndReleaseBuffer) {
    CString s("abc");
    char* p = s.GetBuffer(10);
    EXPECT_STREQ(p, "abc");
    // The size 11 is the 10 characters requested plus the terminating zero, the most this buffer
    // may take.
    std::snprintf(p, 11, "%s", "0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "0123456789");

    p = s.GetBuffer(2); // smaller request keeps the text
    // The zero at index 3 ends the text for the ReleaseBuffer call without a count, leaving "012".
    p[3] = '\0';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "012");

    // Pads "012" with two zeros to length 5; the explicit count then keeps 2 characters without
    // looking for a zero.
    s.GetBufferSetLength(5);
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "01");
    s.ReleaseBuffer(99); // longer than the buffer: clamped
    EXPECT_EQ(s, "01");
}

TEST(CString, Tokenize) {
    CString s(" a,,b ,c");
    int pos = 0;
    std::vector<CString> got;
    // The loop tests pos, not the token: "c" is returned with pos at the length, 8, and only the
    // following call sets -1.
    for (CString t = s.Tokenize(", ", pos); pos != -1; t = s.Tokenize(", ", pos))
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<CString>{"a", "b", "c"}));
    pos = 99;
    EXPECT_TRUE(s.Tokenize(",", pos).IsEmpty());
    EXPECT_EQ(pos, -1);
}

TEST(CString, LoadStringUsesStringTable) {
    AfxRegisterString(64001, "from the table");
    CString s("old");
    EXPECT_TRUE(s.LoadString(64001));
    EXPECT_EQ(s, "from the table");
    // Needs 64002 to have no table entry; the failed load must leave the earlier text in place.
    EXPECT_FALSE(s.LoadString(64002));
    EXPECT_EQ(s, "from the table");
}
