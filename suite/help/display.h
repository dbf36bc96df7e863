// Handing a loaded topic to the window system.
#pragma once

#include "suite/help/book.h"

#include <string>

namespace lx {

// Shows `topic` in the help viewer of the installed user-interface backend.
// Without a backend (a plain command-line program) the topic is written to
// standard output. Returns false when it could not be shown.
bool DisplayTopic(const std::string& book, const std::string& tag, const Topic& topic);

} // namespace lx
