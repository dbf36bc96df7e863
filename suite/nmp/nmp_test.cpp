/*
 * Checks that names converted between name spaces come out in the expected spelling or are
 * refused, both through pairs of converter functions given to nmpMapper and through space names
 * given to nmpMapName. Two local helpers turn a refusal into the text "(null)", so that one table
 * can list successes and failures together. The fixture holds one ring, which the mapper fills
 * through its address and which is freed after each test; pointers into it must not outlive the
 * test. Results made without the ring come from malloc and are freed by the test itself.
 */
#include "platform/nmp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compared as text through std::string, not as a pointer, so a real name with this spelling would
// count as a failure.
const char* kNull = "(null)";

// Maps through the ring, as the wizard does.
std::string map(nmpConverter from, nmpConverter to, const char* name, nmpRing* ring) {
    // The result is copied at once, so callers can map more names than the ring has places for.
    char* r = nmpMapper(from, to, name, nmpAllocRing, ring);
    return r ? std::string(r) : std::string(kNull);
}

std::string mapName(const char* from, const char* to, const char* name) {
    // The call is given size 0 although the array has NMP_MAPNAME_BUFSIZE bytes. Names of 255
    // characters are expected back whole this way, so 0 cannot mean "no room". Keep the array at
    // this constant, because the callee is told no other limit.
    char out[NMP_MAPNAME_BUFSIZE];
    int rc = nmpMapName(from, to, name, 0, out);
    if (rc != 0) {
        EXPECT_STREQ(out, "") << "a failed mapping leaves an empty buffer";
        return kNull;
    }
    return out;
}

class NmpTest : public ::testing::Test {
protected:
    // Also runs when an ASSERT ends a test early, and gets a ring that is still null when the test
    // never mapped through it.
    void TearDown() override { nmpFreeRing(&ring_); }
    nmpRing ring_ = nullptr;
};

TEST_F(NmpTest, ConversionsTheWizardUses) {
    // The name is read by "from" and the outcome spelled by "to"; kNull is expected when the pair
    // cannot carry the name.
    struct Case {
        nmpConverter from, to;
        const char* name;
        const char* expected;
    };
    // Near misses sit side by side to pin the rules. "con" and "LPT1.lib" are refused as NT
    // directory names, but "console" passes, so a device name counts only as the whole part before
    // the dot. In Verilog, "std-cells" becomes a backslash, the name and a final blank, and that
    // blank is part of the expected text. "module" is escaped as a keyword while "Module" is not,
    // since case matters there.
    const std::vector<Case> cases = {
        // Project, design and view names to NT library directory names.
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "my_proj", "my_proj"},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "Proj1", "Proj1"},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "board.v2", "board.v2"},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, ".cpm", ".cpm"},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "a/b", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "a\\b", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "a:b", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "what?", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "con", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "LPT1.lib", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "console", "console"},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "trailing.", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, " lead", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "tab\there", kNull},
        {nmpVantrexToIdent, nmpIdentToLibraryNT, "..", kNull},
        // Library directories the user adds, shown in the Vantrex name space.
        {nmpLibraryNTToIdent, nmpIdentToVantrex, "mylib", "mylib"},
        {nmpLibraryNTToIdent, nmpIdentToVantrex, "my lib", "my lib"},
        {nmpLibraryNTToIdent, nmpIdentToVantrex, "a|b", kNull},
        {nmpLibraryNTToIdent, nmpIdentToVantrex, "", kNull},
        // Names on the expand generator's command line.
        {nmpLibraryUnixToIdent, nmpIdentToVerilog, "board_lib", "board_lib"},
        {nmpLibraryUnixToIdent, nmpIdentToVerilog, "std-cells", "\\std-cells "},
        {nmpLibraryUnixToIdent, nmpIdentToVerilog, "7400", "\\7400 "},
        {nmpLibraryUnixToIdent, nmpIdentToVerilog, "a:b", "\\a:b "},
        {nmpLibraryUnixToIdent, nmpIdentToVerilog, "sub/dir", kNull},
        {nmpVantrexToIdent, nmpIdentToVerilog, "dummy_root_design", "dummy_root_design"},
        {nmpVantrexToIdent, nmpIdentToVerilog, "cfg$1", "cfg$1"},
        {nmpVantrexToIdent, nmpIdentToVerilog, "$cfg", "\\$cfg "},
        {nmpVantrexToIdent, nmpIdentToVerilog, "module", "\\module "},
        {nmpVantrexToIdent, nmpIdentToVerilog, "Module", "Module"},
        {nmpVantrexToIdent, nmpIdentToVerilog, "two words", kNull},
        {nmpVantrexToIdent, nmpIdentToVerilog, "caf\xc3\xa9", kNull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map(c.from, c.to, c.name, &ring_), c.expected) << '"' << c.name << '"';
}

