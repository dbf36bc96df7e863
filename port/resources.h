// The string table and the bitmaps of the process: what a resource compiler
// would have linked into the program. The wizard registers its entries once
// (explicitly, before first use); registering an id again replaces the
// earlier entry. Dialog templates have their own registry in the window
// model (port/ui/dlgtemplate.h).
#pragma once

#include "port/portapi.h"

#include <string>
#include <vector>

PORT_API void AfxRegisterString(unsigned id, const std::string& text);
// Null when the id has no entry.
PORT_API const std::string* AfxFindString(unsigned id);

// A bitmap: width x height pixels, rows top down, 0xRRGGBB each.
struct PORT_API BitmapResource {
    unsigned id = 0;
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
};
PORT_API void AfxRegisterBitmap(const BitmapResource& b);
// Null when the id has no entry.
PORT_API const BitmapResource* AfxFindBitmap(unsigned id);
