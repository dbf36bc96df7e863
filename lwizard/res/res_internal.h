// The parts of the wizard's resource set, each registered on its own.
#pragma once

void LwzRegisterDialogTemplates();
void LwzRegisterStringTable();
void LwzRegisterBitmaps();
