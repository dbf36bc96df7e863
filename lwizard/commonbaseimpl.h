// The wizard pages' own help state, private to the wizard.
#pragma once

#include "lwizard/commonbase.h"

// Process-wide help state: whether the start of the help server was already
// attempted (it is attempted at most once per process).
struct LwzHelpState {
    bool bServerStartAttempted = false;
};
LwzHelpState& LwzGetHelpState();
