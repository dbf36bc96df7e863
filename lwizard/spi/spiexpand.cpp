/*
 * Expands environment references in one left-to-right pass over the text, building the output in a
 * local string. Each name is looked up first as the installation root, then in the environment,
 * and its value joins the output without being scanned again, so a "$" inside a value stays
 * literal. The first error ends the pass. Result and error text live in separate strings of the
 * shared engine state, which the returned pointers refer to.
 */
#include "lwizard/spi/spiexpand.h"

#include "lwizard/spi/spistate.h"
#include "platform/tvxpaths.h"
#include "port/os.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plain ASCII ranges, independent of the locale. The terminating null fails the test, which is
// what stops the unbraced name loop at the end of the text. A digit may come first: "$5" refers to
// a variable named "5".
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of NAME, or false when it has none. An empty value is a value.
bool Resolve(const std::string& name, std::string& value) {
    CString root;
    if (const char* inst = SpiInstDirLookup(name.c_str(), root)) {
        value = inst;
        return true;
    }
    // An empty value is a value here: only an unset variable fails.
    return port::Env::Current()->GetEnv(name, &value);
}

void AppendValue(std::string& result, const std::string& value) {
    result += value;
    // Looks at the whole result, not just the value: for "a/${E}" with E empty, the slash from the
    // literal text goes and "a" is left.
    if (!result.empty() && (result.back() == '/' || result.back() == '\\'))
        result.pop_back();
}

int Fail(SpiState& st, std::string text, char** error) {
    st.expandError = std::move(text);
    if (error)
        *error = st.expandError.data();
    return 0;
}

} // namespace

const char* SpiInstDirLookup(const char* name, CString& buffer) {
    if (!name || std::strcmp(name, "TVX_INST_DIR") != 0)
        return nullptr;
    // The root comes back as a malloc'ed string owned here, so it is copied into the buffer before
    // being freed.
    char* root = tvxGetInstallRoot();
    buffer = root ? root : "";
    std::free(root);
    return buffer;
}

int SpiExpandEnv(const char* text, char** result, char** error) {
    if (!text || !result)
        return 0;
    SpiState& st = SpiGetState();
    std::string out;
    std::string name;
    std::string value;
    const char* p = text;
    while (*p) {
        char c = *p++;
        if (c != '$') {
            out += c;
            continue;
        }
        char d = *p;
        if (d == '{' || d == '(') {
            // The closer must match the opener, and since "$" is no name character, references
            // can't nest.
            const char close = d == '{' ? '}' : ')';
            ++p;
            name.clear();
            for (;;) {
                if (!*p) {
                    if (d == '{')
                        return Fail(st, "Closing '}' not found.", error);
                    return Fail(st, "", error);
                }
                if (*p == close)
                    break;
                if (!IsNameChar(*p))
                    return Fail(st,
                                std::string("Invalid character ") + *p +
                                    " found in environment variable name",
                                error);
                name += *p++;
            }
            ++p; // the closing character
            if (name.empty() || !Resolve(name, value))
                return Fail(st,
                            "Environment Variable " + name + (d == '{' ? " not set" : " not set."),
                            error);
            AppendValue(out, value);
        } else if (IsNameChar(d)) {
            name.clear();
            while (IsNameChar(*p))
                name += *p++;
            if (!Resolve(name, value))
                return Fail(st, "Environment variable " + name + " not set.", error);
            AppendValue(out, value);
            // The character that ended the name is copied as it is, so a
            // "$" right after a reference is an ordinary character.
            if (*p)
                out += *p++;
        } else {
            std::string msg = "Invalid character ";
            if (d)
                msg += std::string(1, d) + " found after '${'";
            return Fail(st, std::move(msg), error);
        }
    }
    // The pointer is taken after the move, because a short string's characters change address when
    // moved.
    st.expandResult = std::move(out);
    *result = st.expandResult.data();
    return 1;
}
