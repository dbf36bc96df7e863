// Environment references in directive values.
#include "lwizard/spi/spi_testing.h"

namespace {

using spitest::SpiTree;

// "=" + expansion, or "!" + error text.
std::string Expand(const char* text) {
    // Passing both pointers lets one string show the outcome and its text, so an empty expansion
    // ("=") differs from an empty error ("!").
    char* result = nullptr;
    char* error = nullptr;
    if (SpiExpandEnv(text, &result, &error))
        return std::string("=") + result;
    return std::string("!") + error;
}

TEST_F(SpiTree, ExpansionForms) {
    m_env.Set("HOME", "/home/u/");
    m_env.Set("ROOT", "/r");
    // Null leaves NOPE unset, in contrast to E below, which is set but empty and expands without
    // error.
    m_env.Set("NOPE", nullptr);
    m_env.Set("E", "");
    // A decoy: the exact-case name must give the installation root even when the environment
    // defines it, while the lower-case one is an ordinary variable.
    m_env.Set("TVX_INST_DIR", "/elsewhere");
    m_env.Set("tvx_inst_dir", "/lower");
    const std::string root = "=" + tmp / "inst";
    struct Case {
        const char* text;
        std::string want;
    } cases[] = {
        {"$HOME/x", "=/home/u/x"},
        {"${HOME}/x", "=/home/u/x"},
        {"$(HOME)x", "=/home/ux"},
        {"$HOME.x", "=/home/u.x"},
        {"$ROOT$HOME", "=/r$HOME"},
        {"a/${NOPE}", "!Environment Variable NOPE not set"},
        {"a/$(NOPE)", "!Environment Variable NOPE not set."},
        {"a/$NOPE", "!Environment variable NOPE not set."},
        {"${}", "!Environment Variable  not set"},
        {"a${x-y}", "!Invalid character - found in environment variable name"},
        {"a$(x y)", "!Invalid character   found in environment variable name"},
        {"a${b", "!Closing '}' not found."},
        {"a$(b", "!"},
        {"cost 5$", "!Invalid character "},
        {"a$-b", "!Invalid character - found after '${'"},
        {"plain text", "=plain text"},
        {"", "="},
        {"a/${E}", "=a"},
        {"${TVX_INST_DIR}/lib", root + "/lib"},
        {"$TVX_INST_DIR", root},
        {"${tvx_inst_dir}", "=/lower"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text), c.want) << c.text;

    // Null arguments must return 0 even when there is no error pointer to report through.
    char* result = nullptr;
    EXPECT_EQ(SpiExpandEnv(nullptr, &result, nullptr), 0);
    EXPECT_EQ(SpiExpandEnv("x", nullptr, nullptr), 0);
}

TEST_F(SpiTree, DeliveredValuesAreExpandedOrLeftAsStored) {
    m_env.Set("ROOT", "/r");
    m_env.Set("NOPE", nullptr);
    std::string path = Project("START_GLOBAL\nd '$ROOT/a' '${NOPE}/b'\nempty\nEND_GLOBAL\n");
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(path.c_str()), 0) << LastMsg();
    // Each value is expanded on its own: the one naming the unset variable is delivered with its
    // reference intact, and its neighbour still expands.
    EXPECT_EQ(Values(p, "GLOBAL", "d"), "/r/a|${NOPE}/b");
    // No value: the caller's text comes back, passed through the expansion.
    CString v = "$ROOT/default";
    // The directive exists but holds no value, which gives 2 here, and the default in the caller's
    // string is expanded in place.
    EXPECT_EQ(p.GetDirectiveValue("empty", v), 2);
    EXPECT_EQ(v.str(), "/r/default");
    // Stored as read: the project file keeps the references.
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    // Delivering the values above must not have changed what is stored, so "$ROOT" is written back
    // rather than "/r".
    EXPECT_EQ(Body(path), "START_GLOBAL\nd '$ROOT/a' '${NOPE}/b'\nEMPTY\nEND_GLOBAL\n\n");
}

} // namespace
