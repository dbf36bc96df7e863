// Control-setting refusals and the project log cpm.log.
#include "lwizard/spi/spimodel.h"

#include "lwizard/spi/spistate.h"

#include "port/ui/msgbox.h"
#include "port/ui/wnd.h"

#include <utility>

namespace {

// The set, clear and delete refusals all show this title, since each goes through ShowRefusalBox.
const char kCaption[] = "Project Directive Settings";

// Shows a refusal in a modal error box over the application's main window.
void ShowRefusalBox(const CString& text, bool topmost) {
    UINT type = MB_OK;
    type |= MB_ICONERROR;
    if (topmost)
        type |= MB_TOPMOST;
    // The only answer is OK.
    (void)port::ui::ShowMessageBox(AfxGetMainWnd(), text, kCaption, type);
}

} // namespace

// Turns a level into the file name that reports and refusals show. The project level gives its
// real path, or a placeholder while none is set. A number outside the four levels, such as -1 for
// an unknown lock level, gives an empty name.
void CSpiProject::GetLevelFileName(CString& name, int level) {
    switch (level) {
    case SPI_INSTALL:
        name = "tvx.cpm";
        break;
    case SPI_SITE:
        name = "site.cpm";
        break;
    case SPI_PROJECT:
        name = m_strPath.IsEmpty() ? CString("<project>.cpm") : m_strPath;
        break;
    case SPI_USER:
        name = "user.cpm";
        break;
    default:
        name.Empty();
        break;
    }
}

void CSpiProject::LogError(CString& text, CSpiDirective* directive) {
    LogBlock("Error------------------------------------------------------\n\n", text, directive);
}

void CSpiProject::LogInformation(CString& text, CSpiDirective* directive) {
    LogBlock("Information------------------------------------------------\n\n", text, directive);
}

// Appends one block to the log. `text` is also an output: once the directive's report is written
// it is added there, so the caller's message grows. If the log has no directory or does not open,
// `text` comes back unchanged and the reason is left as the last message.
void CSpiProject::LogBlock(const char* head, CString& text, CSpiDirective* directive) {
    if (m_strLogPath.IsEmpty()) {
        std::string dir = port::GetSystemTempDirectory();
        if (dir.empty()) {
            SpiSetLastMsg("Could not find TMP/$TEMP environment variable to write cpm.log to");
            return;
        }
        // Kept in the member, so the temporary directory is looked up only while no log path is
        // set.
        m_strLogPath = CString(dir + "/cpm.log");
    }
    // The log's name is known to everyone who can list its directory: only
    // the caller's own file is written, otherwise a private one beside it.
    CStdioFile log;
    CFileException error;
    // modeCreate with modeNoTruncate makes a missing log but keeps the blocks already in an
    // existing one.
    if (!log.Open(m_strLogPath,
                  CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::typeBinary |
                      CFile::modeOwnFile,
                  &error)) {
        CString why, msg;
        SpiFileExceptionText(why, error.m_cause);
        msg.Format("SPI_ERROR: Failed to create/open log file \"%s\". %s", m_strLogPath.GetString(),
                   why.GetString());
        SpiSetLastMsg(msg);
        return;
    }
    // The open may have settled on another file than the one asked for; keeping its path sends
    // later blocks to the same log.
    m_strLogPath = log.GetFilePath();
    try {
        // Without this the block would overwrite the start of the log.
        log.SeekToEnd();
        log.WriteString(head);
        WriteDirectiveReport(&log, text, directive);
        log.WriteString("-----------------------------------------------------------\n\n\n");
        // Closing inside the try lets a failure to flush buffered text be caught like a failed
        // write.
        log.Close();
    } catch (CFileException* e) {
        // A block that cannot be written is lost; the caller's message
        // still carries the text.
        e->Delete();
        log.Abort();
    }
}

