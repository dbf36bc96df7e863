// The installation root, shared by the installation-paths and setup-file
// services.
#pragma once

#include <string>

namespace tvxpaths {

// $VANTREX_INST_DIR in normal form (a relative value taken from the
// directory the program started in), else the prefix this library is
// installed in; "." when neither is known.
std::string installRoot();

} // namespace tvxpaths
