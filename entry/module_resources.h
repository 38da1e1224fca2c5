// The module's own resources: the settings record and the lookup tables.
// On Windows they are the module file's resources; native builds compile
// the same bytes in.
#pragma once

#include <cstdint>

// A resource type or name: a string, or a number for a numeric identifier.
struct ResourceId {
    const char* name;   // null for a numeric identifier
    uint16_t number;
};

inline ResourceId ResourceNamed(const char* name) { return ResourceId{name, 0}; }
inline ResourceId ResourceNumbered(uint16_t number) { return ResourceId{nullptr, number}; }

constexpr uint16_t kRcDataType = 10;
constexpr uint16_t kSettingsResourceId = 16000;

// Bytes of a resource that was found, loaded and locked.
struct ResourceBytes {
    const uint8_t* data;
    uint32_t size;
};

// Platform seam: finds, loads and locks one of the module's resources.
// False when it is not found or cannot be loaded or locked.
bool FindModuleResource(ResourceId type, ResourceId name, ResourceBytes* found);

// Copies the smaller of the resource's size and maxBytes to destination and
// returns destination; bytes beyond a shorter resource keep their values.
// Null when the resource is missing, and when destination is null.
void* LoadModuleResource(ResourceId type, ResourceId name, void* destination, uint32_t maxBytes);
