// The headless backend: no display; a script plays the user.
//
// Script (answer file) format, one action per line; blank lines and lines
// whose first non-blank character is '#' are ignored; words are separated by
// blanks; TEXT is in double quotes with the escapes \n \r \t \\ \":
//
//   page ID              the active page must have dialog template ID
//   type ID TEXT         replace the text of edit (or combo) control ID
//   expect ID TEXT       control ID must show exactly TEXT (its window text)
//   click ID             click button, radio button or check box ID
//   select ID [INDEX..]  select exactly these list items (0-based; none
//                        clears the selection); a combo box takes one index
//   cell ID ROW COL TEXT set a grid cell (rows and columns from 1)
//   next | back | finish | cancel | help   press that button of the sheet
//   f1                   press F1 on the active page (or the open dialog)
//   answer ok|cancel|yes|no   the answer to the next message box
//   choose [TEXT]        the path the next directory chooser or file dialog
//                        returns; without TEXT the user cancels it
//
// Controls are looked up in the top-most modal dialog when one is open
// (`click 1` presses its OK), else on the active page, else among the
// sheet's own buttons. A missing, hidden or disabled control fails the run.
//
// Actions are taken whenever a modal loop waits for input (sheet, dialog,
// message box, chooser). `answer` and `choose` lines are queued for the next
// box or chooser, even when they come before the action that raises it. A
// message box without a queued answer is answered OK when OK is its only
// button (an OK-only box takes a queued answer only when it is `ok`); any
// other unanswered box, chooser or dialog fails the run, and so does the end
// of the script while a modal window is still open, or script lines left
// over (or answers unused) when the program ends (ExitStatus).
//
// Transcript, one line per event, in order:
//   page ID "CAPTION"                       each time a page becomes active
//   box ICON BUTTONS "TEXT" -> ANSWER        ICON error|warning|info|question|none,
//                                           BUTTONS ok|okcancel|yesno|yesnocancel
//   dialog ID "CAPTION"                     a modal dialog opens
//   filedialog KIND "TITLE" "FILTER"        a file dialog opens (KIND open|save;
//                                           FILTER as "Text (*.txt)|*.txt||")
//   choose KIND -> "PATH" | choose KIND -> cancel   KIND directory|open|save
//   progress "TEXT"                         a static text of a visible modeless
//                                           dialog changed (the progress window)
//   help "BOOK" "TAG"                       a help topic was shown
//   view "PATH"                             a file was shown in a viewer
//   end finish | end cancel                 a property sheet closed (other
//                                           results: end N)
//
// A failed run: in exit mode (FromScript) the backend writes "FILE:LINE:
// reason" to standard error, flushes the transcript and ends the process
// with _exit(3) at once. In record mode (the default for the C++ API) it
// remembers the reason, stops the transcript, and from then on answers every
// box with its cancel-like answer, cancels every chooser and ends every
// modal loop with IDCANCEL, so the program unwinds along its ordinary paths.
#pragma once

#include "port/portapi.h"

#include "port/ui/backend.h"

#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace port::ui {

// One parsed script line.
struct PORT_API ScriptAction {
    enum Kind {
        Page,
        Type,
        Expect,
        Click,
        Select,
        Cell,
        Next,
        Back,
        Finish,
        Cancel,
        Help,
        F1,
        Close, // WM_CLOSE to the top window: Esc, the close box
        Answer,
        Choose,
        Call
    };
    Kind kind = Page;
    int id = 0;
    std::vector<int> numbers;   // select: indexes; cell: row, col
    std::string text;           // type/cell/choose text; answer word
    bool hasText = false;       // choose with a path
    int answer = 0;             // answer: IDOK, IDCANCEL, IDYES, IDNO
    std::function<void()> call; // Call: C++ code run as an action (tests)
    std::string file;           // where it came from, for messages
    int line = 0;
};

// Parses one line. Returns false with a reason in *error for a malformed
// line; true with *isAction false for blank and comment lines.
PORT_API bool ParseScriptLine(const std::string& line, ScriptAction* action, bool* isAction,
                     std::string* error);
// The text with the script's escapes for line breaks, tabs and backslashes,
// and for double quotes when `quotes` is set.
PORT_API std::string EscapeText(const std::string& text, bool quotes = false);
// The text in double quotes with the script's escapes.
PORT_API std::string QuoteText(const std::string& text);

class PORT_API HeadlessBackend : public Backend {
public:
    HeadlessBackend(); // empty script, record mode
    ~HeadlessBackend() override;

