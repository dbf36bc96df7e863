// The engine's last message and the texts of file-error causes.
//
// The engine shows none of its failures itself (control-setting refusals
// excepted): every operation that fails or notes something leaves its text
// in one process-wide last message, which callers fetch with
// CSpiProject::GetLastErrorMsg and show. Failures begin with "SPI_ERROR: ",
// notes with "SPI_NOTE: ".
#pragma once

#include "port/cstring.h"

// Replaces the last message.
void SpiSetLastMsg(const char* text);

// Appends to the last message (the library-access messages accumulate).
void SpiAppendLastMsg(const char* text);

// `text` := the fixed English text for a file-exception cause code
// (0 to 14); "Unknown error occurred." for any other code.
void SpiFileExceptionText(CString& text, int cause);
