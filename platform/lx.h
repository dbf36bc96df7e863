// Help library: the client side of the documentation viewer.
//
// Help books are installed under the installation root (tvxGetInstallRoot)
// in share/help/, one directory per book: share/help/BOOK/index maps help
// tags to topic files of the same directory. Showing a tag hands the topic's
// title and text to the window system (the user-interface backend), which
// shows it in its help viewer.
//
// Implemented by liblx.so (suite/help). C linkage.
#pragma once

#define LX_API __attribute__((visibility("default")))

// Status values that lxInit stores in its result slot and lxShowTag in its
// status slot.
enum {
    LX_STATUS_OK = 0,
    LX_STATUS_NO_BOOK = 1,    // no help shelf (share/help) or no such book
    LX_STATUS_NO_TAG = 2,     // the book's index does not list the tag
    LX_STATUS_BAD_TOPIC = 3,  // the index names a topic file that cannot be read
    LX_STATUS_BAD_ARGS = 4,   // a null book or tag, or an empty one
    LX_STATUS_NO_DISPLAY = 5, // the window system refused to show the topic
};

#ifdef __cplusplus
extern "C" {
#endif

// Starts the help service for this process. `argc`/`argv` name the viewer
// program (argv[0], e.g. "quiver.exe"); they are not otherwise used.
// Returns non-zero when the help shelf share/help/ exists under the
// installation root, 0 when it does not. `result`, when not null, receives
// LX_STATUS_OK or LX_STATUS_NO_BOOK. Calling it again checks again.
LX_API int lxInit(int argc, char** argv, int* result);

// Shows the topic of `tag` in help book `book`. The three zero arguments are
// reserved and ignored. Returns non-zero when the topic was shown; 0 on
// failure, with the reason in `*status` (LX_STATUS_... above; `status` may
// be null). Works whether or not lxInit was called or succeeded: the book is
// looked up afresh on every call.
LX_API int lxShowTag(const char* book, const char* tag, int reserved1, int reserved2, int reserved3,
                     int* status);

#ifdef __cplusplus
}
#endif
