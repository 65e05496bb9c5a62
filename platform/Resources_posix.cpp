/*
 * Looks a resource up by scanning the embedded table, which ends at a row with a null type.
 */
#include "platform/Resources.h"

#include <cstring>

namespace platform {

extern const EmbeddedResource kEmbeddedResources[];

ResourceData findResource(const char* type, int id) {
    for (const EmbeddedResource* r = kEmbeddedResources; r->type != nullptr; ++r) {
        if (r->id == id && std::strcmp(r->type, type) == 0) return {r->data, r->size};
    }
    return {};
}

}  // namespace platform
