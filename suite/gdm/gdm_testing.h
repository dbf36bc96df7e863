// What libgdm's tests share: the messages its status handler receives, and
// the login name and home directory it sees. Header only, for tests.
#pragma once

#include "platform/gdm.h"
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace gdm::testing {

// Writes a file, its directories made as needed; a read-only working file
// is rewritten on purpose.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::chmod(path.c_str(), 0644);
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Writable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// The exit status of a tool run to its end, -1 when it could not run.
inline int RunTool(const std::vector<std::string>& argv) {
    int code = -1;
    if (port::RunProcess(argv, {}, &code))
        return -1;
    return code;
}

struct Message {
    unsigned severity;
    std::string source, text;
};

// The messages since the test last cleared them.
inline std::vector<Message>& Messages() {
    static std::vector<Message> messages;
    return messages;
}

// A status handler (gdmSetStatusHandler) that keeps every message.
inline void Collect(unsigned severity, int, gdmSpec, const char* source, const char* text) {
    Messages().push_back({severity, source ? source : "", text ? text : ""});
}

// Every message, one a line, with its severity: for failure output.
inline std::string AllMessages() {
    std::string out;
    for (const Message& m : Messages())
        out += std::to_string(m.severity) + " " + m.text + "\n";
    return out;
}

// Whether a message of this severity holds `part`.
inline bool HasMessage(unsigned severity, const std::string& part) {
    for (const Message& m : Messages())
        if (m.severity == severity && m.text.find(part) != std::string::npos)
            return true;
    return false;
}

// Who is running: the login name and home directory libgdm sees.
class UserEnv : public port::EnvWrapper {
public:
    UserEnv() : EnvWrapper(port::Env::Default()) {}
    std::error_code GetUserName(std::string* name) override {
        *name = user;
        return {};
    }
    std::error_code GetHomeDirectory(std::string* dir) override {
        *dir = home;
        return {};
    }
    std::string user, home;
};

// An item list of file items.
inline gdmSpec Files(const std::vector<std::string>& files) {
    gdmSpec list = nullptr;
    for (const std::string& f : files)
        list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, f.c_str(), 0));
    return list;
}

// op on an item list of files, which is freed after.
template <typename Op> int OnFiles(const std::vector<std::string>& files, Op op) {
    gdmSpec list = Files(files);
    int rc = op(list);
    gdmFreeSpec(list);
    return rc;
}
inline int Co(const std::vector<std::string>& files) {
    return OnFiles(files, [](gdmSpec list) { return gdmCo(list, 0, 1, 0); });
}
inline int Update(const std::vector<std::string>& files) {
    return OnFiles(files, [](gdmSpec list) { return gdmUpdate(list, 0, 0, 1, 0); });
}
inline int Cancel(const std::vector<std::string>& files) {
    return OnFiles(files, [](gdmSpec list) { return gdmCancel(list, 1, 0); });
}

// A reference area with one library (`ref` below a temporary root, whose
// tvx.lib starts the context), libgdm's vaults below the root, messages
// collected, the root the current directory, and the login "alice".
class AreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_tmp.path();
        ASSERT_FALSE(port::GetCurrentDirectory(&m_savedCwd));
        As("alice");
        m_scoped = std::make_unique<port::ScopedEnv>(&m_env);
        ASSERT_FALSE(port::SetEnv("XDG_DATA_HOME", (m_root + "/data").c_str()));
        ASSERT_FALSE(port::SetEnv("GDM_VAULT_URL", nullptr));
        ASSERT_FALSE(port::SetEnv("GDM_VAULT_TIMEOUT", nullptr));
        gdmSetStatusHandler(Collect, 0);
        Messages().clear();
        m_area = m_root + "/ref";
        std::filesystem::create_directories(m_area);
        std::ofstream(m_area + "/tvx.lib", std::ios::binary) << "DEFINE lib1 lib1\n";
        ASSERT_EQ(gdmSetTvxlibFile((m_area + "/tvx.lib").c_str()), 1);
        ASSERT_FALSE(port::SetCurrentDirectory(m_root));
    }
    void TearDown() override {
        EXPECT_FALSE(port::SetCurrentDirectory(m_savedCwd));
        gdmSetTvxlibFile(nullptr);
        m_scoped.reset();
        EXPECT_FALSE(port::SetEnv("XDG_DATA_HOME", nullptr));
        EXPECT_FALSE(port::SetEnv("GDM_VAULT_URL", nullptr));
        EXPECT_FALSE(port::SetEnv("GDM_VAULT_TIMEOUT", nullptr));
    }

    // From now on libgdm runs as `user`, with a home of its own.
    void As(const std::string& user) {
        m_env.user = user;
        m_env.home = m_root + "/home/" + user;
        std::filesystem::create_directories(m_env.home);
    }

    // A work area directory, made the current directory.
    std::string Enter(const std::string& name) {
        std::string dir = m_root + "/" + name;
        std::filesystem::create_directories(dir);
        EXPECT_FALSE(port::SetCurrentDirectory(dir));
        return dir;
    }

    port::testing::TempDir m_tmp;
    std::string m_root, m_area, m_savedCwd;
    UserEnv m_env;
    std::unique_ptr<port::ScopedEnv> m_scoped;
};

} // namespace gdm::testing
