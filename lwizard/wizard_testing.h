// Test helpers for the wizard: a headless user playing a script against the
// real sheet and pages, with the bundled installation tree.
#pragma once

#include "lwizard/commonbaseimpl.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/res/resources.h"
#include "port/os.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace lwz::testing {

// The run-time class names of the sheet's pages, in page order.
inline std::vector<std::string> PageClasses(CLwzNewProjSheet& sheet) {
    std::vector<std::string> names;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        names.push_back(sheet.GetPage(i)->GetRuntimeClass()->m_lpszClassName);
    return names;
}

// Installs a headless backend in record mode for each test; the installation
// tree is the bundled one of the build tree (with its help book).
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        LwzRegisterResources();
        LwzGetHelpState() = LwzHelpState();
        const char* build = std::getenv("LWZ_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "LWZ_BUILD_DIR is set by CTest";
        ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", build));
        m_previous = AfxSetBackend(&m_user);
    }
    void TearDown() override {
        AfxSetBackend(m_previous);
        EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
        EXPECT_EQ(m_user.PendingActions(), 0u) << "script lines left over";
    }

    void Script(const std::string& text) { ASSERT_TRUE(m_user.AddScript(text)); }
    // Runs fn when the user gets to this point of the script.
    void Then(std::function<void()> fn) { m_user.AddCall(std::move(fn)); }
    const std::vector<std::string>& Transcript() const { return m_user.Transcript(); }

    port::ui::HeadlessBackend m_user;
    port::ui::Backend* m_previous = nullptr;
};

} // namespace lwz::testing
