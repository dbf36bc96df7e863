// The kit's promise to a host, checked by linking: includes every installed
// header and calls at least one function of each class and each free
// function they declare that a host would call, so that a declaration whose
// definition liblwizard.so, libport.so or libgxgrid.so does not export fails
// the link. Built against an installed copy by check.sh, which also checks
// that every class an installed header defines is named here. Never run.
#include "lwizard/commonbase.h"
#include "lwizard/dmconvertexisting.h"
#include "lwizard/dmcreatelocalworkarea.h"
#include "lwizard/dmcreateoptions.h"
#include "lwizard/dmjoin.h"
#include "lwizard/dmnewproj.h"
#include "lwizard/dmnondmnewproj.h"
#include "lwizard/dmprojtype.h"
#include "lwizard/dmusers.h"
#include "lwizard/dm/dmapi.h"
#include "lwizard/entry.h"
#include "lwizard/lmanlibspage.h"
#include "lwizard/lwznewprojpage.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/lwzprojsumpage.h"
#include "lwizard/projdialogs.h"
#include "lwizard/spi/spiapi.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/util/libutil.h"
#include "port/afx.h"
#include "port/coll.h"
#include "port/cstring.h"
#include "port/exceptions.h"
#include "port/file.h"
#include "port/os.h"
#include "port/resources.h"
#include "port/runtime.h"
#include "port/types.h"
#include "port/ui/afxwin.h"
#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/ddx.h"
#include "port/ui/dialog.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/filedlg.h"
#include "port/ui/geom.h"
#include "port/ui/headless.h"
#include "port/ui/interface.h"
#include "port/ui/msgbox.h"
#include "port/ui/propsheet.h"
#include "port/ui/wnd.h"
#include "suite/grid/gxgridwnd.h"

#include <string>

