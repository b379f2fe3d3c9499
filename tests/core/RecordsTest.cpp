/*
 * Checks the state a material description starts with, what a reset clears and keeps, and that a
 * factory entry owns its class name. The material is read both by field and as raw floats, which
 * ties the test to the memory layout.
 */
#include "core/MaterialDesc.h"
#include "core/ObjectFactoryEntry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

TEST(MaterialDesc, NewDescriptionIsBlackWithOpaqueWhiteEnvironment)
{
    MaterialDesc d;
    // Walks the device material as an array from its first float, so a gap between fields would
    // shift the later indices.
    const float* f = &d.Material().diffuse.r;
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(f[i], 0.0f) << i;
    EXPECT_TRUE(d.envmapname.empty() && d.reflectmapname.empty() && d.paintmapname.empty());
    EXPECT_EQ(d.envmapcolor, 0xFFFFFFFFu);
    EXPECT_EQ(d.illumination.r + d.illumination.g + d.illumination.b + d.illumination.a, 0.0f);
    EXPECT_EQ(d.mipmaplodbias, 0.0f);
    EXPECT_EQ(d.maxmiplevel, 0);
    EXPECT_EQ(d.mixmode, 0);
    EXPECT_EQ(d.autolight, 0);
    EXPECT_EQ(d.receiveshadow, 0);

    // The device material is 17 packed floats: diffuse, ambient, specular, emissive, power.
    static_assert(offsetof(DeviceMaterial, ambient) == 16);
    static_assert(offsetof(DeviceMaterial, emissive) == 48);
    static_assert(offsetof(DeviceMaterial, power) == 64);
    d.power = 12.5f;
    d.emissive.b = 0.25f;
    // Power sits at byte 64, and 64 / 4 = 16. Emissive starts at 48 / 4 = 12, so its third float,
    // b, is 14. The pointer sees both writes because Material() refers to the description's own
    // storage.
    EXPECT_EQ(f[16], 12.5f);
    EXPECT_EQ(f[14], 0.25f);
}

TEST(MaterialDesc, ResetKeepsReflectionPaintAndIllumination)
{
    MaterialDesc d;
    d.diffuse = {1, 0.5f, 0.25f, 1};
    d.specular.g = 3;
    d.power = 20;
    d.envmapname = "env";
    d.reflectmapname = "refl";
    d.paintmapname = "paint";
    d.envmapcolor = 0x80102030u;
    d.illumination = {0.1f, 0.2f, 0.3f, 0.4f};
    d.mipmaplodbias = -1.5f;
    d.maxmiplevel = 3;
    d.mixmode = 1;
    d.autolight = 1;
    d.receiveshadow = 1;

    d.Reset();

    EXPECT_EQ(d.diffuse.r, 0.0f);
    EXPECT_EQ(d.diffuse.a, 0.0f);
    EXPECT_EQ(d.specular.g, 0.0f);
    EXPECT_EQ(d.power, 0.0f);
    EXPECT_TRUE(d.envmapname.empty());
    // Cleared here means opaque white, not zero.
    EXPECT_EQ(d.envmapcolor, 0xFFFFFFFFu);
    EXPECT_EQ(d.mipmaplodbias, 0.0f);
    EXPECT_EQ(d.maxmiplevel, 0);
    EXPECT_EQ(d.mixmode, 0);
    EXPECT_EQ(d.autolight, 0);
    EXPECT_EQ(d.receiveshadow, 0);
    EXPECT_EQ(d.reflectmapname, "refl");
    EXPECT_EQ(d.paintmapname, "paint");
    EXPECT_EQ(d.illumination.g, 0.2f);
    EXPECT_EQ(d.illumination.a, 0.4f);
}

namespace {
CSceneObject* MakeNothing()
{
    return nullptr;
}
} // namespace

TEST(ObjectFactoryEntry, CopiesTheNameAndKeepsTheMaker)
{
    char name[] = "CDoor";
    ObjectFactoryEntry entry(name, &MakeNothing);
    // Both strings take six bytes with the terminator, so the copy fits. An entry that kept the
    // pointer would now read XXXXX.
    std::strcpy(name, "XXXXX");
    EXPECT_EQ(entry.className, "CDoor");
    EXPECT_EQ(entry.maker, &MakeNothing);

    // A null name becomes an empty string.
    ObjectFactoryEntry unnamed(nullptr, &MakeNothing);
    EXPECT_TRUE(unnamed.className.empty());
    EXPECT_EQ(unnamed.maker, &MakeNothing);
}
