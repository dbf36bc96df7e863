// Marks what liblwizard.so exports of the design-management layer;
// everything else is hidden. The layer has its own macro because it does not
// include the wizard above it.
#pragma once
#define DM_API __attribute__((visibility("default")))
