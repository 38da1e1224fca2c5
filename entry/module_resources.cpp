/*
 * Copies one of the module's resources, found through the platform's FindModuleResource, into a
 * caller's buffer, cut to maxBytes.
 */
#include "entry/module_resources.h"

#include <cstring>

void* LoadModuleResource(ResourceId type, ResourceId name, void* destination, uint32_t maxBytes) {
    ResourceBytes resource;
    if (!FindModuleResource(type, name, &resource)) return nullptr;
    if (destination) {
        // For example, a 300-byte resource with maxBytes 8300 copies 300 bytes.
        uint32_t count = resource.size < maxBytes ? resource.size : maxBytes;
        std::memcpy(destination, resource.data, count);
    }
    return destination;
}
