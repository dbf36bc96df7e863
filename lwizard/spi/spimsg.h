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

// The cause the engine gives a failure for want of memory, past the file
// exception's own codes: its text is "Not enough memory.".
constexpr int SPI_CAUSE_NO_MEMORY = 15;

// `text` := the fixed English text for a file-exception cause code
// (0 to 14, and SPI_CAUSE_NO_MEMORY); "Unknown error occurred." for any
// other code.
void SpiFileExceptionText(CString& text, int cause);
// The same text, as a constant that lives as long as the program.
const char* SpiFileExceptionText(int cause);

// Sets the last message to `format` filled with `path` and the text of
// `cause`, without taking memory for it beyond what the message holds
// already (for a failure for want of memory).
void SpiSetLastMsgNoAlloc(const char* format, const char* path, int cause);
