#include "platform/ModulePath.h"

#include <windows.h>

namespace platform {

// Any thread. The module that contains this function: the plug-in library,
// whatever its file name and whichever process loaded it. Null only if the
// system cannot tell, which does not happen for a loaded library.
HMODULE ownModuleHandle() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ownModuleHandle), &module))
        return nullptr;
    return module;
}

// Any thread. The library's full file name in the ANSI code page, as the
// profile functions take it; empty when it cannot be read.
std::string ownModulePath() {
    HMODULE module = ownModuleHandle();
    if (module == nullptr) return {};
    // GetModuleFileNameA truncates silently when the buffer is too small
    // (returning its full size), so grow until the name fits.
    std::string name(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(module, name.data(), (DWORD)name.size());
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        if (name.size() >= 32768) return {};  // longer than any Windows path
        name.resize(name.size() * 2);
    }
}

}  // namespace platform
