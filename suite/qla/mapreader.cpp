/*
 * Reads library mapping files into a LibTable, one statement to a line, and passes problems to a
 * callback that decides whether to go on. Text goes from slurp to readContent, which cuts it into
 * lines, then through splitWords to statement, which hands the work to define, undefine or
 * include. An include comes back to readContent one level deeper, and all levels share table_,
 * stack_ and done_. Inside the files, a nonzero value from report ends the line loop at every
 * level and becomes the result of the read.
 */
#include "suite/qla/mapreader.h"

#include "port/os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <set>

namespace qla {

namespace {

// The top file is at depth 1, so at most 64 files are open at once; an include inside the 64th is
// reported instead of read.
constexpr int kMaxDepth = 64;

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 0x7f can
    // be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string normalize(const std::string& path) {
    std::string out = port::path::LexicallyNormal(path);
    return out.empty() ? std::string(".") : out;
}

// Falls back to "/" so that absoluteFrom still has an absolute base.
std::string currentDir() {
    std::string cwd;
    if (port::GetCurrentDirectory(&cwd))
        return "/";
    return cwd;
}

// `path` as written (either separator) made absolute against `base`, a
// directory the system named (the current one, or that of a file found
// so), whose names keep any "\" they hold.
std::string absoluteFrom(const std::string& base, const std::string& path) {
    // A leading separator of either kind makes the path absolute, and base is ignored. Otherwise
    // "..\libs" against "/p/maps" gives "/p/libs".
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return normalize(path);
    const std::string out =
        port::path::LexicallyNormal(port::AsIs(base + "/" + port::path::ConvertToSlash(path)));
    return out.empty() ? std::string(".") : out;
}

// "/a/b.map" gives "/a", and "/b.map" gives "/" rather than an empty string, which would not serve
// as a base.
std::string directoryOf(const std::string& absPath) {
    size_t slash = absPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return absPath.substr(0, slash);
}

// Reads a whole file. Returns 0 or an errno value. Only a regular file (or
// a link to one) is read, so that a FIFO or a device cannot hang the
// reading.
int slurp(const std::string& path, std::string& content) {
    // Callers choose their report by the errno value: readTop picks out EIO, and a soft include
    // picks out ENOENT and ENOTDIR.
    return port::ReadWholeFile(port::AsIs(path), &content).value();
}

// Expands $VAR, ${VAR} and a leading ~. Returns 0, QLA_W_UNSETVAR or
// QLA_W_BADREF with the offending name or reference in `item`.
int expand(const std::string& in, std::string& out, std::string& item) {
    out.clear();
    size_t i = 0;
    // Only a "~" that stands alone or before a separator is the home directory; "~x/lib" keeps its
    // "~" as plain text.
    if (!in.empty() && in[0] == '~' && (in.size() == 1 || in[1] == '/' || in[1] == '\\')) {
        std::string home;
        if (port::Env::Current()->GetHomeDirectory(&home) || home.empty()) {
            item = "HOME";
            return QLA_W_UNSETVAR;
        }
        out = home;
        i = 1;
    }
    while (i < in.size()) {
        char c = in[i];
        if (c != '$') {
            out += c;
            ++i;
            continue;
        }
        // Braces end a name early: with LIB set to /l, "${LIB}x" gives "/lx", while "$LIBx" looks
        // up LIBx. The inserted value is not scanned again, so a "$" inside it stays as it is and
        // expansion cannot loop.
        std::string name;
        size_t end;
        if (i + 1 < in.size() && in[i + 1] == '{') {
            size_t close = in.find('}', i + 2);
            if (close == std::string::npos) {
                item = in.substr(i);
                return QLA_W_BADREF;
            }
            name = in.substr(i + 2, close - i - 2);
            bool ok = !name.empty();
            for (char ch : name)
                ok = ok && isNameChar(ch);
            if (!ok) {
                item = in.substr(i, close - i + 1);
                return QLA_W_BADREF;
            }
            end = close + 1;
        } else {
            end = i + 1;
            while (end < in.size() && isNameChar(in[end]))
                ++end;
            if (end == i + 1) { // a lone '$' stands for itself
                out += c;
                ++i;
                continue;
            }
            name = in.substr(i + 1, end - i - 1);
        }
        std::string value;
        if (!port::GetEnv(name, &value)) { // unset or empty
            item = name;
            return QLA_W_UNSETVAR;
        }
        out += value;
        i = end;
    }
    return QLA_OK;
}

struct Line {
    std::vector<std::string> words;
    bool badQuote = false;
};

// Quotes only count at the start of a word and have no escapes: "my lib" in quotes is one word,
// and "" is an empty word that still counts as an argument. On an unclosed quote the words found
// so far are returned with badQuote set, so callers must test that flag first.
Line splitWords(const std::string& text) {
    Line line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size())
            break;
        // Tested only where a word begins, so "/a#b" and "/a--b" stay whole, and a quoted "#x" is
        // a word.
        if (text[i] == '#' || text.compare(i, 2, "--") == 0)
            break;
        if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                line.badQuote = true;
                return line;
            }
            line.words.push_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        line.words.push_back(text.substr(i, end - i));
        i = end;
    }
    return line;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// State of one reading. Every file reached through includes goes through the same object, which is
