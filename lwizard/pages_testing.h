// Test fixture for the input pages: a headless user (WizardTest), a
// temporary tree with a working directory and a home directory, and the
// installation variables of the libraries page cleared.
#pragma once

#include "lwizard/resource.h"
#include "lwizard/spi/spistate.h"
#include "lwizard/wizard_testing.h"
#include "port/testing.h"

#include <filesystem>
#include <map>
#include <optional>

namespace lwz::testing {

class PagesTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        for (const char* name : {"HOME", "TVX_SITE", "ZTRX_LIB_INST_DIR", "VANTREX_INST_DIR"}) {
            std::string value;
            m_savedEnv[name] = port::GetEnv(name, &value) ? std::optional(value) : std::nullopt;
        }
        std::filesystem::create_directories(m_tmp / "work");
        std::filesystem::create_directories(m_tmp / "home");
        std::string cwd;
        ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
        m_savedCwd = cwd;
        ASSERT_FALSE(port::SetCurrentDirectory(m_tmp / "work"));
        ASSERT_FALSE(port::GetCurrentDirectory(&m_work));
        ASSERT_FALSE(port::SetEnv("HOME", (m_tmp / "home").c_str()));
        ASSERT_FALSE(port::SetEnv("TVX_SITE", nullptr));
        ASSERT_FALSE(port::SetEnv("ZTRX_LIB_INST_DIR", nullptr));
        SpiResetSetupCaches();
    }
    void TearDown() override {
        EXPECT_FALSE(port::SetCurrentDirectory(m_savedCwd));
        for (const auto& [name, value] : m_savedEnv)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
        SpiResetSetupCaches();
        WizardTest::TearDown();
    }

    // The working directory the wizard runs in.
    const std::string& Work() const { return m_work; }
    // The bundled installation tree of the build.
    static std::string BuildDir() { return std::getenv("LWZ_BUILD_DIR"); }

    // The text of control id on the active page of `sheet`.
    static std::string ShownText(CPropertySheet& sheet, int id) {
        CString text;
        if (CWnd* ctl = sheet.GetActivePage()->GetDlgItem(id))
            ctl->GetWindowText(text);
        return text.str();
    }
    // Plays `script`, then cancels the wizard.
    void Run(CPropertySheet& sheet, const std::string& script) {
        Script(script + "cancel\n");
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    }

    port::testing::TempDir m_tmp;

private:
    std::string m_savedCwd;
    std::string m_work;
    std::map<std::string, std::optional<std::string>> m_savedEnv;
};

} // namespace lwz::testing
