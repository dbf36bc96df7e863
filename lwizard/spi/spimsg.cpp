#include "lwizard/spi/spimsg.h"

#include "lwizard/spi/spistate.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kMessageRoom = 8192;

} // namespace

SpiState& SpiGetState() {
    // Never destroyed: handles and caches live until the process ends, and
    // nothing may run after a static destructor has torn them down.
    static SpiState* state = [] {
        auto* made = new SpiState;
        // Room for any message that reports a want of memory, so that
        // setting it takes none.
        made->lastMsg.str().reserve(kMessageRoom);
        return made;
    }();
    return *state;
}

void SpiSetLastMsg(const char* text) {
    SpiGetState().lastMsg = text;
}

void SpiAppendLastMsg(const char* text) {
    SpiGetState().lastMsg += text;
}

const char* SpiFileExceptionText(int cause) {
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
        "Not enough memory.",
    };
    static_assert(sizeof kTexts / sizeof kTexts[0] == SPI_CAUSE_NO_MEMORY + 1);
    if (cause >= 0 && cause < static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return kTexts[cause];
    return "Unknown error occurred.";
}

void SpiFileExceptionText(CString& text, int cause) {
    text = SpiFileExceptionText(cause);
}

void SpiSetLastMsgNoAlloc(const char* format, const char* path, int cause) {
    std::string& msg = SpiGetState().lastMsg.str();
    // Formatted into the room the message holds (cut to it if need be).
    char text[kMessageRoom];
    const int n = std::snprintf(text, sizeof text, format, path, SpiFileExceptionText(cause));
    if (n < 0)
        return;
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1);
    msg.assign(text, std::min(size, msg.capacity()));
}
