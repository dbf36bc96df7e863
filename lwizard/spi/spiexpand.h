// Environment references in directive values.
//
// Values are stored and written as read; references are resolved each time a
// value is delivered. Forms: $NAME (letters, digits, underscores; the
// character that ends the name is copied after the value), ${NAME} and
// $(NAME). TVX_INST_DIR (exact case) always gives the installation root.
// After each value, one slash or backslash ending the result so far is
// removed, so "$HOME/x" with HOME="/home/u/" gives "/home/u/x".
#pragma once

#include "port/cstring.h"

// 1 on success with *result pointing to the expansion; 0 on failure with
// *error pointing to the error text. Both point into storage owned by the
// engine, valid until the next call: copy what you need at once. With a
// null `text` or `result`, returns 0 and sets nothing.
int SpiExpandEnv(const char* text, char** result, char** error);

// When `name` is exactly "TVX_INST_DIR": `buffer` := the installation root
// and the result is buffer's text; otherwise null and `buffer` unchanged.
const char* SpiInstDirLookup(const char* name, CString& buffer);
