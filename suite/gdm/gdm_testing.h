// What libgdm's tests share: the messages its status handler receives, and
// the login name and home directory it sees. Header only, for tests.
#pragma once

#include "platform/gdm.h"
#include "port/os.h"

#include <string>
#include <system_error>
#include <vector>

namespace gdm::testing {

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

} // namespace gdm::testing
