/*
 * Asks the dynamic linker which file contains ownModulePath itself; empty on failure.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>

namespace platform {

std::string ownModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownModulePath), &info) && info.dli_fname) return info.dli_fname;
    return {};
}

}  // namespace platform