// how cycles and repeats are noticed across levels.
class Reader {
public:
    Reader(qlaMessageCallback callback, LibTable& table) : callback_(callback), table_(table) {}

    int readTop(const std::string& path) {
        std::string abs = absoluteFrom(currentDir(), path);
        std::string content;
        if (int err = slurp(abs, content); err != 0) {
            // The callback is told, but its answer is not used: without the top file the read
            // fails whatever it returns.
            report(err == EIO ? QLA_E_READ : QLA_E_OPEN, path, path, 0);
            return err == EIO ? QLA_E_READ : QLA_E_OPEN;
        }
        return readContent(path, abs, content, 1);
    }

private:
    // 0 to go on, otherwise the value that stops the reading.
    int report(int code, const std::string& item, const std::string& file, int line) {
        // With a callback, its answer alone decides, even for errors. Without one, codes that
        // qlaIsTolerable accepts are passed over and the others stop the read with the code
        // itself.
        if (callback_)
            return callback_(code, item.c_str(), file.c_str(), line);
        return qlaIsTolerable(code) ? 0 : code;
    }

    int readContent(const std::string& shownName, const std::string& abs,
                    const std::string& content, int depth) {
        // Checked before the file is entered in stack_ and done_, so including such a file again
        // reports QLA_E_BINARY again, not a repeat.
        if (content.find('\0') != std::string::npos)
            return report(QLA_E_BINARY, shownName, shownName, 0);
        // Files are told apart by their normalised absolute paths; a loop
        // through symbolic links still ends at the depth limit.
        const std::string& key = abs;
        stack_.push_back(key);
        // Entered before the lines are read, so an open file is in both lists; it leaves stack_ at
        // the end but stays in done_.
        done_.insert(key);
        // Relative paths in a file are taken from that file's own directory, not from the current
        // one or the including file's.
        const std::string baseDir = directoryOf(abs);
        int lineNo = 0;
        size_t pos = 0;
        int rc = QLA_OK;
        // A last line without a newline is still read, and a final newline adds no empty line. For
        // "a\r\nb" the texts are "a" and "b", numbered 1 and 2. Leaving through the condition, not
        // by a return, makes sure stack_ is popped after a stop as well.
        while (rc == QLA_OK && pos < content.size()) {
            size_t nl = content.find('\n', pos);
            if (nl == std::string::npos)
                nl = content.size();
            std::string text = content.substr(pos, nl - pos);
            pos = nl + 1;
            ++lineNo;
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            rc = statement(text, shownName, baseDir, lineNo, depth);
        }
        stack_.pop_back();
        return rc;
    }

    int statement(const std::string& text, const std::string& file, const std::string& baseDir,
                  int line, int depth) {
        Line parsed = splitWords(text);
        if (parsed.badQuote)
            return report(QLA_E_SYNTAX, trimmed(text), file, line);
        std::vector<std::string>& w = parsed.words;
        if (w.empty())
            return QLA_OK;
        const std::string keyword = lower(w[0]);
        // Number of arguments the keyword takes, not counting the keyword.
        size_t wanted;
        if (keyword == "define")
            wanted = 2;
        else if (keyword == "undefine" || keyword == "include" || keyword == "softinclude")
            wanted = 1;
        else
            return report(QLA_E_SYNTAX, w[0], file, line);
        if (w.size() - 1 < wanted)
            return report(QLA_E_MISSINGARG, w[0], file, line);
        // Surplus words do not void the statement: "define a /x y z" reports "y z" and, if the
        // answer is 0, still defines a as /x.
        if (w.size() - 1 > wanted) {
            std::string extra;
            for (size_t k = wanted + 1; k < w.size(); ++k)
                extra += (extra.empty() ? "" : " ") + w[k];
            if (int rc = report(QLA_W_EXTRAARGS, extra, file, line))
                return rc;
        }
        if (keyword == "define")
            return define(w[1], w[2], file, baseDir, line);
        if (keyword == "undefine") {
            if (!table_.undefine(w[1]))
                return report(QLA_W_UNDEFUNKNOWN, w[1], file, line);
            return QLA_OK;
        }
        return include(w[1], keyword == "softinclude", file, baseDir, line, depth);
    }

