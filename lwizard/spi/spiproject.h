// The project-file engine: the merged model of a project's four project
// files (installation, site, project, user) and the cursor-style interface
// through which the rest of the system reads and changes directives.
//
// A project holds programs; a program holds directives; a directive keeps,
// for each level, its own values and its own control keywords, and knows
// which level's values win. Callers select a program, then select, add or
// iterate directives in it, then read or change the current directive's
// values. Names are matched without regard to case; adding never checks for
// a namesake, and look-ups find the first one.
//
// Results: 0 success; -1 failure (text in the last message); 1 program or
// directive not found; 2 end of an iteration; 6 project file already exists.
#pragma once

#include "lwizard/spi/spiapi.h"
#include "port/coll.h"
#include "port/cstring.h"
#include "port/types.h"

#include <memory>

enum SpiLevel { SPI_INSTALL = 0, SPI_SITE = 1, SPI_PROJECT = 2, SPI_USER = 3 };
constexpr int SPI_LEVELS = 4;

// The model behind the project (lwizard/spi/spimodel.h), private to the
// engine: callers hold its objects only through the pointers below and reach
// them through the calls.
class CSpiDirective;
class CSpiFile;
class CSpiProgram;
class CSpiProgramList;

class CFile;
class CStdioFile;

class SPI_API CSpiProject {
public:
    CSpiProject();
    ~CSpiProject();
    CSpiProject(const CSpiProject&) = delete;
    CSpiProject& operator=(const CSpiProject&) = delete;

    // Programs.
    int SelectProgram(const char* name);
    CSpiProgram* AddProgram(const char* name);
    int DeleteProgram(const char* name);
    void DeleteAllPrograms();
    // The program cursor, in the order of the files: RewindPrograms puts it
    // on the first program; GetNextProgramName makes the program it is on
    // the current one (no directive is current then), gives its name and
    // moves on. 0, or 2 after the last program (the current one stays).
    void RewindPrograms();
    int GetNextProgramName(CString& name);

    // Directives of the current program.
    void RewindDirectives();
    int GetNextDirectiveName(CString& name);
    int SelectDirective(const char* name);
    void SelectOrAddDirective(const char* name);
    // The level the current directive's values come from (SPI_INSTALL to
    // SPI_USER), the one whose values the value calls give; -1 when no
    // directive is current.
    int GetDirectiveLevel() const;
    // The control keywords `level` gives the current directive: 0 when a
    // control section of that level names it (`keywords` := its keywords in
    // order, perhaps none); 1 when none does (`keywords` emptied); -1 when no
    // directive is current or `level` is no level.
    int GetDirectiveControls(int level, CStringList& keywords) const;

    // Values of the current directive (those of its winning level).
    void RewindValues();
    int GetNextValue(CString& value);
    int GetDirectiveValue(const char* name, CString& value);
    int AddValue(const char* value);
    int AddBoolValue(BOOL flag, int style);
    int ClearValues();
    int SetValue(const char* value);
    int SetBoolValue(BOOL flag, int style);
    void SetDirective(const char* name, const char* value);
    void SetBoolDirective(const char* name, BOOL flag, int style);
    int BoolValueDiffers(BOOL flag, int style);

    // Files.
    int OpenProject(const char* projectFile);
    int OpenDefaults();
    int CreateProjectFile(const char* path, BOOL overwrite);
    // Saves the project file and, when one was found, the user file.
    // With writeAll FALSE, directives that merely repeat the defaults are
    // left out of the project file; TRUE writes every marked directive.
    int Save(BOOL writeAll);
    // For a read-modify-write by a tool: takes the lock file the save of
    // project file `path` writes through (`<file>.lock`, see CFile's atomic
    // save), before the project is read, and holds it until the next Save
    // renames it over the file (or the project goes, which removes it). A
    // second writer is refused meanwhile, so that no change is lost. 0, or
    // -1 with the save failure as the last message (a held lock gets the
    // sentence about another tool's lock).
    int LockProjectFile(const char* path);
    // 0 when `path` may be opened as the project file; -1, with the last
    // message, when it is the installation's own file, whether named so (with
    // any separators) or reached through another spelling or a link.
    static int CheckProjectPath(const char* path);
    int GetProjectDir(CString& dir);
    void GetLevelFileName(CString& name, int level);
    static void GetLastErrorMsg(CString& msg);

    // The project log: append one block (the directive's report, when one
    // is given, is appended to `text` as well).
    void LogError(CString& text, CSpiDirective* directive);
    void LogInformation(CString& text, CSpiDirective* directive);
    void WriteDirectiveReport(CStdioFile* file, CString& text, CSpiDirective* directive);

    int OpenInstallFile();
    int OpenSiteFile();
    int OpenProjectFile();
    int OpenUserFile();
    int PruneDefaults();

    std::unique_ptr<CSpiProgramList> m_programs;
    CString m_strPath;
    CString m_strFullPath;
    int m_nNewLevel = SPI_PROJECT;
    BOOL m_bExpand = TRUE;
    CSpiProgram* m_pCurProgram = nullptr;
    CSpiDirective* m_pCurDirective = nullptr;
    CString m_strLogPath;

private:
    std::unique_ptr<CFile> m_pLock; // the held lock of LockProjectFile
    bool m_bOutOfMemory = false;    // the last open failed for want of memory
    // The installation and site files as the last open read them (see
    // PruneDefaults); null when the model cannot stand for them.
    struct DefaultsSeen;
    std::unique_ptr<DefaultsSeen> m_pDefaultsSeen;
    void SeeDefaults();
    void ForgetDefaults();
    bool PruneFromModel();
    int OpenLevels(const char* projectFile);
    int TakeLock(const char* path);
    int SaveThrough(const CString& target, BOOL writeAll, CFile* held);
    int OpenSetupLevel(int level);
    int ReadFile(CSpiFile& file, SpiLevel level);
    void LogBlock(const char* head, CString& text, CSpiDirective* directive);
    // The refusal of a change: log block, message box, last message; -1.
    int RefuseSet(const char* value, bool topmost);
    int RefuseClear();
    void PlaceLog();
};
