// The resource loader on the module's own resources.
#include <gtest/gtest.h>

#include <vector>

#include "entry/module_resources.h"
#include "entry/settings_record.h"

namespace {

// The numbered type used by the COSINE lookups and by some of the missing-resource cases.
const ResourceId kRcData = ResourceNumbered(kRcDataType);

// Both resources exist, as later tests load them, yet a null destination still gives null.
TEST(ModuleResources, NullDestinationCopiesNothingAndReturnsNull) {
    EXPECT_EQ(LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), nullptr, 8300),
              nullptr);
    EXPECT_EQ(LoadModuleResource(kRcData, ResourceNamed("COSINE"), nullptr, 512), nullptr);
}

TEST(ModuleResources, MissingResourceReturnsNullAndLeavesTheDestination) {
    // The 0xAB fill shows that a failed lookup writes nothing.
    std::vector<uint8_t> destination(64, 0xAB);
    struct Case { ResourceId type, name; } cases[] = {
        {kRcData, ResourceNamed("SINE")},
        {ResourceNamed("PARM"), ResourceNumbered(16001)},
        {ResourceNamed("PARM"), ResourceNamed("16000")},   // a string is not the number
        {kRcData, ResourceNumbered(16000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadModuleResource(c.type, c.name, destination.data(), 64), nullptr);
        EXPECT_EQ(destination, std::vector<uint8_t>(64, 0xAB));
    }
}

TEST(ModuleResources, CopiesTheSmallerOfResourceSizeAndLimit) {
    // COSINE is 512 bytes: a smaller limit copies that many, a larger limit
    // leaves what lies beyond the resource.
    std::vector<uint8_t> destination(600, 0xAB);
    // On success the destination pointer comes back, and a limit of 3 copies only three bytes.
    EXPECT_EQ(LoadModuleResource(kRcData, ResourceNamed("COSINE"), destination.data(), 3), destination.data());
    EXPECT_EQ(destination[0], 0x00);   // 16384 = 0x4000, low byte first
    EXPECT_EQ(destination[1], 0x40);
    EXPECT_EQ(destination[2], 0x00);
    EXPECT_EQ(destination[3], 0xAB);

    // Lower-case 'cosine' finds the same resource. The limit of 600 exceeds its 512 bytes, so byte
    // 512 keeps its fill, and entry 255 sits at bytes 510 and 511, two bytes per entry.
    EXPECT_EQ(LoadModuleResource(kRcData, ResourceNamed("cosine"), destination.data(), 600), destination.data());
    EXPECT_EQ(destination[510], 101);   // entry 255
    EXPECT_EQ(destination[511], 0);
    EXPECT_EQ(destination[512], 0xAB);
}

TEST(ModuleResources, SettingsRecordIsWholeAndSized) {
    std::vector<uint8_t> destination(8400, 0xAB);
    ASSERT_NE(LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), destination.data(),
                                 8400),
              nullptr);
    // The first two bytes, low byte first, give the record's own size of 8300. Byte 8299 is its
    // last, and byte 8300 keeps its fill even though the limit was 8400.
    EXPECT_EQ(destination[0] | destination[1] << 8, 8300);
    EXPECT_EQ(destination[8299], 0);
    EXPECT_EQ(destination[8300], 0xAB);
}

}  // namespace
