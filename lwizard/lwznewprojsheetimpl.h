// The wizard's own way to run the sheet, private to the wizard.
#pragma once

#include "lwizard/lwznewprojsheet.h"

// Runs the wizard that createLibraryProject stands for: the DM sheet
// captioned "New Build Area"; after Finish the project file path is written
// to pszBuffer. Returns the sheet's modal result (ID_WIZFINISH or IDCANCEL).
int LwzRunNewProjectWizard(CWnd* pParentWnd, char* pszBuffer);
