/*
 * Stands in for a user: a script of actions drives the windows, and a transcript records what they
 * show. FromScript and AddScript parse text into m_script; RunLoop, entered for a dialog, a sheet
 * or a file dialog, takes one action at a time and Perform carries it out. Lines `answer` and
 * `choose` go by another path: QueueLookahead moves them to m_answers and m_choices, which serve
 * message boxes and choosers. The first mismatch goes to Fail, after which nothing more is
 * recorded and open loops end as cancelled, or the process exits if FromScript made the backend.
 * ExitStatus belongs at the very end, since it counts unused lines as failures and closes the
 * transcript.
 */
#include "port/ui/headless.h"

#include "port/file.h"
#include "port/os.h"

#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/filedlg.h"
#include "port/ui/navigation.h"
#include "port/ui/propsheet.h"
#include "port/ui/wndimpl.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace port::ui::detail;

namespace port::ui {

// ---- script lines ------------------------------------------------------------

namespace {

// One word or one quoted text of a line. The flag is kept because the parser treats `5` and `"5"`
// differently: ids and indexes must be bare, texts must be quoted.
struct Token {
    bool quoted = false;
    std::string text;
};

// Splits a line at blanks into words and quoted texts. The line `type 7 "a b"` gives three tokens,
// the last one quoted and holding a blank. On failure `out` may already hold the tokens before the
// bad one, so a caller must not use it then.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
    size_t i = 0, n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        Token t;
        // The quotes are dropped and only the flag remembers them, so `""` still yields a token,
        // with an empty text.
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    t.text += c;
                    continue;
                }
                if (i >= n) {
                    *error = "text ends in a lone backslash";
                    return false;
                }
                // These five escapes are the ones EscapeText writes; a change to either side must
                // be made in both, or a text copied from the transcript no longer reads back the
                // same.
                char e = line[i++];
                switch (e) {
                case 'n':
                    t.text += '\n';
                    break;
                case 'r':
                    t.text += '\r';
                    break;
                case 't':
                    t.text += '\t';
                    break;
                case '\\':
                    t.text += '\\';
                    break;
                case '"':
                    t.text += '"';
                    break;
                default:
                    *error = std::string("unknown escape \\") + e;
                    return false;
                }
            }
            if (!closed) {
                *error = "text without its closing double quote";
                return false;
            }
            // Without this check `"a"b` would quietly become two tokens, as if a blank stood
            // between them.
            if (i < n && !blank(line[i])) {
                *error = "text must be followed by a blank";
                return false;
            }
        } else {
            while (i < n && !blank(line[i])) {
                if (line[i] == '"') {
                    *error = "double quote inside a word";
                    return false;
                }
                t.text += line[i++];
            }
        }
        out->push_back(std::move(t));
    }
    return true;
}

// Accepts a bare word only if the number takes up all of it: `12` passes, while `12x` stops early
// with r.ptr before e, and a value too large for int comes back with an error code. from_chars
// takes a leading minus but no plus, so callers that need a lower limit check it themselves.
bool ToInt(const Token& t, int* v) {
    if (t.quoted || t.text.empty())
        return false;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    auto r = std::from_chars(b, e, *v);
    return r.ec == std::errc() && r.ptr == e;
}

// The word for a button set in transcript lines and failure messages. The return after the switch
// covers a value that is none of the enumerators.
const char* ButtonsWord(MessageBoxButtons b) {
    switch (b) {
    case MessageBoxButtons::Ok:
        return "ok";
    case MessageBoxButtons::OkCancel:
        return "okcancel";
    case MessageBoxButtons::YesNo:
        return "yesno";
    case MessageBoxButtons::YesNoCancel:
        return "yesnocancel";
    case MessageBoxButtons::AbortRetryIgnore:
        return "abortretryignore";
    case MessageBoxButtons::RetryCancel:
        return "retrycancel";
    }
    return "ok";
}

const char* IconWord(MessageBoxIcon i) {
    switch (i) {
    case MessageBoxIcon::Error:
        return "error";
    case MessageBoxIcon::Warning:
        return "warning";
    case MessageBoxIcon::Info:
        return "info";
    case MessageBoxIcon::Question:
        return "question";
    case MessageBoxIcon::None:
        return "none";
    }
    return "none";
}

// Unlike the `answer` action, which knows four words, this names seven results; a value outside
// them shows as `?`.
const char* AnswerWord(int a) {
    switch (a) {
    case IDOK:
        return "ok";
    case IDCANCEL:
        return "cancel";
    case IDYES:
        return "yes";
    case IDNO:
        return "no";
    case IDABORT:
        return "abort";
    case IDRETRY:
        return "retry";
    case IDIGNORE:
        return "ignore";
    default:
        return "?";
    }
}

// Tells whether a box with these buttons can return `answer`. ShowMessageBox uses it to judge a
// scripted answer, and CancelLike to pick a result the caller of the box is prepared for.
bool Offers(MessageBoxButtons b, int answer) {
    switch (b) {
    case MessageBoxButtons::Ok:
        return answer == IDOK;
    case MessageBoxButtons::OkCancel:
        return answer == IDOK || answer == IDCANCEL;
    case MessageBoxButtons::YesNo:
        return answer == IDYES || answer == IDNO;
    case MessageBoxButtons::YesNoCancel:
        return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MessageBoxButtons::AbortRetryIgnore:
        return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MessageBoxButtons::RetryCancel:
        return answer == IDRETRY || answer == IDCANCEL;
    }
    return false;
}