    // The longest line an answer file may have, in bytes.
    static constexpr std::size_t kMaxScriptLine = 65536;

    // Reads a script file and opens the transcript file (empty: none).
    // Exit mode. The script is read only when it is a regular file or a
    // pipe (a device or a directory is refused), line by line; a line longer
    // than kMaxScriptLine or holding a NUL byte is an error at that line.
    // Null with "FILE:LINE: reason" (or "FILE: reason") in *error when the
    // script cannot be read or has a bad line, or when the transcript is
    // the script itself (checked before either is touched) or cannot be
    // created; the host then exits with status 3.
    static std::unique_ptr<HeadlessBackend> FromScript(const std::string& scriptPath,
                                                       const std::string& transcriptPath,
                                                       std::string* error);

    // ---- the C++ API (tests) ----
    // Appends script text (several lines). False with the reason for a
    // malformed line (nothing of `text` is appended then).
    bool AddScript(const std::string& text, const std::string& name = "script");
    // Appends one action that runs C++ code when the loop takes it.
    void AddCall(std::function<void()> fn);
    // The transcript so far, one entry per line, without line ends.
    const std::vector<std::string>& Transcript() const { return m_transcript; }
    void ClearTranscript() { m_transcript.clear(); }
    bool Failed() const { return m_failed; }
    const std::string& Failure() const { return m_failure; } // "FILE:LINE: reason"
    // Lines not yet taken (queued answers and choices included).
    size_t PendingActions() const;

    // The program's exit status after the outermost modal run returned
    // `modalResult`: 3 when the run failed or script lines or answers are
    // left over (reported like any failure), or when the transcript could
    // not be written completely ("TRANSCRIPT: cannot write the transcript:
    // reason" on standard error; the run itself went on), else 0 after
    // Finish (12325) or OK, 1 after Cancel and anything else. Closes the
    // transcript.
    int ExitStatus(int modalResult);

    // Fails the run (see the header comment).
    void Fail(const std::string& reason);

    // ---- Backend ----
    void RunDialog(CDialog& dialog) override;
    void RunPropertySheet(CPropertySheet& sheet) override;
    void RunFileDialog(CFileDialog& dialog) override;
    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool ChooseDirectory(const DirectoryRequest& request, std::string* path) override;
    bool ShowHelpTopic(const std::string& book, const std::string& tag, const std::string& title,
                       const std::string& text) override;
    bool ViewTextFile(const std::string& path, const std::string& title) override;
    void PageActivated(CPropertySheet& sheet, CPropertyPage& page) override;
    void WindowChanged(CWnd& wnd, WindowChange change) override;

private:
    enum class LoopKind { Dialog, Sheet, FileDialog };
    void RunLoop(CWnd& wnd, LoopKind kind);
    void QueueLookahead();              // moves answer/choose lines into the queues
    bool TakeAction(ScriptAction* out); // next other action; false at the end
    void Perform(const ScriptAction& a, CWnd& top, LoopKind kind);
    CWnd* FindControl(CWnd& top, int id, bool includeSheetButtons);
    void PressSheetButton(const ScriptAction& a, CWnd& top, int buttonId, const char* name);
    bool ReadScriptFile(const std::string& path); // false: reason in m_failure
    void CloseTranscript();                       // a failure goes to m_transcriptError
    // Parses line `no` of script `name` and appends its action, if any;
    // false with "NAME:NO: reason" in m_failure.
    bool AddScriptLine(const std::string& line, const std::string& name, int no,
                       std::vector<ScriptAction>* parsed);
    void Write(const std::string& line);
    // A comment line of the transcript file (names the controls an action
    // touches); not one of the events Transcript() lists.
    void WriteComment(const std::string& line);
    // Writes a line to the transcript file; a write that fails closes it and
    // keeps the reason for the exit status.
    void WriteToFile(const std::string& line);
    std::string Where() const; // "FILE:LINE" of the current action

    std::deque<ScriptAction> m_script;
    std::deque<ScriptAction> m_answers;
    std::deque<ScriptAction> m_choices;
    std::vector<std::string> m_transcript;
    std::FILE* m_transcriptFile = nullptr;
    std::string m_transcriptPath;
    std::string m_transcriptError; // why the transcript is incomplete
    bool m_exitOnFailure = false;
    bool m_failed = false;
    std::string m_failure;
    std::string m_currentFile = "script";
    int m_currentLine = 0;
    std::string m_lastFile = "script";
    int m_lastLine = 0;
};

} // namespace port::ui
