/*
 * Checks that a collision file survives being written and read, and that damaged bytes are
 * refused. Both tests start from the same two primitives, one with planes and one without. Their
 * encoded layout fixes the sizes and offsets used below, so changing them means working those
 * numbers out again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../core/ScopedWorkDir.h"
#include "physics/ColFile.h"

namespace {

ColFile TwoPrimitives()
{
    ColFile file;
    file.primitives.resize(2);
    file.primitives[0].boxMin = Vec3(-1, -2, -3);
    file.primitives[0].boxMax = Vec3(4, 5, 6);
    file.primitives[0].planes = {Vec4(0, 1, 0, -2), Vec4(1, 0, 0, -1)};
    // One enable byte per plane; the second is 0 so that a lost or swapped flag shows.
    file.primitives[0].enabled = {1, 0};
    file.primitives[1].boxMin = Vec3(7, 8, 9);
    file.primitives[1].boxMax = Vec3(10, 11, 12);
    return file;
}

// Copies the bytes because the position need not be aligned for an int32_t. The caller must leave
// four bytes from there on.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

} // namespace

TEST(ColFileTest, WrittenFileReadsBack)
{
    ScopedWorkDir dir;
    const ColFile written = TwoPrimitives();
    ASSERT_TRUE(written.Write("shape.col"));
    ColFile read;
    ASSERT_TRUE(read.Read("shape.col"));
    ASSERT_EQ(read.primitives.size(), 2u);
    EXPECT_EQ(read.primitives[0].boxMax.z, 6.0f);
    ASSERT_EQ(read.primitives[0].planes.size(), 2u);
    EXPECT_EQ(read.primitives[0].planes[0].w, -2.0f);
    EXPECT_EQ(read.primitives[0].enabled[1], 0);
    EXPECT_EQ(read.primitives[1].boxMin.y, 8.0f);
    EXPECT_TRUE(read.primitives[1].planes.empty());
    // A header of 68, 36 for each primitive and 17 for each plane, 16 for its numbers and 1 for
    // its enable byte: 174 in all.
    EXPECT_EQ(written.Encode().size(), 68u + 36u + 2u * 17u + 36u);
    // A failed read must also drop the two primitives loaded before.
    EXPECT_FALSE(read.Read("missing.col"));
    EXPECT_TRUE(read.primitives.empty());
}

TEST(ColFileTest, TruncatedAndForgedFilesAreRefused)
{
    const std::vector<uint8_t> good = TwoPrimitives().Encode();
    struct Case {
        const char* name;
        size_t keep;       // bytes kept from the good file
        size_t at;         // where a forged count goes (0 = none unless forge)
        int32_t value;
        bool forge;
    };
    // The cuts follow the layout: 68 + 36 + 32 + 1 keeps both planes but one of two enable bytes.
    // The plane count of the first primitive is at 68. The huge one, 0x10000000 planes of 16
    // bytes, makes 2^32, which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"empty", 0, 0, 0, false},
        {"header cut", 40, 0, 0, false},
        {"primitive cut", 68 + 20, 0, 0, false},
        {"planes cut", 68 + 36 + 10, 0, 0, false},
        {"enable bytes cut", 68 + 36 + 32 + 1, 0, 0, false},
        {"last primitive cut", good.size() - 1, 0, 0, false},
        {"negative primitive count", good.size(), 0, -1, true},
        {"huge primitive count", good.size(), 0, 0x7FFFFFFF, true},
        {"one primitive too many", good.size(), 0, 3, true},
        {"negative plane count", good.size(), 68, -5, true},
        {"huge plane count", good.size(), 68, 0x10000000, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
        if (c.forge)
            PutInt(bytes, c.at, c.value);
        ColFile file;
        std::string error;
        EXPECT_FALSE(file.Parse(bytes.data(), bytes.size(), error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(file.primitives.empty()) << c.name;
    }
    // The untouched bytes must parse, which shows that the refusals above come from the damage
    // alone.
    ColFile file;
    std::string error;
    EXPECT_TRUE(file.Parse(good.data(), good.size(), error)) << error;
}
