#include "lwizard/res/resources.h"

#include "lwizard/res/res_internal.h"

void LwzRegisterResources() {
    // Registering an id again replaces its entry, so calling this again
    // restores the wizard's own set.
    LwzRegisterDialogTemplates();
    LwzRegisterStringTable();
    LwzRegisterBitmaps();
}
