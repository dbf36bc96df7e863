/*
 * Keeps the process-wide engine state, with the last message inside it, and turns file-error
 * causes into English. The state is created on first use, and both message functions reach it
 * through the same accessor, one replacing the text and the other extending it. Cause texts are
 * found by position, so their order must follow the cause codes.
 */
#include "lwizard/spi/spimsg.h"

#include "lwizard/spi/spistate.h"

SpiState& SpiGetState() {
    // Never destroyed: handles and caches live until the process ends, and
    // nothing may run after a static destructor has torn them down.
    static SpiState* state = new SpiState;
    return *state;
}

void SpiSetLastMsg(const char* text) {
    SpiGetState().lastMsg = text;
}

void SpiAppendLastMsg(const char* text) {
    SpiGetState().lastMsg += text;
}

void SpiFileExceptionText(CString& text, int cause) {
    static const char* const kTexts[] = {
        "No error occurred.",
        "An unspecified error occurred.",
        "The file could not be located.",
        "All or part of the path is invalid.",
        "The permitted number of open files was exceeded.",
        "The file could not be accessed.",
        "There was an attempt to use an invalid file handle.",
        "The current working directory cannot be removed.",
        "There are no more directory entries.",
        "There was an error trying to set the file pointer.",
        "There was a hardware error.",
        "SHARE.EXE was not loaded, or a shared region was locked.",
        "There was an attempt to lock a region that was already locked.",
        "The disk is full.",
        "The end of file was reached.",
    };
    // The bound is taken from the table's 15 entries, so 14 gives the end-of-file text while 15
    // and -1 give the fallback.
    if (cause >= 0 && cause < static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        text = kTexts[cause];
    else
        text = "Unknown error occurred.";
}
