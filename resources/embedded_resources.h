// The table of resources compiled into native builds. Its definition is
// generated at build time from the resource files.
#pragma once

#include <cstdint>

struct EmbeddedResource {
    const char* typeName;   // null for a numeric type
    uint16_t typeNumber;
    const char* name;       // null for a numeric name
    uint16_t number;
    const uint8_t* data;
    uint32_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const int kEmbeddedResourceCount;