// The answer a failed run gives: cancel where offered, else no, else ok.
int CancelLike(MessageBoxButtons b) {
    if (Offers(b, IDCANCEL))
        return IDCANCEL;
    if (Offers(b, IDNO))
        return IDNO;
    // Of the six button sets only abort/retry/ignore gets this far with an answer here, as it
    // offers neither cancel nor no; a box with OK alone falls through to IDOK.
    if (Offers(b, IDIGNORE))
        return IDIGNORE;
    return IDOK;
}

} // namespace

// Keeps a text on one transcript line by writing line ends, tabs and backslashes as escapes. It
// works byte by byte, and the bytes of a UTF-8 character beyond ASCII match no case, so they pass
// unchanged. With `quotes` false a double quote stays bare, which suits text that is not put
// between quotes.
std::string EscapeText(const std::string& text, bool quotes) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += quotes ? "\\\"" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The result can be pasted into a script as a text: `say "hi"` becomes `"say \"hi\""`, which
// Tokenize turns back into the same bytes.
std::string QuoteText(const std::string& text) {
    return '"' + EscapeText(text, true) + '"';
}

// Parses one line without its line feed. There are three outcomes: false with `error` set, true
// with `isAction` false for a blank or comment line, and true with `isAction` true and `a` filled
// in. `a` may be half filled after a failure.
bool ParseScriptLine(const std::string& rawLine, ScriptAction* a, bool* isAction,
                     std::string* error) {
    std::string line = rawLine;
    // A file with CR LF line ends leaves the CR here; it would otherwise become part of the last
    // word.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    *isAction = false;
    // A `#` starts a comment only as the first non-blank character. In `next # go` it is an
    // ordinary word, and the line fails with too many words.
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return true;
    std::vector<Token> t;
    if (!Tokenize(line, &t, error))
        return false;
    if (t[0].quoted) {
        *error = "a line must begin with an action word";
        return false;
    }
    // Token 0 is the action word, so operands start at index 1 and a complete line with k operands
    // has n equal to k + 1. That is the count given to noMore.
    const std::string& w = t[0].text;
    size_t n = t.size();
    *a = ScriptAction();
    auto needId = [&](size_t at) {
        if (at >= n || !ToInt(t[at], &a->id)) {
            *error = "'" + w + "' needs a control or template id";
            return false;
        }
        return true;
    };
    // Besides the text this sets hasText, which is how an empty text is told from no text at all.
    auto needText = [&](size_t at) {
        if (at >= n || !t[at].quoted) {
            *error = "'" + w + "' needs a text in double quotes";
            return false;
        }
        a->text = t[at].text;
        a->hasText = true;
        return true;
    };
    // Surplus words are an error and not ignored, so a misplaced operand shows up when the script
    // is read and not in the middle of a run.
    auto noMore = [&](size_t count) {
        if (n > count) {
            *error = "too many words for '" + w + "'";
            return false;
        }
        return true;
    };
    // The actions without operands. They share one path: the word must stand alone on its line.
    static const std::pair<const char*, ScriptAction::Kind> plain[] = {
        {"next", ScriptAction::Next},     {"back", ScriptAction::Back},
        {"finish", ScriptAction::Finish}, {"cancel", ScriptAction::Cancel},
        {"help", ScriptAction::Help},     {"f1", ScriptAction::F1},
        {"close", ScriptAction::Close},
    };
    for (auto& [word, kind] : plain)
        if (w == word) {
            a->kind = kind;
            if (!noMore(1))
                return false;
            *isAction = true;
            return true;
        }
    if (w == "page" || w == "click") {
        a->kind = w == "page" ? ScriptAction::Page : ScriptAction::Click;
        if (!needId(1) || !noMore(2))
            return false;
    } else if (w == "type" || w == "expect") {
        a->kind = w == "type" ? ScriptAction::Type : ScriptAction::Expect;
        if (!needId(1) || !needText(2) || !noMore(3))
            return false;
    } else if (w == "select") {
        a->kind = ScriptAction::Select;
        if (!needId(1))
            return false;
        // No index at all is allowed: `select 5` means that nothing is to be selected in control
        // 5. The upper limit depends on the control and is checked in Perform.
        for (size_t i = 2; i < n; ++i) {
            int v;
            if (!ToInt(t[i], &v) || v < 0) {
                *error = "'select' takes item indexes (0, 1, 2 ...)";
                return false;
            }
            a->numbers.push_back(v);
        }
    } else if (w == "cell") {
        a->kind = ScriptAction::Cell;
        if (!needId(1))
            return false;
        // Tokens 2 and 3 are row and column, both counted from 1, unlike the indexes of `select`.
        // After this loop `numbers` holds exactly two values, which Perform relies on when it
        // reads them without a size check.
        for (size_t i = 2; i < 4; ++i) {
            int v;
            if (i >= n || !ToInt(t[i], &v) || v < 1) {
                *error = "'cell' needs a row and a column (from 1)";
                return false;
            }
            a->numbers.push_back(v);
        }
        if (!needText(4) || !noMore(5))
            return false;
    } else if (w == "answer") {
        a->kind = ScriptAction::Answer;
        static const std::pair<const char*, int> answers[] = {
            {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
        if (n < 2 || t[1].quoted) {
            *error = "'answer' needs ok, cancel, yes or no";
            return false;
        }
        for (auto& [word, id] : answers)
            if (t[1].text == word)
                a->answer = id;
        // Zero is the sign that no word matched; none of the four ids is 0.
        if (!a->answer) {
            *error = "'answer' needs ok, cancel, yes or no, not '" + t[1].text + "'";
            return false;
        }
        // The word itself is kept for the message ShowMessageBox gives when the answer does not
        // fit the box.
        a->text = t[1].text;
        if (!noMore(2))
            return false;
    } else if (w == "choose") {
        a->kind = ScriptAction::Choose;
        // `choose` alone cancels the chooser, while `choose ""` submits an empty text; only
        // hasText tells them apart later.
        if (n >= 2 && !needText(1))
            return false;
        if (!noMore(2))
            return false;
    } else {
        *error = "unknown action '" + w + "'";
        return false;
    }
    *isAction = true;
    return true;
}

// ---- the backend -------------------------------------------------------------

HeadlessBackend::HeadlessBackend() = default;

// Deregisters itself if it is still the current backend, so that GetBackend does not go on
// returning a destroyed object.
HeadlessBackend::~HeadlessBackend() {
    if (m_transcriptFile)
        std::fclose(m_transcriptFile); // ExitStatus reports; nobody asked after that
    if (GetBackend() == this)
        SetBackend(nullptr);
}

std::unique_ptr<HeadlessBackend> HeadlessBackend::FromScript(const std::string& scriptPath,
                                                             const std::string& transcriptPath,
                                                             std::string* error) {
    // Opening the transcript empties it: it must not be the answer file.
    if (!transcriptPath.empty() && port::SameFile(scriptPath, transcriptPath)) {
        *error = transcriptPath + ": the transcript would overwrite the answer file " + scriptPath;
        return nullptr;
    }
    // The script is read in full before the transcript is opened for writing, so a script with an
    // error leaves an earlier transcript as it was.
    auto b = std::make_unique<HeadlessBackend>();
    if (!b->ReadScriptFile(scriptPath)) {
        *error = b->m_failure;
        return nullptr;
    }
    if (!transcriptPath.empty()) {
        b->m_transcriptFile = std::fopen(transcriptPath.c_str(), "w");
        if (!b->m_transcriptFile) {
            *error = transcriptPath + ": cannot create the transcript: " + std::strerror(errno);
            return nullptr;
        }
        b->m_transcriptPath = transcriptPath;
    }
    // Set only once everything is ready: errors up to here are returned to the caller through
    // `error`, and from here on Fail ends the process.
    b->m_exitOnFailure = true;
    return b;
}

// Reads a script in blocks and queues its actions only if every line is good. On failure m_failure
// holds the message and m_script is unchanged.
bool HeadlessBackend::ReadScriptFile(const std::string& path) {
    auto cannotRead = [&](const std::string& reason) {
        m_failure = path + ": cannot read the script: " + reason;
        return false;
    };
    // Only a regular file or a pipe (`--script <(...)`): a device or a
    // directory is no answer file, and /dev/zero would never end.
    auto readable = [](const FileStat& st) { return st.isRegular || S_ISFIFO(st.mode); };
    const char* const kNotAFile = "it is not a regular file or a pipe";
    Env* env = Env::Current();
    FileStat st;
    if (std::error_code ec = env->Stat(path, &st))
        return cannotRead(ec.message());
    if (!readable(st))
        return cannotRead(kNotAFile);
    int fd = -1;
    if (std::error_code ec = env->OpenFile(path, O_RDONLY, 0, &fd))
        return cannotRead(ec.message());
    // The name may have been given to another file between the two looks.
    std::error_code ec = env->StatFile(fd, &st);
    // From here on a failure only clears `ok` and never returns, so that the single CloseFile
    // below is reached on every path.
    bool ok = !ec && readable(st);
    if (!ok)
        cannotRead(ec ? ec.message() : kNotAFile);

    // Line by line, each line parsed as soon as it is whole, so that a bad
    // line ends the reading there.
    std::vector<ScriptAction> parsed;
    std::string line;
    int no = 0;
    char buf[8192];
    bool atEnd = false;
    while (ok && !atEnd) {
        std::size_t got = 0;
        if (std::error_code rc = env->ReadFile(fd, buf, sizeof buf, &got)) {
            m_failure =
                path + ":" + std::to_string(no + 1) + ": cannot read the script: " + rc.message();
            ok = false;
            break;
        }
        atEnd = got == 0;
        std::size_t i = 0;
        while (ok && (i < got || (atEnd && !line.empty()))) {
            // Without a line feed in the rest of the buffer, `end` is `got`: the piece is added to
            // `line`, which waits for the next read to complete it.
            const char* nl = static_cast<const char*>(std::memchr(buf + i, '\n', got - i));
            std::size_t end = nl ? static_cast<std::size_t>(nl - buf) : got;
            line.append(buf + i, end - i);
            i = end + (nl ? 1 : 0);
            // Checked after each piece and not only at a line feed, so an endless line from a pipe
            // is stopped once it passes the limit, with at most one buffer more in memory.
            if (line.size() > kMaxScriptLine) {
                m_failure = path + ":" + std::to_string(no + 1) + ": the line is longer than " +
                            std::to_string(kMaxScriptLine) + " bytes";
                ok = false;
            } else if (nl || atEnd) {
                ++no;
                // Editors may start a UTF-8 file with a byte-order mark; it
                // is no action.
                if (no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                    line.erase(0, 3);
                ok = AddScriptLine(line, path, no, &parsed);
                line.clear();
            }
        }
    }
    // A read-only descriptor: closing it cannot lose data.
    (void)env->CloseFile(fd);
    if (!ok)
        return false;
    for (auto& a : parsed)
        m_script.push_back(std::move(a));
    // Remembered for the message RunLoop gives when the script runs out: at that point no action
    // is left to name a line.
    m_lastFile = path;
    m_lastLine = no;
    return true;
}

// The step shared by files and in-memory scripts. It gives each action its file and line, from
// which later failures take their position; blank and comment lines add nothing but still count in
// the caller's numbering.
bool HeadlessBackend::AddScriptLine(const std::string& line, const std::string& name, int no,
                                    std::vector<ScriptAction>* parsed) {
    std::string err;
    ScriptAction a;
    bool isAction = false;
    bool ok = false;
    // A NUL byte would silently cut every text after it short.
    if (line.find('\0') != std::string::npos)
        err = "the line holds a NUL byte";
    else
        ok = ParseScriptLine(line, &a, &isAction, &err);
    if (!ok) {
        m_failure = name + ":" + std::to_string(no) + ": " + err;
        return false;
    }
    if (!isAction)
        return true;
    a.file = name;
    a.line = no;
    parsed->push_back(std::move(a));
    return true;
}

// The in-memory counterpart of ReadScriptFile, with the same rule: a bad line means that nothing
// of this text is queued. Repeated calls append to the script.
bool HeadlessBackend::AddScript(const std::string& text, const std::string& name) {
    std::vector<ScriptAction> parsed;
    std::istringstream in(text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        if (!AddScriptLine(line, name, ++no, &parsed))
            return false;
    }
    for (auto& a : parsed)
        m_script.push_back(std::move(a));
    m_lastFile = name;
    m_lastLine = no;
    return true;
}

// Queues a function to run at its place between the script's actions. It has no source line, so
// failures name it as `call` with its position in the queue at the time of adding: with two
// actions waiting it becomes `call:3`.
void HeadlessBackend::AddCall(std::function<void()> fn) {
    ScriptAction a;
    a.kind = ScriptAction::Call;
    a.call = std::move(fn);
    a.file = "call";
    a.line = static_cast<int>(m_script.size()) + 1;
    m_script.push_back(std::move(a));
}

// Lines already moved out of m_script by QueueLookahead are still unused, so all three queues
// count.
size_t HeadlessBackend::PendingActions() const {
    return m_script.size() + m_answers.size() + m_choices.size();
}

std::string HeadlessBackend::Where() const {
    return m_currentFile + ":" + std::to_string(m_currentLine);
}

// Lines after the first failure are dropped, so the transcript ends at the point where the script
// and the windows parted.
void HeadlessBackend::Write(const std::string& line) {
    if (m_failed)
        return;
    m_transcript.push_back(line);
    WriteToFile(line);
}

// Goes to the file only. m_transcript holds just the events, so code that compares it does not see
// these remarks.
void HeadlessBackend::WriteComment(const std::string& line) {
    if (!m_failed)
        WriteToFile(line);
}

void HeadlessBackend::WriteToFile(const std::string& line) {
    if (!m_transcriptFile)
        return;
    // Cleared first because a stdio call may fail without setting errno; a zero afterwards selects
    // the plain words `write error` instead of a stale reason.
    errno = 0;
    // Flushed line by line, so the file is up to date even if the process ends abruptly during a
    // later action.
    if (std::fputs(line.c_str(), m_transcriptFile) == EOF ||
        std::fputc('\n', m_transcriptFile) == EOF || std::fflush(m_transcriptFile) != 0) {
        // The run goes on (a creation is not stopped half way); its exit
        // status tells that the transcript is incomplete.
        int err = errno;
        std::fclose(m_transcriptFile); // already failed; its result adds nothing
        // With the pointer null, later lines skip the file, and neither CloseTranscript nor the
        // destructor closes it a second time.
        m_transcriptFile = nullptr;
        m_transcriptError = m_transcriptPath + ": cannot write the transcript: " +
                            (err ? std::strerror(err) : "write error");
    }
}

// Only the first failure counts; what follows is usually a result of it. Without m_exitOnFailure
// this returns, so each caller must leave its own work right after the call, and RunLoop closes
// the window at its next turn.
void HeadlessBackend::Fail(const std::string& reason) {
    if (m_failed)
        return;
    m_failure = Where() + ": " + reason;
    m_failed = true;
    if (m_exitOnFailure) {
        CloseTranscript();
        std::fprintf(stderr, "%s\n", m_failure.c_str());
        if (!m_transcriptError.empty())
            std::fprintf(stderr, "%s\n", m_transcriptError.c_str());
        // _exit runs no destructors or exit handlers and flushes no stdio buffers, so the
        // transcript, stderr and stdout have to be dealt with by hand before it.
        std::fflush(stderr);
        std::fflush(stdout);
        _exit(3);
    }
}

void HeadlessBackend::CloseTranscript() {
    if (!m_transcriptFile)
        return;
    errno = 0;
    // The error flag must be read before fclose, which ends the stream. In the next line fclose
    // stands first in the `||`, so it runs even when an error is already known.
    bool bad = std::ferror(m_transcriptFile) != 0;
    bad = std::fclose(m_transcriptFile) != 0 || bad;
    m_transcriptFile = nullptr;
    // An error noted earlier by WriteToFile is kept, as it is nearer to the cause.
    if (bad && m_transcriptError.empty())
        m_transcriptError = m_transcriptPath + ": cannot write the transcript: " +
                            (errno ? std::strerror(errno) : "write error");
}

// Gives 3 for a failed run or an incomplete transcript, 0 when the modal result is 12325 or IDOK,
// and 1 for any other result, such as a cancelled wizard.
int HeadlessBackend::ExitStatus(int modalResult) {
    if (!m_failed) {
        // Makes the unused line the current position before failing, so the message points at that
        // line and not at the last action performed.
        auto leftover = [&](const ScriptAction& a, const char* what) {
            m_currentFile = a.file;
            m_currentLine = a.line;
            Fail(what);
        };
        if (!m_script.empty())
            leftover(m_script.front(), "action left over after the wizard closed");
        else if (!m_answers.empty())
            leftover(m_answers.front(), "answer not used by any message box");
        else if (!m_choices.empty())
            leftover(m_choices.front(), "choice not used by any chooser");
    }
    CloseTranscript();
    if (m_failed)
        return 3;
    if (!m_transcriptError.empty()) {
        std::fprintf(stderr, "%s\n", m_transcriptError.c_str());
        return 3;
    }
    return (modalResult == 12325 || modalResult == IDOK) ? 0 : 1;
}

// Moves `answer` and `choose` lines from the front of the script to their own queues and stops at
// the first other action. With `click 5`, `answer yes`, `next`, the click is taken first; a box it
// opens calls this, finds `yes`, and `next` stays for the loop. The answer may therefore stand
// right after the action that opens the box, or before it.
void HeadlessBackend::QueueLookahead() {
    while (!m_script.empty()) {
        ScriptAction& a = m_script.front();
        if (a.kind == ScriptAction::Answer)
            m_answers.push_back(std::move(a));
        else if (a.kind == ScriptAction::Choose)
            m_choices.push_back(std::move(a));
        else
            break;
        m_script.pop_front();
    }
}

// Also sets the position Where reports, so a failure while the action runs names its line. On an
// empty script the position stays as it was, and RunLoop sets it itself.
bool HeadlessBackend::TakeAction(ScriptAction* out) {
    QueueLookahead();
    if (m_script.empty())
        return false;
    *out = std::move(m_script.front());
    m_script.pop_front();
    m_currentFile = out->file;
    m_currentLine = out->line;
    return true;
}

// Runs one window until it stops being modal. m_script is shared between loops: if performing an
// action opens another window, its loop takes the actions that follow, and this one goes on with
// what is left. `kind` must match the real type of `wnd`, as the casts below depend on it.
void HeadlessBackend::RunLoop(CWnd& wnd, LoopKind kind) {
    while (wnd.ContinueModal()) {
        // Posted messages are handled before each action, as a user acts only on a window that has
        // settled. They may close the window, hence the second look at ContinueModal before an
        // action is spent on it.
        ProcessPostedMessages();
        if (!wnd.ContinueModal())
            break;
        // After a failure each open loop ends its window with cancel in turn, so nested windows
        // unwind without taking further actions.
        if (m_failed) {
            wnd.EndModalLoop(IDCANCEL);
            break;
        }
        QueueLookahead();
        // A waiting choice is the reply to the file dialog and goes before any other action. If
        // the dialog is still open after the name is submitted, the next turn takes the next
        // choice.
        if (kind == LoopKind::FileDialog && !m_choices.empty()) {
            ScriptAction c = std::move(m_choices.front());
            m_choices.pop_front();
            m_currentFile = c.file;
            m_currentLine = c.line;
            auto& fd = static_cast<CFileDialog&>(wnd);
            if (!c.hasText) {
                fd.EndDialog(IDCANCEL);
                continue;
            }
            // The path goes through the dialog's accept step as a typed name
            // would; a relative one is taken from the working directory.
            std::string chosen = port::path::ExpandTypedPath(c.text);
            std::string cwd;
            if (!chosen.empty() && !port::path::IsAbsolute(chosen) &&
                !port::GetCurrentDirectory(&cwd))
                chosen = port::path::Join(cwd, chosen);
            fd.SubmitName(CString(chosen));
            continue;
        }
        ScriptAction a;
        // Fail comes back when the process is not to exit; `continue` then leads to the m_failed
        // branch above, which closes the window.
        if (!TakeAction(&a)) {
            m_currentFile = m_lastFile;
            m_currentLine = m_lastLine;
            if (kind == LoopKind::Sheet)
                Fail("the script ended while the wizard is still open");
            else if (kind == LoopKind::FileDialog)
                Fail("the script ended while a file dialog is open (no 'choose')");
            else
                Fail("the script ended while dialog " +
                     std::to_string(static_cast<CDialog&>(wnd).GetTemplateID()) + " is still open");
            continue;
        }
        Perform(a, wnd, kind);
    }
}

void HeadlessBackend::RunDialog(CDialog& dialog) {
    CString caption;
    dialog.GetWindowText(caption);
    // Written before the loop starts, so everything that happens inside the dialog follows its
    // heading in the transcript.
    Write("dialog " + std::to_string(dialog.GetTemplateID()) + " " + QuoteText(caption.str()));
    RunLoop(dialog, LoopKind::Dialog);
}

// No heading here: PageActivated writes a line for each page as it comes up, and this adds only
// the closing line with the result.
void HeadlessBackend::RunPropertySheet(CPropertySheet& sheet) {
    RunLoop(sheet, LoopKind::Sheet);
    int r = sheet.GetModalResult();
    if (r == 12325)
        Write("end finish");
    else if (r == IDCANCEL)
        Write("end cancel");
    else
        Write("end " + std::to_string(r));
}

void HeadlessBackend::RunFileDialog(CFileDialog& dialog) {
    CString title;
    dialog.GetWindowText(title);
    const char* kind = dialog.IsOpenDialog() ? "open" : "save";
    Write(std::string("filedialog ") + kind + " " + QuoteText(title.str()) + " " +
          QuoteText(dialog.GetFilterText()));
    RunLoop(dialog, LoopKind::FileDialog);
    // The path is read back from the dialog and not from the script, so the transcript shows what
    // the dialog accepted.
    int r = dialog.GetModalResult();
    if (r == IDOK)
        Write(std::string("choose ") + kind + " -> " + QuoteText(dialog.GetPathName().str()));
    else if (r == IDCANCEL)
        Write(std::string("choose ") + kind + " -> cancel");
}

// On a sheet the active page is searched first, so a page's control wins over a sheet button with
// the same id. Only `click` asks for the sheet's own controls too; the other actions see the page
// alone.
CWnd* HeadlessBackend::FindControl(CWnd& top, int id, bool includeSheetButtons) {
    if (auto* sheet = dynamic_cast<CPropertySheet*>(&top)) {
        if (CPropertyPage* page = sheet->GetActivePage())
            if (CWnd* c = page->GetDlgItem(id))
                return c;
        return includeSheetButtons ? sheet->GetDlgItem(id) : nullptr;
    }
    return top.GetDlgItem(id);
}

void HeadlessBackend::PressSheetButton(const ScriptAction&, CWnd& top, int buttonId,
                                       const char* name) {
    auto* sheet = dynamic_cast<CPropertySheet*>(&top);
    if (!sheet) {
        Fail(std::string("cannot press ") + name + ": a dialog is open");
        return;
    }
    CWnd* b = sheet->GetDlgItem(buttonId);
    // A button the user could not press is a failure, not a silent no-op: `next` on a page that
    // has disabled the button stops the run here.
    if (!b || !b->IsWindowVisible() || !b->IsWindowEnabled()) {
        Fail(std::string("the ") + name + " button is not available");
        return;
    }
    static_cast<CButton*>(b)->Click();
}

namespace {

// What the user reads for control `c`: a button's own text, else the label
// just before it (the static text that names an edit, a list or a grid);
// without mnemonic marks. Empty when nothing names it.
std::string ControlLabel(CWnd* c) {
    CString text;
    CtlKind k = c->GetControlKind();
    if (k == CtlKind::PushButton || k == CtlKind::RadioButton || k == CtlKind::CheckBox) {
        c->GetWindowText(text);
        return ParseMnemonic(text.str()).shown;
    }
    CWnd* parent = c->GetParent();
    if (!parent)
        return "";
    // Ends as the sibling just before `c` in child order, or null if `c` is the first child. Only
    // a static text there is taken as a label.
    CWnd* before = nullptr;
    for (CWnd* w : parent->GetChildren()) {
        if (w == c)
            break;
        before = w;
    }
    if (!before || before->GetWindowRole() != WindowRole::Control ||
        before->GetControlKind() != CtlKind::Static)
        return "";
    before->GetWindowText(text);
    // With kStaticNoPrefix an ampersand is ordinary text, so the label must not go through
    // ParseMnemonic.
    return (before->GetStyle() & kStaticNoPrefix) ? text.str() : ParseMnemonic(text.str()).shown;
}

// Called only for the five actions that touch a control, which is why the default can stand for
// `cell`.
const char* ActionWord(ScriptAction::Kind kind) {
    switch (kind) {
    case ScriptAction::Type:
        return "type";
    case ScriptAction::Click:
        return "click";
    case ScriptAction::Select:
        return "select";
    case ScriptAction::Expect:
        return "expect";
    default:
        return "cell";
    }
}

} // namespace

// Carries out one action on `top`, the window whose loop is running. Each case checks that a user
// could do the same and calls Fail if not, before it changes anything.
void HeadlessBackend::Perform(const ScriptAction& a, CWnd& top, LoopKind kind) {
    std::string id = std::to_string(a.id);
    // A comment in the transcript names the control an action touches, so
    // that a reader of the answer file sees what each id is.
    auto touched = [&](CWnd* c) {
        std::string where; // a cell's row and column
        if (a.kind == ScriptAction::Cell)
            for (int n : a.numbers)
                where += " " + std::to_string(n);
        WriteComment(std::string("# ") + ActionWord(a.kind) + " " + id + where + " " +
                     QuoteText(ControlLabel(c)));
    };
    // The common gate, in this order: the control exists, is visible and, if asked, is enabled.
    // Passing it also writes the transcript remark, so a later failure over the control's kind
    // still has that remark before it.
    auto usable = [&](CWnd* c, bool needsEnabled) {
        if (!c) {
            Fail("no control " + id);
            return false;
        }
        if (!c->IsWindowVisible()) {
            Fail("control " + id + " is hidden");
            return false;
        }
        if (needsEnabled && !c->IsWindowEnabled()) {
            Fail("control " + id + " is disabled");
            return false;
        }
        touched(c);
        return true;
    };
    switch (a.kind) {
    case ScriptAction::Page: {
        // Asks for the top modal sheet and not for `top`, so the page can also be checked while a
        // dialog has the loop. The action only compares and changes nothing.
        CPropertySheet* sheet = TopModalSheet();
        CPropertyPage* page = sheet ? sheet->GetActivePage() : nullptr;
        if (!page) {
            Fail("no wizard page is active");
            return;
        }
        if (page->GetTemplateID() != static_cast<UINT>(a.id))
            Fail("the active page is " + std::to_string(page->GetTemplateID()) + ", not " + id);
        return;
    }
    case ScriptAction::Type: {
        CWnd* c = FindControl(top, a.id, false);
        if (!usable(c, true))
            return;
        CtlKind k = c->GetControlKind();
        if (c->GetWindowRole() != WindowRole::Control ||
            (k != CtlKind::Edit && k != CtlKind::ComboBox)) {
            Fail("control " + id + " is not an edit control");
            return;
        }
        // The combo box type is a value in the low two bits and not a set of flags: in Win32 it is
        // 1 for simple, 2 for drop-down and 3 for a drop-down list. The whole field has to be
        // compared, since a test for one bit would match two types.
        if (k == CtlKind::ComboBox && (c->GetStyle() & 0x3) == CBS_DROPDOWNLIST) {
            Fail("combo box " + id + " takes no typing; use 'select'");
            return;
        }
        if (k == CtlKind::Edit && (c->GetStyle() & ES_READONLY)) {
            Fail("edit control " + id + " is read-only");
            return;
        }
        c->SetWindowText(a.text.c_str());
        // Tells the parent about the new text, as typing would, so its handler for edit changes
        // runs.
        if (k == CtlKind::ComboBox)
            NotifyParent(*c, CBN_EDITCHANGE);
        return;
    }
    case ScriptAction::Click: {
        CWnd* c = FindControl(top, a.id, true);
        if (!usable(c, true))
            return;
        CtlKind k = c->GetControlKind();
        if (c->GetWindowRole() != WindowRole::Control ||
            (k != CtlKind::PushButton && k != CtlKind::RadioButton && k != CtlKind::CheckBox)) {
            Fail("control " + id + " is not a button");
            return;
        }
        static_cast<CButton*>(c)->Click();
        return;
    }
    case ScriptAction::Select: {
        CWnd* c = FindControl(top, a.id, false);
        if (!usable(c, true))
            return;
        CtlKind k = c->GetControlKind();
        if (k == CtlKind::ListBox) {
            auto* lb = static_cast<CListBox*>(c);
            // All indexes are checked before the selection is touched, so a bad one leaves the
            // list as it was. Indexes count from 0: in a list of three items, 3 already fails.
            for (int i : a.numbers)
                if (i >= lb->GetCount()) {
                    Fail("list " + id + " has no item " + std::to_string(i) + " (it has " +
                         std::to_string(lb->GetCount()) + ")");
                    return;
                }
            if (lb->IsMultipleSelection()) {
                // Index -1 means all items, so the old selection is cleared first and the script's
                // indexes are the complete new one. The parent is told once, after the last
                // change.
                lb->SetSel(-1, FALSE);
                for (int i : a.numbers)
                    lb->SetSel(i, TRUE);
            } else {
                if (a.numbers.size() > 1) {
                    Fail("list " + id + " takes one item only");
                    return;
                }
                lb->SetCurSel(a.numbers.empty() ? -1 : a.numbers[0]);
            }
            if (lb->GetStyle() & LBS_NOTIFY)
                NotifyParent(*lb, LBN_SELCHANGE);
            return;
        }
        if (k == CtlKind::ComboBox) {
            auto* cb = static_cast<CComboBox*>(c);
            if (a.numbers.size() > 1) {
                Fail("combo box " + id + " takes one item only");
                return;
            }
            if (!a.numbers.empty() && a.numbers[0] >= cb->GetCount()) {
                Fail("combo box " + id + " has no item " + std::to_string(a.numbers[0]));
                return;
            }
            // An index of -1 clears the selection, which is what `select` without indexes asks
            // for.
            cb->SetCurSel(a.numbers.empty() ? -1 : a.numbers[0]);
            NotifyParent(*cb, CBN_SELCHANGE);
            return;
        }
        Fail("control " + id + " is not a list");
        return;
    }
    case ScriptAction::Expect: {
        CWnd* c = FindControl(top, a.id, false);
        // Checks only that the control exists: `expect` may look at hidden or disabled controls,
        // as it reads the text and does nothing to them.
        if (!c) {
            Fail("no control " + id);
            return;
        }
        touched(c);
        CString shown;
        c->GetWindowText(shown);
        // The comparison is exact, byte for byte, with no trimming and with mnemonic marks
        // included.
        if (shown.str() != a.text)
            Fail("control " + id + " shows " + QuoteText(shown.str()) + ", not " +
                 QuoteText(a.text));
        return;
    }
    case ScriptAction::Cell: {
        CWnd* c = FindControl(top, a.id, false);
        if (!usable(c, true))
            return;
        if (c->GetControlKind() != CtlKind::Grid) {
            Fail("control " + id + " is not a grid");
            return;
        }
        auto* g = static_cast<CGridCtrl*>(c);
        int row = a.numbers[0], col = a.numbers[1];
        // Only the upper limits need a check, since the parser has refused rows and columns below
        // 1.
        if (row > g->GetRowCount() || col > g->GetColCount()) {
            Fail("grid " + id + " has no cell " + std::to_string(row) + " " + std::to_string(col) +
                 " (it has " + std::to_string(g->GetRowCount()) + " rows and " +
                 std::to_string(g->GetColCount()) + " columns)");
            return;
        }
        g->UserSetCell(row, col, a.text.c_str());
        return;
    }
    case ScriptAction::Next:
        PressSheetButton(a, top, ID_WIZNEXT, "Next");
        return;
    case ScriptAction::Back:
        PressSheetButton(a, top, ID_WIZBACK, "Back");
        return;
    case ScriptAction::Finish:
        PressSheetButton(a, top, ID_WIZFINISH, "Finish");
        return;
    case ScriptAction::Cancel:
        PressSheetButton(a, top, IDCANCEL, "Cancel");
        return;
    case ScriptAction::Help:
        PressSheetButton(a, top, IDHELP, "Help");
        return;
    case ScriptAction::F1:
        SendHelpRequest(top, HELPINFO_WINDOW);
        return;
    case ScriptAction::Close:
        // Esc, or the window's close box: the window decides what it means.
        top.SendMessage(WM_CLOSE);
        return;
    case ScriptAction::Call:
        if (a.call)
            a.call();
        return;
    case ScriptAction::Answer:
    case ScriptAction::Choose:
        return; // queued by QueueLookahead
    }
    (void)kind;
}

// Answers a box from the queue and records it. A box with OK alone needs no answer; other boxes
// fail without a fitting one, and then return a result that their buttons offer, so the calling
// code can go on to its end.
int HeadlessBackend::ShowMessageBox(const MessageBoxRequest& r) {
    ProcessPostedMessages();
    if (m_failed)
        return CancelLike(r.buttons);
    QueueLookahead();
    int answer = 0;
    bool okOnly = r.buttons == MessageBoxButtons::Ok;
    if (!m_answers.empty()) {
        const ScriptAction& q = m_answers.front();
        // A waiting `answer ok` is used up here, but any other answer stays for a later box. With
        // `yes` waiting, an information box passes by itself and the yes/no box after it gets the
        // `yes`.
        if (okOnly) {
            if (q.answer == IDOK)
                m_answers.pop_front();
            answer = IDOK;
        } else if (Offers(r.buttons, q.answer)) {
            // `q` refers to the front element, so its answer has to be copied before pop_front
            // destroys it.
            answer = q.answer;
            m_answers.pop_front();
        } else {
            m_currentFile = q.file;
            m_currentLine = q.line;
            Fail("'answer " + q.text + "' does not fit the " + ButtonsWord(r.buttons) + " box " +
                 QuoteText(r.text));
            return CancelLike(r.buttons);
        }
    } else if (okOnly) {
        answer = IDOK;
    } else {
        Fail(std::string("the ") + ButtonsWord(r.buttons) + " box " + QuoteText(r.text) +
             " was not answered");
        return CancelLike(r.buttons);
    }
    // Written once the answer is settled, so a box that failed appears only in the failure
    // message.
    Write(std::string("box ") + IconWord(r.icon) + " " + ButtonsWord(r.buttons) + " " +
          QuoteText(r.text) + " -> " + AnswerWord(answer));
    return answer;
}

// Returns false and leaves `path` alone if the choice is a cancel or is missing, though only the
// missing one is a failure. `choose ""` counts as a choice and gives an empty path.
bool HeadlessBackend::ChooseDirectory(const DirectoryRequest&, std::string* path) {
    ProcessPostedMessages();
    if (m_failed)
        return false;
    QueueLookahead();
    if (m_choices.empty()) {
        Fail("the directory chooser was not answered (no 'choose')");
        return false;
    }
    ScriptAction c = std::move(m_choices.front());
    m_choices.pop_front();
    if (!c.hasText) {
        Write("choose directory -> cancel");
        return false;
    }
    // A chooser names a whole path, as the file dialog does: a relative
    // answer is taken from the working directory of this moment.
    std::string chosen = c.text;
    if (!chosen.empty()) {
        chosen = port::path::ExpandTypedPath(chosen);
        std::string cwd;
        // GetCurrentDirectory gives a false value on success, hence the negation. If it fails, the
        // relative path is passed on as it is.
        if (!port::path::IsAbsolute(chosen) && !port::GetCurrentDirectory(&cwd))
            chosen = port::path::Join(cwd, chosen);
    }
    *path = chosen;
    Write("choose directory -> " + QuoteText(chosen));
    return true;
}

// Nothing is opened: the request is recorded and reported as done, so the caller carries on as if
// the help had been shown.
bool HeadlessBackend::ShowHelpTopic(const std::string& book, const std::string& tag,
                                    const std::string&, const std::string&) {
    Write("help " + QuoteText(book) + " " + QuoteText(tag));
    return true;
}

bool HeadlessBackend::ViewTextFile(const std::string& path, const std::string&) {
    Write("view " + QuoteText(path));
    return true;
}

void HeadlessBackend::PageActivated(CPropertySheet&, CPropertyPage& page) {
    Write("page " + std::to_string(page.GetTemplateID()) + " " +
          QuoteText(page.GetCaption().str()));
}

// Turns text changes of a visible static control into `progress` lines, but only if its outermost
// window is a modeless dialog. Label changes inside modal dialogs and wizard pages are left out of
// the transcript.
void HeadlessBackend::WindowChanged(CWnd& wnd, WindowChange change) {
    if (change != WindowChange::Text)
        return;
    HWND h = Live(&wnd);
    if (!h || h->role != WindowRole::Control || h->kind != CtlKind::Static)
        return;
    HWND top = h->parent;
    // Climbs to the outermost window, since the control may sit several levels below the dialog
    // whose role and modeless flag decide.
    while (top && top->parent)
        top = top->parent;
    if (!top || top->role != WindowRole::Dialog || !top->modeless)
        return;
    if (!wnd.IsWindowVisible())
        return;
    Write("progress " + QuoteText(h->text));
}

} // namespace port::ui
