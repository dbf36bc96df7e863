// The class library with its window part, in one include.
#pragma once

#include "port/afx.h"
#include "port/ui/backend.h"
#include "port/ui/controls.h"
#include "port/ui/ddx.h"
#include "port/ui/dialog.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/filedlg.h"
#include "port/ui/geom.h"
#include "port/ui/msgbox.h"
#include "port/ui/propsheet.h"
#include "port/ui/wnd.h"