// Writes `text`, then, when a directive is given, its values and control keywords at every level
// and the winning value.
void CSpiProject::WriteDirectiveReport(CStdioFile* file, CString& text, CSpiDirective* directive) {
    file->WriteString(text);
    if (!directive)
        return;
    // A reference to the shared state's buffer, so the assignment below discards the previous
    // report and this one remains there after the return.
    CString& r = SpiGetState().report;
    r = "\nDirective Value at\n";
    CString where;
    // Each level gets a line, even without values. Values a and b with the keyword lock at the
    // installation level give: tvx.cpm:  "a" "b" (  "lock" )
    for (int level = 0; level < SPI_LEVELS; ++level) {
        GetLevelFileName(where, level);
        r.AppendFormat("\t%s: ", where.GetString());
        for (const CString& v : directive->Values(level).m_list)
            r.AppendFormat(" \"%s\"", v.GetString());
        const CSpiValueList& controls = directive->Controls(level);
        if (!controls.IsEmpty()) {
            r += " ( ";
            for (const CString& v : controls.m_list)
                r.AppendFormat(" \"%s\"", v.GetString());
            r += " ) ";
        }
        r += "\n";
    }
    r.AppendFormat("\nThe winning value for the directive \"%s\" is ",
                   directive->m_strName.GetString());
    // The const overload only looks the list up; the other one would make a missing list in the
    // directive merely to print it.
    for (const CString& v : std::as_const(*directive).Winning().m_list)
        r.AppendFormat(" \"%s\"", v.GetString());
    GetLevelFileName(where, directive->m_nLevel);
    r.AppendFormat("\nread from \"%s\"\n", where.GetString());
    file->WriteString(r);
    // Reached only if the write did not throw, so a failed write leaves the caller's text without
    // the report.
    text += r;
}

// Needs a current directive; a missing program or a null value is shown as empty text. The result
// is always -1, for the caller to pass on.
int CSpiProject::RefuseSet(const char* value, bool topmost) {
    CSpiDirective* d = m_pCurDirective;
    CString text;
    text.Format("The directive \"%s:%s\"\ncannot be set to value \"%s\"\nbecause of the following "
                "control settings.\n",
                m_pCurProgram ? m_pCurProgram->m_strName.GetString() : "", d->m_strName.GetString(),
                value ? value : "");
    LogError(text, d);
    int level = -1;
    (void)d->GetLockLevel(level); // refused, so locked: the level is found
    CString where;
    GetLevelFileName(where, level);
    ShowRefusalBox("The directive " + d->m_strName + " cannot be set to value " +
                       (value ? value : "") + " because the directive \nis locked at " + where,
                   topmost);
    // By now `text` includes the report LogError added, while the box showed only the short
    // wording. Setting it last also replaces any message about the log itself.
    SpiSetLastMsg(text);
    return -1;
}

int CSpiProject::RefuseClear() {
    CSpiDirective* d = m_pCurDirective;
    CString text;
    text.Format(
        "The value of directive \"%s:%s\"\ncannot be modified because of the following control "
        "settings.\n",
        m_pCurProgram ? m_pCurProgram->m_strName.GetString() : "", d->m_strName.GetString());
    LogError(text, d);
    int level = -1;
    (void)d->GetLockLevel(level); // refused, so locked: the level is found
    CString where;
    GetLevelFileName(where, level);
    ShowRefusalBox("The directive " + d->m_strName +
                       " cannot be modified because the directive \nis locked at " + where,
                   false);
    SpiSetLastMsg(text);
    return -1;
}

// Returns -1 both for an unknown name, silently, and for a controlled program, with log, box and
// last message. Control at the user level does not prevent deletion.
int CSpiProject::DeleteProgram(const char* name) {
    std::size_t index = 0;
    CSpiProgram* p = m_programs->FindIndexed(name, index);
    if (!p)
        return -1;
    for (const CSpiDirective* d : p->m_directives.m_list) {
        if (d->HasControl(SPI_INSTALL) || d->HasControl(SPI_SITE) || d->HasControl(SPI_PROJECT)) {
            CString text;
            text.Format(
                "The program \"%s\"\ncannot be deleted because some of the directives\nin the "
                "program are controlled.\n",
                p->m_strName.GetString());
            CString box = text;
            // With no directive nothing is appended, so log, box and last message carry the same
            // wording.
            LogError(text, nullptr);
            ShowRefusalBox(box, false);
            SpiSetLastMsg(text);
            return -1;
        }
    }
    // This destroys the program and its directives, so both current pointers are cleared
    // afterwards, whichever program they referred to.
    m_programs->RemoveAt(index);
    m_pCurProgram = nullptr;
    m_pCurDirective = nullptr;
    return 0;
}
