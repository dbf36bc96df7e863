// Marks what liblwizard.so exports of the project-file engine; everything
// else is hidden. The engine has its own macro because it does not include
// the wizard above it. Besides CSpiProject (lwizard/spi/spiproject.h) the
// engine exports the look-ups of the two project files every project reads
// beside its own, declared here.
#pragma once

#include "port/cstring.h"

#define SPI_API __attribute__((visibility("default")))

// The site and user project files as the setup-file search finds them
// ("tvxsetup/projmgr/site.cpm", "tvxsetup/projmgr/user.cpm"): 0 found
// (`path` set; a hit relative to the current directory made absolute); 1 not
// found; -1 the search service could not be
// initialised. Answered from a process-wide cache once found. Failures set
// the engine's last message (CSpiProject::GetLastErrorMsg).
SPI_API int SpiGetSiteFilePath(CString& path);
SPI_API int SpiGetUserFilePath(CString& path);
