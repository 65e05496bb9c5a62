#include "platform/Resources.h"

#include <windows.h>

namespace platform {

HMODULE ownModuleHandle();  // ModulePath_win32.cpp

// Any thread. The resource lives in the library's own image: the data stays
// mapped as long as the library is loaded, so nothing is copied or freed.
ResourceData findResource(const char* type, int id) {
    HMODULE module = ownModuleHandle();
    if (module == nullptr || type == nullptr || id <= 0 || id > 0xFFFF) return {};
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (info == nullptr) return {};
    HGLOBAL handle = LoadResource(module, info);
    if (handle == nullptr) return {};
    const void* data = LockResource(handle);
    DWORD size = SizeofResource(module, info);
    if (data == nullptr || size == 0) return {};
    return {static_cast<const unsigned char*>(data), (std::size_t)size};
}

}  // namespace platform
