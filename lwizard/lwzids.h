// The wizard's resource ids that a host passes to it (the rest are the
// wizard's own business).
#pragma once

// The wizard's title, "Project Wizard": the caption a host gives the sheet,
// CLwzNewProjSheet sheet(IDS_LWZ_PROJECTWIZARD, bUsingDM, pParentWnd).
#define IDS_LWZ_PROJECTWIZARD 60200
