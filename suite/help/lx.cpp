/*
 * Offers the help functions through a C interface that returns 1 or 0 and puts the detailed status
 * in an optional slot. lxInit only checks for the shelf and keeps no state, so lxShowTag works
 * without it.
 */
#include "platform/lx.h"

#include "port/os.h"
#include "suite/help/book.h"
#include "suite/help/display.h"

namespace {
void SetStatus(int* slot, int value) {
    if (slot)
        *slot = value;
}
} // namespace

extern "C" int lxInit(int /*argc*/, char** /*argv*/, int* result) {
    bool installed = port::IsDirectory(lx::InstalledShelf());
    SetStatus(result, installed ? LX_STATUS_OK : LX_STATUS_NO_BOOK);
    return installed ? 1 : 0;
}

extern "C" int lxShowTag(const char* book, const char* tag, int, int, int, int* status) {
    if (!book || !tag || !*book || !*tag) {
        SetStatus(status, LX_STATUS_BAD_ARGS);
        return 0;
    }
    lx::Topic topic;
    int rc = lx::LoadTopic(lx::InstalledShelf(), book, tag, &topic);
    // Display is tried only after a successful load, so a load error keeps its own status.
    if (rc == LX_STATUS_OK && !lx::DisplayTopic(book, tag, topic))
        rc = LX_STATUS_NO_DISPLAY;
    SetStatus(status, rc);
    return rc == LX_STATUS_OK ? 1 : 0;
}
