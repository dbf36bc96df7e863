// Test fixture for the DM layer: the stand-in library (built beside the
// tests, see dm/testing/gdmstandin.cpp) loaded through $LWZ_GDM_LIBRARY, its
// call log and the layer's printed texts, on top of the pages' fixture (a
// headless user that records message boxes, a temporary working directory
// and home).
#pragma once

#include "lwizard/dm/dmaccess.h"
#include "lwizard/dm/dmstate.h"
#include "lwizard/pages_testing.h"
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lwz::testing {

class DmTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        const char* build = std::getenv("LWZ_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "LWZ_BUILD_DIR is set by CTest";
        m_standIn = std::string(build) + "/tests/gdm_standin/libgdm.so";
        ASSERT_TRUE(std::filesystem::exists(m_standIn)) << m_standIn;
        for (const char* name : {"LWZ_GDM_LIBRARY", "GDM_STANDIN_LOG", "TEMP", "TMPDIR"})
            Save(name);
        Env("LWZ_GDM_LIBRARY", m_standIn);
        Env("GDM_STANDIN_LOG", m_tmp / "calls.log");
        DmResetState();
        Printed().clear();
    }
    void TearDown() override {
        DmFreeSpecList();
        DmResetState();
        for (const auto& [name, value] : m_savedEnv)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
        PagesTest::TearDown();
    }

    // Sets a variable for this test only (restored afterwards); null unsets.
    void Env(const std::string& name, const std::optional<std::string>& value) {
        Save(name);
        EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
    }

    // The message output the tests install: every text, in order.
    static std::vector<std::string>& Printed() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Capture(const char* text) { Printed().push_back(text); }

    // The stand-in's call log so far, one call a line; emptied.
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        std::istringstream in(port::testing::ReadAll(m_tmp / "calls.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::filesystem::remove(m_tmp / "calls.log");
        return lines;
    }

    // "rw" when the owner may write, "ro" when nobody may, else the bits.
    static std::string Perm(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return "missing";
        if (st.st_mode & S_IWUSR)
            return "rw";
        return (st.st_mode & 0222) == 0 ? "ro" : "other";
    }
    static void Chmod(const std::string& path, mode_t mode) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    static std::string Login() {
        std::string name;
        EXPECT_FALSE(port::GetUserName(&name));
        return name;
    }

    // The transcript line of an OK box.
    static std::string Box(const char* icon, const std::string& text) {
        return std::string("box ") + icon + " ok " + port::ui::QuoteText(text) + " -> ok";
    }

    std::string m_standIn;

private:
    void Save(const std::string& name) {
        if (m_savedEnv.contains(name))
            return;
        std::string value;
        const char* v = std::getenv(name.c_str());
        m_savedEnv[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_savedEnv;
};

} // namespace lwz::testing