    int define(const std::string& name, const std::string& rawDir, const std::string& file,
               const std::string& baseDir, int line) {
        bool badName = false;
        for (char c : name)
            badName = badName || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
                      c == 0x7f;
        if (badName)
            return report(QLA_W_BADNAME, name, file, line);
        std::string expanded, item;
        // A path that cannot be expanded leaves nothing to define, so the statement is dropped
        // even when reading goes on.
        if (int code = expand(rawDir, expanded, item))
            return report(code, item, file, line);
        if (expanded.empty())
            return report(QLA_W_EMPTYDIR, name, file, line);
        std::string dir = absoluteFrom(baseDir, expanded);

        port::Env* env = port::Env::Current();
        port::FileStat st;
        int code = QLA_OK;
        // Stat comes first to tell a missing directory from something that is not one; X_OK then
        // asks whether the directory can be entered.
        if (std::error_code ec = env->Stat(dir, &st))
            code = (ec.value() == EACCES) ? QLA_W_DIRACCESS : QLA_W_NODIR;
        else if (!st.isDirectory)
            code = QLA_W_NOTDIR;
        else if (env->Access(dir, X_OK))
            code = QLA_W_DIRACCESS;
        // These findings do not void the definition: when the answer is 0, the library is entered
        // with the directory as named.
        if (code != QLA_OK)
            if (int rc = report(code, dir, file, line))
                return rc;
        // Reported before the table changes, so a callback that stops here leaves the earlier
        // directory in place.
        if (table_.find(name))
            if (int rc = report(QLA_W_REDEFINED, name, file, line))
                return rc;
        (void)table_.define(name, dir); // a redefinition was reported just above
        return QLA_OK;
    }

    int include(const std::string& rawPath, bool soft, const std::string& file,
                const std::string& baseDir, int line, int depth) {
        std::string expanded, item;
        if (int code = expand(rawPath, expanded, item))
            return report(code, item, file, line);
        // An empty path would otherwise resolve to baseDir itself, so it is reported as a missing
        // file, under the text as written.
        if (expanded.empty())
            return report(soft ? QLA_W_SOFTMISSING : QLA_E_INCLUDEMISSING, rawPath, file, line);
        std::string abs = absoluteFrom(baseDir, expanded);
        std::string content;
        // The file is read before the cycle and repeat checks, so one that has vanished since its
        // first reading is reported as missing, not as a repeat. For a soft include, ENOTDIR
        // counts as missing because part of the path is no directory.
        if (int err = slurp(abs, content); err != 0) {
            int code =
                soft ? (err == ENOENT || err == ENOTDIR ? QLA_W_SOFTMISSING : QLA_W_SOFTUNREADABLE)
                     : QLA_E_INCLUDEMISSING;
            return report(code, abs, file, line);
        }
        const std::string& key = abs;
        // Must come before the done_ test: an open file is in done_ too, and a cycle would be
        // reported as a mere repeat.
        for (const std::string& open : stack_)
            if (open == key)
                return report(QLA_E_CYCLE, abs, file, line);
        if (done_.count(key))
            return report(QLA_W_DUPINCLUDE, abs, file, line);
        if (depth >= kMaxDepth)
            return report(QLA_E_DEPTH, abs, file, line);
        return readContent(abs, abs, content, depth + 1);
    }

    // May be null; report then decides by the code alone.
    qlaMessageCallback callback_;
    LibTable& table_;
    std::vector<std::string> stack_; // files being read, outermost first
    std::set<std::string> done_;     // every file read so far
};

} // namespace

// Names match without regard to case. The result points into libs, so do not keep it across a
// change to the table; null means the name is unknown.
const Library* LibTable::find(const std::string& name) const {
    auto it = index_.find(lower(name));
    return it == index_.end() ? nullptr : &libs[it->second];
}

// Returns true for a new name. A known one keeps its place and its first spelling, and only dir
// changes: "Work" then "WORK" leaves one entry, still shown as "Work".
bool LibTable::define(const std::string& name, const std::string& dir) {
    std::string key = lower(name);
    auto it = index_.find(key);
    if (it != index_.end()) {
        libs[it->second].dir = dir;
        return false;
    }
    // Taken before the push, so the size is the position the new entry will have.
    index_[key] = libs.size();
    libs.push_back({name, dir});
    return true;
}

bool LibTable::undefine(const std::string& name) {
    auto it = index_.find(lower(name));
    if (it == index_.end())
        return false;
    size_t pos = it->second;
    index_.erase(it);
    libs.erase(libs.begin() + static_cast<long>(pos));
    // Entries behind the gap have moved down by one, and their positions must follow: with a, b, c
    // at 0, 1, 2, removing b puts c at 1. Without this, find would return the wrong library or run
    // past the end.
    for (auto& [key, at] : index_)
        if (at > pos)
            --at;
    return true;
}

// Each call has a fresh Reader, so a file read by an earlier call is no repeat, while table adds
// up over calls. Returns 0 or the value that stopped the read; definitions made before the stop
// stay in table.
int readMappingFile(const std::string& path, qlaMessageCallback callback, LibTable& table) {
    return Reader(callback, table).readTop(path);
}

bool isDirectory(const std::string& path) {
    return port::IsDirectory(path);
}

} // namespace qla
