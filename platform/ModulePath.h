// The full file name of the plug-in library itself (not of the process that
// loaded it), found from an address inside the library.
#pragma once

#include <string>

namespace platform {

std::string ownModulePath();

}  // namespace platform
