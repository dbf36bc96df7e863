// The wizard's resources: dialog templates, string table, bitmaps.
#pragma once

// Registers every resource of the wizard with the window model. Safe to call
// more than once.
void LwzRegisterResources();
