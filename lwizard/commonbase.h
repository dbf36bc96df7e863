// The base of every wizard page, and the help launch all pages share.
#pragma once

#include "lwizard/lwzapi.h"
#include "port/ui/afxwin.h"

#include <initializer_list>

class CLwzNewProjSheet;

// The help tag of a help id: "0x" and the id in upper-case hexadecimal
// (140298 gives "0x2240A").
LWZ_API void LwzGetTagname(CString* pTagname, int nHelpId);

// Shows the topic `tag` of help book `book`. The first call of the process
// also starts the help server; when that fails the user is told once, and
// the topic is asked for all the same. A topic that cannot be shown is
// reported on every call. `tag` is a buffer of at least 50 characters.
LWZ_API void LwzStartLexidor(char* book, char* tag);

// A wizard page. Derived pages bind themselves to their dialog template,
// answer help requests with their help id (OnHelpInfo and OnNotify, through
// the helpers below), post their wizard buttons when they become active and
// append what the user chose on them to the summary.
class LWZ_API CCommonBase : public CPropertyPage {
    DECLARE_DYNAMIC(CCommonBase)
public:
    explicit CCommonBase(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CCommonBase() override;

    // Appends the lines that describe what the user chose on this page, each
    // ended by "\r\n". Called by the summary page on every page of the sheet,
    // in page order, whenever the summary becomes active.
    virtual void AppendSummary(CString& text) = 0;

protected:
    // The sheet that hosts the page (its parent window).
    CLwzNewProjSheet* GetNewProjSheet() const;

    // Shows the page's help topic nHelpId from the wizard's help book.
    static void ShowHelpTopic(int nHelpId);
    // F1: shows the topic when the request comes from a window; the request
    // always counts as handled (TRUE).
    static BOOL HelpOnF1(const HELPINFO* pHelpInfo, int nHelpId);
    // The sheet's Help button: TRUE when lParam is the Help notification, which
    // it answers with the topic, giving the keyboard focus back to the page.
    // FALSE for every other notification, which belongs to the base handler.
    BOOL HelpOnNotify(LPARAM lParam, int nHelpId);

    // The browse button: reads the controls, lets the user choose a directory
    // and, when one was chosen, stores it in strDirectory and writes the
    // members back to the controls.
    void BrowseForDirectory(CString& strDirectory);

    // A directory that is not manageable is taken only when the user says so:
    // "Warning: Directory DIR is not manageable." then pszUse ("Checkins from
    // this area" or "Checkout to this area") and the question. TRUE when the
    // directory is manageable or the user answered Yes.
    static BOOL AcceptUnmanageableDirectory(const CString& strDir, const char* pszUse);

    // Locations the page has accepted, made absolute against the current
    // directory and written back to the controls: Finish works in other
    // directories, so they keep the meaning they had when checked.
    void KeepLocations(std::initializer_list<CString*> locations);

    // Posts the wizard-buttons request (PSWIZB_BACK | PSWIZB_NEXT | ...) to
    // the sheet; it takes effect after the current handler.
    void PostWizardButtons(DWORD dwFlags);
};
