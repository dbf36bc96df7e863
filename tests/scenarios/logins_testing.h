// What the tests that run the built lwizard under throw-away logins share:
// running a command with its standard output and standard error apart, and
// a fixture that skips without root (or without useradd, userdel, runuser),
// gives a temporary tree everyone may read, makes logins with useradd and
// removes them again with userdel.
#pragma once

#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace logins_testing {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1; // exit status; 128 + the signal for a killed child
    std::string out, err;
};

struct StartOptions {
    bool ownGroup = false;     // a process group of its own (to signal all of it)
    unsigned alarmSeconds = 0; // ends the child by SIGALRM after that long
};

// Starts a command (argv[0] a path), its output into outFile and
// outFile.err.
inline pid_t Start(const std::vector<std::string>& command, const fs::path& outFile,
                   StartOptions options = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (options.ownGroup)
            ::setpgid(0, 0);
        if (options.alarmSeconds != 0)
            ::alarm(options.alarmSeconds);
        int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open((outFile.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for what Start started and reads what it wrote.
inline Outcome Finish(pid_t pid, const fs::path& outFile) {
    Outcome r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = port::testing::ReadAll(outFile);
    r.err = port::testing::ReadAll(outFile.string() + ".err");
    return r;
}

// Runs a command and waits for it.
inline Outcome Spawn(const std::vector<std::string>& command, const fs::path& outFile) {
    return Finish(Start(command, outFile), outFile);
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The sanitizers' settings of a checked build, as NAME=VALUE for env(1).
inline std::vector<std::string> SanitizerSettings() {
    std::vector<std::string> settings;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            settings.push_back(std::string(name) + "=" + value);
    return settings;
}

class LoginsTest : public ::testing::Test {
protected:
    // Skips without root or one of the tools (useradd, userdel and runuser
    // always); finds the built binary; m_root is a temporary directory
    // everyone may read. Callers return when IsSkipped() or HasFailure().
    void SetUpLogins(std::initializer_list<const char*> moreTools = {}) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a second login with useradd";
        const char* build = std::getenv("LWZ_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "LWZ_BUILD_DIR is set by CTest";
        m_build = build;
        m_binary = (m_build / "bin/lwizard").string();
        ASSERT_EQ(::access(m_binary.c_str(), X_OK), 0) << m_binary;
        std::vector<const char*> tools = {"/usr/sbin/useradd", "/usr/sbin/userdel",
                                          "/usr/sbin/runuser"};
        tools.insert(tools.end(), moreTools.begin(), moreTools.end());
        for (const char* tool : tools)
            if (::access(tool, X_OK) != 0)
                GTEST_SKIP() << "no " << tool;
        m_root = m_tmp.path();
        ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
        fs::create_directories(m_root / "out");
    }

    // A login with that home (not made here), removed again by TearDown.
    void MakeLogin(const std::string& name, const fs::path& home) {
        Outcome add = Spawn({"/usr/sbin/useradd", "--no-create-home", "--home-dir", home.string(),
                             "--shell", "/bin/sh", name},
                            m_root / "out/useradd");
        ASSERT_EQ(add.status, 0) << add.out << add.err;
        m_made.push_back(name);
    }

    void TearDown() override {
        for (const std::string& who : m_made)
            (void)Spawn({"/usr/sbin/userdel", who}, m_root / "out/userdel");
    }

    void Chown(const std::string& login, const fs::path& path, bool recursive) {
        std::vector<std::string> command = {"/bin/chown", login, path.string()};
        if (recursive)
            command.insert(command.begin() + 1, "-R");
        ASSERT_EQ(Spawn(command, m_root / "out/chown").status, 0) << path;
    }

    // A file below m_root.
    void Write(const std::string& rel, const std::string& text) {
        fs::create_directories((m_root / rel).parent_path());
        std::FILE* f = std::fopen((m_root / rel).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    // A Subversion vault at m_root/vault that every login writes (locks
    // included); m_vault is its URL.
    void MakeSharedVault() {
        fs::path vault = m_root / "vault";
        ASSERT_EQ(
            Spawn({"/usr/bin/svnadmin", "create", vault.string()}, m_root / "out/svnadmin").status,
            0);
        ASSERT_EQ(Spawn({"/bin/chmod", "-R", "a+rwX", vault.string()}, m_root / "out/chmod").status,
                  0);
        m_vault = "file://" + vault.string();
    }

    port::testing::TempDir m_tmp;
    fs::path m_root, m_build;
    std::string m_binary, m_vault;
    std::vector<std::string> m_made; // the logins MakeLogin made
};

} // namespace logins_testing