// A name both name spaces hold goes there and back unchanged.
TEST_F(NmpTest, RoundTrips) {
    // Each space is also paired with itself, which gives 6 x 6 x 10 = 360 combinations.
    const char* spaces[] = {"Vantrex", "LibraryNT", "LibraryUnix", "Filesys", "Verilog", "Ident"};
    const char* names[] = {"my_proj", "Proj1", "std-cells", "a b",         "7400",
                           "module",  "x.y",   "a:b",       "caf\xc3\xa9", "$x"};
    int trips = 0;
    for (const char* from : spaces)
        for (const char* to : spaces)
            for (const char* name : names) {
                std::string there = mapName(from, to, name);
                // One of the two spaces cannot hold this name, so there is nothing to bring back.
                if (there == kNull)
                    continue;
                // Both spellings must stand for the same Ident name. For "std-cells" from
                // LibraryUnix to Verilog, the escaped form has to lose its backslash and blank
                // again, or this and the way back would differ.
                std::string ident = mapName(from, "Ident", name);
                EXPECT_EQ(mapName(to, "Ident", there.c_str()), ident)
                    << name << ": " << from << " -> " << to << " gave " << there;
                EXPECT_EQ(mapName(to, from, there.c_str()), name)
                    << name << ": " << from << " -> " << to << " and back";
                ++trips;
            }
    // Refused combinations are skipped silently, so without this count the test would pass even if
    // every mapping failed.
    EXPECT_GT(trips, 100);
    // The Verilog spelling is read back with or without its final blank.
    EXPECT_EQ(mapName("Verilog", "Vantrex", "\\std-cells"), "std-cells");
    // Unescaped, a Verilog name may not start with a digit or be a keyword; a backslash followed
    // only by the blank holds no name.
    EXPECT_EQ(mapName("Verilog", "Vantrex", "1abc"), kNull);
    EXPECT_EQ(mapName("Verilog", "Vantrex", "module"), kNull);
    EXPECT_EQ(mapName("Verilog", "Vantrex", "\\ "), kNull);
}

TEST_F(NmpTest, MapNameArgumentsAndBufferSize) {
    char out[8] = "junk";
    EXPECT_EQ(nmpMapName("Vantrex", "Filesys", "lib1", sizeof out, out), 0);
    EXPECT_STREQ(out, "lib1");
    EXPECT_EQ(nmpMapName("vantrex", "FILESYS", "lib1", sizeof out, out), 0)
        << "space names ignore case";
    // Eight characters need nine bytes with the terminator, one more than the buffer has. The
    // earlier "lib1" must be cleared too, so that a caller who ignores the code does not use an
    // old name.
    EXPECT_EQ(nmpMapName("Vantrex", "Filesys", "toolong1", sizeof out, out), -1);
    EXPECT_STREQ(out, "");
    // An unknown space, a null name and a forbidden character all give the same -1, so the code
    // alone does not tell the cause.
    EXPECT_EQ(nmpMapName("Vantrex", "Klingon", "lib1", sizeof out, out), -1);
    EXPECT_EQ(nmpMapName("Vantrex", "Filesys", nullptr, sizeof out, out), -1);
    EXPECT_EQ(nmpMapName("Vantrex", "Filesys", "a/b", sizeof out, out), -1);
    EXPECT_EQ(mapName("Vantrex", "Filesys", std::string(255, 'a').c_str()), std::string(255, 'a'));
    EXPECT_EQ(mapName("Vantrex", "Filesys", std::string(256, 'a').c_str()), kNull);
}

TEST_F(NmpTest, DirectCallsAllocateWithMalloc) {
    char* ident = nmpVantrexToIdent("lib1", 0, 0);
    ASSERT_NE(ident, nullptr);
    EXPECT_STREQ(ident, "lib1");
    free(ident);
    EXPECT_EQ(nmpVantrexToIdent("", 0, 0), nullptr);
    EXPECT_EQ(nmpVantrexToIdent(nullptr, 0, 0), nullptr);
    // A missing converter yields null even though the ring and the other converter are usable.
    EXPECT_EQ(nmpMapper(nullptr, nmpIdentToVerilog, "x", nmpAllocRing, &ring_), nullptr);
    // Without an allocator the result is not part of ring_, so TearDown would not release it.
    char* m = nmpMapper(nmpVantrexToIdent, nmpIdentToVerilog, "x", nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    free(m);
}

// Results stay valid for a full turn of the ring, may be rewritten in place,
// and buffers grow for long names.
TEST_F(NmpTest, RingKeepsResultsForOneTurn) {
    // Raw pointers are kept and read only after the loop: had any of the NMP_RING_SIZE calls
    // reused an earlier buffer, an older name would show the newer text.
    std::vector<char*> results;
    for (int i = 0; i < NMP_RING_SIZE; ++i) {
        std::string name = "cell" + std::to_string(i);
        results.push_back(
            nmpMapper(nmpVantrexToIdent, nmpIdentToLibraryNT, name.c_str(), nmpAllocRing, &ring_));
        ASSERT_NE(results.back(), nullptr);
    }
    for (int i = 0; i < NMP_RING_SIZE; ++i)
        EXPECT_EQ(std::string(results[i]), "cell" + std::to_string(i));

    // This call goes past the full turn, so the pointers in results must not be read from here on.
    char* upper = nmpMapper(nmpVantrexToIdent, nmpIdentToLibraryNT, "MyProj", nmpAllocRing, &ring_);
    ASSERT_NE(upper, nullptr);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char* p = upper; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    EXPECT_STREQ(upper, "myproj");

    // 1000 characters come back whole and 1024 are refused, so buffers grow only up to a limit
    // between the two.
    std::string longName(1000, 'q');
    char* big =
        nmpMapper(nmpVantrexToIdent, nmpIdentToVantrex, longName.c_str(), nmpAllocRing, &ring_);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::string(big), longName);
    EXPECT_EQ(nmpMapper(nmpVantrexToIdent, nmpIdentToVantrex, std::string(1024, 'q').c_str(),
                        nmpAllocRing, &ring_),
              nullptr);
}

} // namespace