namespace {

// A page of the host's own, on the wizard's page base.
class ProbePage : public CCommonBase {
public:
    // The number only has to select the constructor; no page is ever shown.
    ProbePage() : CCommonBase(1) {}
    // Declaring this override makes ProbePage a class with its own virtual table in this program.
    // The table refers to the inherited virtual functions too, so the link also needs those this
    // code never calls.
    void AppendSummary(CString& text) override { text += "probe"; }
};

// The class library's environment seam, wrapped as a host would.
class ProbeEnv : public port::EnvWrapper {
public:
    // Hands the default environment to the wrapper, which is how a host would override single
    // operations and keep the others.
    ProbeEnv() : EnvWrapper(port::Env::Default()) {}
};

// A dialog of the host's own, with its message map.
class ProbeDialog : public CDialog {
public:
    ProbeDialog() : CDialog(1) {}
    // Calls GetMessageMap from inside the class, as a derived dialog may, and hands out the
    // entries so that the table below is really used.
    const AFX_MSGMAP_ENTRY* Entries() const {
        const AFX_MSGMAP* map = GetMessageMap();
        return map->lpEntries;
    }

protected:
    // The handler is empty, but the ON_BN_CLICKED entry takes its address and needs a member
    // without parameters.
    afx_msg void OnProbe() {}
    DECLARE_MESSAGE_MAP()
};

// Defines what DECLARE_MESSAGE_MAP declared. The map also refers to the one of CDialog, so the
// link needs the base class's map as well.
BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
ON_BN_CLICKED(1, OnProbe)
END_MESSAGE_MAP()

int Wizard() {
    // Results are added up and returned just so that they are used; the total has no meaning.
    int sum = 0;
    CString text;
    ProbePage own;
    own.AppendSummary(text);

    // The pages are members of the sheet, so this one object supplies the page objects used below.
    CLwzNewProjSheet sheet(1u, 0);
    sum += sheet.GetPageKind(RUNTIME_CLASS(DMJoin)) != nullptr;
    sheet.AddNextPageToWizard(&sheet.m_newProjPage, &sheet.m_libsPage);
    // Refers to the getter and the setter in one statement.
    sheet.SetDebugMode(sheet.GetDebugMode());
    sum += sheet.m_dmJoin.OnSetActive();
    // The references to the sheet's members spell out the page classes by name, which is what
    // check.sh looks for.
    DMJoin& join = sheet.m_dmJoin;
    sum += join.IsRegisteredUser("login", "file.cpm");
    DMConvertExisting& convert = sheet.m_dmConvertExisting;
    text += convert.GetLibDefines();
    DMCreateLocalWorkArea& workArea = sheet.m_dmCreateLocalWorkArea;
    sum += workArea.OnSetActive();
    DMCreateOptions& options = sheet.m_dmCreateOptions;
    sum += static_cast<int>(options.OnWizardNext());
    DMNewProj& newProject = sheet.m_dmNewProj;
    newProject.AppendSummary(text);
    DMNonDMNewProj& plainProject = sheet.m_dmNonDMNewProj;
    sum += plainProject.OnInitDialog();
    DMProjType& type = sheet.m_dmProjType;
    sum += type.OnSetActive();
    DMUsers& team = sheet.m_dmUsers;
    CStringList recipients;
    sum += team.ComposeTeamMail(text, recipients);
    CLmanLibsPage& libraries = sheet.m_libsPage;
    text += libraries.GetLibDefines();
    CLwzNewProjPage& name = sheet.m_newProjPage;
    name.AppendSummary(text);
    CLwzProjSumPage& summary = sheet.m_projSumPage;
    sum += summary.RefreshProjectValues();
    CComboBox libs;
    // Called through the class, without a page object. One string serves all six text parameters,
    // since only the types matter to the link.
    CLwzProjSumPage::LwzCreateExpandCfgFile(libs, text, text, text, text, text, text);

    DmTeamMember member;
    text += member.Field(0);
    UserGridWnd grid;
    grid.SetupGrid();
    CGXGridWnd plainGrid;
    sum += plainGrid.Initialize();
    sum += DmGetLoginName(text);

    CLwzProjOpenDialog open;
    sum += open.HasProjPathName(IDOK);
    text += open.GetProjPathName();
    CLwzProjImportDialog import;
    sum += static_cast<int>(import.DoModal());
    // Reads just a field; it is the construction and destruction of the dialog that can need the
    // library.
    CLwzProjExportDialog exportDialog;
    sum += exportDialog.m_bFullExport;

    char buffer[4096] = "";
    sum += createLibraryProject(nullptr, buffer);
    sum += LwzLastCreationOutcome();
    sum += LwzLastCreationFailed();
    LwzGetTagname(&text, 140298);
    // Arrays, because a string literal does not convert to a plain char pointer in C++.
    char book[] = "quiver", tag[64] = "0x2240A";
    LwzStartLexidor(book, tag);
    return sum + text.GetLength();
}

int Engine() {
    CSpiProject project;
    CString text;
    CStringList keywords;
    // The operands of + are evaluated in no fixed order. That does not matter for linking, but a
    // host has to make such calls one after the other.
    int sum = CSpiProject::CheckProjectPath("p.cpm") + project.LockProjectFile("p.cpm") +
              project.OpenProject("p.cpm") + project.OpenDefaults() +
              project.CreateProjectFile("q.cpm", FALSE);
    // Shows the walk over programs, directives and values: rewind, then fetch until the result is
    // not 0. The inner levels are rewound for each outer item. The loops share text, so a
    // program's name is overwritten once its directives are read; the position is kept in project.
    project.RewindPrograms();
    while (project.GetNextProgramName(text) == 0) {
        project.RewindDirectives();
        while (project.GetNextDirectiveName(text) == 0) {
            sum += project.GetDirectiveLevel() + project.GetDirectiveControls(SPI_SITE, keywords);
            project.RewindValues();
            while (project.GetNextValue(text) == 0)
                ++sum;
        }
    }
    sum += project.SelectProgram("Global") + project.DeleteProgram("GDM");
    project.AddProgram("GDM");
    sum += project.SelectDirective("owner");
    project.SelectOrAddDirective("owner");
    sum += project.GetDirectiveValue("owner", text) + project.AddValue("v") +
           project.AddBoolValue(TRUE, 0) + project.ClearValues() + project.SetValue("v") +
           project.SetBoolValue(FALSE, 1) + project.BoolValueDiffers(TRUE, 1);
    project.SetDirective("a", "b");
    project.SetBoolDirective("c", TRUE, 0);
    sum += project.OpenInstallFile() + project.OpenSiteFile() + project.OpenProjectFile() +
           project.OpenUserFile() + project.PruneDefaults() + project.GetProjectDir(text);
    project.GetLevelFileName(text, SPI_USER);
    CSpiProject::GetLastErrorMsg(text);
    project.LogError(text, nullptr);
    project.LogInformation(text, nullptr);
    // Never opened; it only supplies an argument of the right type.
    CStdioFile report;
    project.WriteDirectiveReport(&report, text, nullptr);
    sum += project.Save(FALSE);
    project.DeleteAllPrograms();
    sum += SpiGetSiteFilePath(text) + SpiGetUserFilePath(text);
    return sum;
}

int Utilities() {
    CStringList files;
    // LwzGetRecursiveFiles is called without and, below, with its last argument, so both ways of
    // calling it must compile and link.
    LwzGetRecursiveFiles("lib", files);
    CString tooLong;
    int sum = LwzGetRecursiveFiles("lib", files, &tooLong);
    return sum + LwzCreateRecursiveDirectory("dir") + LwzCopyLibrary("from", "to") +
           static_cast<int>(files.GetCount());
}

int DesignManagement() {
    // Taking the address of DmDefaultOutput makes the link need its definition without a call.
    DmSetMessageOutput(&DmDefaultOutput);
    DmInitialize("tvx.lib");
    DmAddItem(nullptr, nullptr, nullptr, "file");
    std::vector<DmStatusRecord> status;
    int sum = DmItemStatus(status);
    // sum holds nothing but the result of DmItemStatus at this point, so it can be passed on as
    // the code to report.
    sum += DmReportResult(sum, "status");
    DmAddItem(nullptr, nullptr, nullptr, "file");
    std::vector<DmHistoryRecord> history;
    sum += DmItemHistory(history);
    // DmCheckIn appears with and without its second argument, to cover both forms a host may
    // write.
    sum += DmCheckIn(nullptr) + DmCheckIn(nullptr, DM_CHECKIN_FORCE);
    sum += DmCheckOut(DM_CHECKOUT_NOLOCK, 0) + DmCleanup(FALSE);
    return sum + static_cast<int>(status.size() + history.size());
}

int Interface() {
    port::ui::UiOptions options;
    // The headless kind asks for no display.
    options.kind = port::ui::UiKind::Headless;
    std::string error;
    std::unique_ptr<port::ui::UserInterface> ui = port::ui::UserInterface::Start(options, &error);
    // Start can return null, and then the length of its error text is returned instead. The cast
    // gives both branches the type int.
    return ui ? ui->Finish(0) : static_cast<int>(error.size());
}

int ClassLibrary() {
    int sum = 0;
    CString text("probe");
    text.MakeUpper();
    text = text + "!";
    CStringList strings;
    strings.AddTail(text);
    CPtrList pointers;
    pointers.AddTail(&sum);
    CObList objects;
    sum += static_cast<int>(objects.GetCount() + pointers.GetCount() + strings.GetCount());
    POSITION position = strings.GetHeadPosition();
    // The cast is there to name __POSITION, the structure behind the POSITION handle.
    sum += static_cast<__POSITION*>(position) != nullptr;

    // Created with new because Delete() is to release it. The two exceptions below are local
    // objects that end with the function, so Delete() is not called on them.
    CException* exception = new CMemoryException;
    text += exception->GetErrorText();
    exception->Delete();
    CFileException fileError(CFileException::fileNotFound, -1, "f");
    text += fileError.GetErrorText();
    CArchiveException archiveError;
    text += archiveError.GetErrorText();
    CFile file;
    sum += file.Open("f", CFile::modeRead);
    CStdioFile lines;
    sum += lines.Open("f", CFile::modeRead);

    port::FileStat stat{};
    sum += static_cast<int>(port::Env::Current()->Stat("f", &stat).value());
    std::vector<port::DirEntry> entries;
    sum += static_cast<int>(port::Env::Current()->ReadDirectory(".", &entries).value());
    // Filled in but passed to nothing: the structure only has to be named and usable.
    port::SpawnOptions spawn;
    spawn.workingDirectory = "/";
    ProbeEnv env;
    // env is declared first, so scoped is destroyed before the environment it points to.
    port::ScopedEnv scoped(&env);
    sum += port::SameFile("a", "b");
    sum += port::FileExists(port::AsIs("a\\b"));

    BitmapResource bitmap{};
    AfxRegisterBitmap(bitmap);
    sum += AfxFindBitmap(0) != nullptr;
    const CRuntimeClass* runtime = RUNTIME_CLASS(CObject);
    sum += runtime->IsDerivedFrom(RUNTIME_CLASS(CObject));
    // A CFile seen through its base class: IsKindOf has to find the type at run time, and
    // RUNTIME_CLASS(CFile) needs the class's own record to be exported.
    CObject* object = &file;
    sum += object->IsKindOf(RUNTIME_CLASS(CFile));
    return sum + text.GetLength();
}

int Windows() {
    int sum = 0;
    // The two requests are only built, not shown; setting a field proves the type complete.
    port::ui::MessageBoxRequest box;
    box.text = "probe";
    port::ui::DirectoryRequest directory;
    directory.title = "probe";
    std::string error;
    std::unique_ptr<port::ui::HeadlessBackend> headless =
        port::ui::HeadlessBackend::FromScript("script", "", &error);
    // Keeps the pointer that AfxSetBackend returns so that it can be put back below.
    port::ui::Backend* backend = AfxSetBackend(headless.get());
    port::ui::ScriptAction action;
    sum += static_cast<int>(action.kind);
    // Has to come before the function returns, when headless destroys the backend it owns.
    AfxSetBackend(backend);

    CRect rect(0, 0, 10, 10);
    CPoint point(1, 1);
    CSize size(2, 2);
    // The plain structures have no constructors, so {} is what zeroes their fields before they are
    // added up.
    POINT plainPoint{};
    SIZE plainSize{};
    // Requires that a CRect converts to a plain RECT.
    RECT plainRect = rect;
    sum += rect.Width() + point.x + size.cx + plainPoint.x + plainSize.cx + plainRect.left;

    CWnd window;
    sum += window.GetDlgCtrlID();
    port::ui::Mnemonic mnemonic = port::ui::ParseMnemonic("&Next >");
    sum += mnemonic.key();
    // Uses the window through CCmdTarget, which names the base class and calls GetRuntimeClass on
    // it.
    CCmdTarget* target = &window;
    sum += target->GetRuntimeClass() != nullptr;
    // Does its work in the constructor and destructor, so declaring it is enough to need both.
    CWaitCursor wait;
    CFont font;
    sum += font.m_nPointSize;
    NMHDR header{};
    HELPINFO help{};
    sum += static_cast<int>(header.code) + help.iContextType;
    ProbeDialog own;
    sum += own.Entries() != nullptr;

    CEdit edit;
    edit.SetSel(0, -1);
    CButton button;
    sum += button.GetCheck();
    CStatic picture;
    sum += static_cast<int>(picture.GetBitmapID());
    CListBox list;
    sum += list.GetCount();
    CComboBox combo;
    sum += combo.AddString("probe");
    CGridCtrl cells;
    sum += cells.GetRowCount();

    CDialog dialog(1);
    // FALSE stands for the direction from the variables to the controls.
    CDataExchange exchange(&dialog, FALSE);
    exchange.PrepareCtrl(1);
    sum += static_cast<int>(dialog.DoModal());
    DlgTemplate layout;
    DlgItemTemplate item;
    layout.items.push_back(item);
    AfxRegisterDialogTemplate(layout);
    sum += AfxFindDialogTemplate(1) != nullptr;

    OPENFILENAME names;
    sum += static_cast<int>(names.lStructSize);
    CFileDialog files(TRUE, "cpm");
    // The file dialog is run through a pointer to its base, so CCommonDialog is named and its
    // DoModal used.
    CCommonDialog* common = &files;
    sum += static_cast<int>(common->DoModal());
    port::ui::FolderListing listing = port::ui::ListFolder(".", "*.cpm", true);
    sum += static_cast<int>(listing.files.size());

    PROPSHEETHEADER sheetHeader{};
    PROPSHEETPAGE pageHeader{};
    sum += static_cast<int>(sheetHeader.dwFlags + pageHeader.dwFlags);
    CPropertySheet sheet("probe");
    CPropertyPage page(1);
    sheet.AddPage(&page);
    sum += static_cast<int>(sheet.DoModal());
    sum += AfxMessageBox("probe");
    return sum;
}

} // namespace

int main() {
    // Calling all seven groups matters even though nothing is run: the compiler may drop a
    // function in an unnamed namespace that nobody calls, and its references to the libraries
    // would go with it, so the link would no longer check them. A new group has to be added here.
    return Wizard() + Engine() + Utilities() + DesignManagement() + Interface() + ClassLibrary() +
           Windows();
}
