// The few POSIX dynamic-loading calls that the shared host code uses
// (tools/host/PluginHost.cpp), mapped onto the Windows loader so that the same
// code loads DLLs. Paths may use "/" or "\"; the loader is given "\".
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0

namespace dlfcn_win32 {
// The message of the last failed dlopen on this thread, until dlerror reads it.
inline thread_local std::string lastError;
inline thread_local bool hasError = false;
}  // namespace dlfcn_win32

// Caller's thread. Flags are ignored: the Windows loader binds everything at
// load time and keeps every module's names to itself.
inline void* dlopen(const char* path, int) {
    std::string native = path ? path : "";
    for (char& c : native)
        if (c == '/') c = '\\';
    HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "LoadLibraryA(%s) failed with error %lu", native.c_str(),
                      (unsigned long)GetLastError());
        dlfcn_win32::lastError = text;
        dlfcn_win32::hasError = true;
    }
    return module;
}

inline void* dlsym(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

inline int dlclose(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; }

inline const char* dlerror() {
    if (!dlfcn_win32::hasError) return nullptr;
    dlfcn_win32::hasError = false;
    return dlfcn_win32::lastError.c_str();
}
