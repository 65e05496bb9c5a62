// Resources carried inside the plug-in library: the factory bank ("FXB" 218)
// and the editor's images ("PNG" 261..279). Found through the library itself,
// never through its file name.
#pragma once

#include <cstddef>

namespace platform {

struct ResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    explicit operator bool() const { return data != nullptr && size != 0; }
};

// Any thread. Returns an empty record when the library has no such resource.
ResourceData findResource(const char* type, int id);

// The table that the build embeds into POSIX builds (generated source).
struct EmbeddedResource {
    const char* type;
    int id;
    const unsigned char* data;
    std::size_t size;
};

}  // namespace platform
