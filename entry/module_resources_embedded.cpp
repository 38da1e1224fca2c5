// Native builds: the module's resources are compiled into the program from
// the same generated files that the Windows module's resource script uses.
#include "entry/module_resources.h"
#include "resources/embedded_resources.h"

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Resource names match as the platform's lookup matches them: string names
// without regard to ASCII case, numbers exactly.
bool SameIdentifier(ResourceId wanted, const char* name, uint16_t number) {
    if (!wanted.name) return !name && wanted.number == number;
    if (!name) return false;
    const char* a = wanted.name;
    const char* b = name;
    while (*a && UpperAscii(*a) == UpperAscii(*b)) ++a, ++b;
    return *a == 0 && *b == 0;
}

}  // namespace

bool FindModuleResource(ResourceId type, ResourceId name, ResourceBytes* found) {
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& resource = kEmbeddedResources[i];
        if (SameIdentifier(type, resource.typeName, resource.typeNumber) &&
            SameIdentifier(name, resource.name, resource.number)) {
            *found = ResourceBytes{resource.data, resource.size};
            return true;
        }
    }
    return false;
}
