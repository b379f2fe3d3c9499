/*
 * Checks the binary form of editor maps by writing a map to bytes and parsing it back, without
 * touching the disk. The expected sizes spell out the layout: a 20-byte name, two 4-byte grid
 * sizes, one float per cell, a counted list of 256-byte template names, and a counted set of
 * objects with a 4-byte index and a 64-byte matrix each. Damaged input is made from a good file by
 * cutting it short or overwriting one integer. The parser must refuse such bytes with a false
 * result, yet it lets template indices outside the list through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "editor/EditorMapFile.h"

namespace {

EditorMap SampleMap()
{
    EditorMap map;
    map.name = "LEVEL1";
    map.columns = 3;
    map.rows = 2;
    // One height for each of the 3 * 2 cells; the indices below need one matrix each.
    map.heights = {500, 510, 520, 530, 540, 550};
    map.templates = {"models\\pawn", "models\\king"};
    map.indices = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        Matrix4 m = Matrix4::RotationY(0.5f * static_cast<float>(i));
        m.SetTranslation(Vec3(100.0f * static_cast<float>(i), 500.0f, 50.0f));
        map.matrices.push_back(m);
    }
    return map;
}

void PutI32At(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    // Copying bytes avoids a misaligned write, whatever the offset.
    std::memcpy(bytes.data() + offset, &value, 4); // the test host is little-endian
}

} // namespace

TEST(EditorMapFileTest, AnEmptyThreeByTwoGridTakesSixtyBytesAndReadsBack)
{
    EditorMap map;
    map.name = "EMPTY";
    map.columns = 3;
    map.rows = 2;
    map.heights.assign(6, 500.0f);
    const std::vector<uint8_t> bytes = WriteEditorMap(map);
    // The 24 bytes are six heights of 4 bytes, and the last two fours are the zero counts of names
    // and objects.
    EXPECT_EQ(bytes.size(), 20u + 8u + 24u + 4u + 4u);
    EditorMap back;
    std::string error;
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.name, "EMPTY");
    EXPECT_EQ(back.heights, map.heights);
    EXPECT_TRUE(back.templates.empty());
    EXPECT_TRUE(back.indices.empty());
}

// Whatever grid the writer takes, the reader takes back: grids without rows or columns too.
TEST(EditorMapFileTest, AGridWithoutRowsOrColumnsReadsBack)
{
    // With no cells the heights stay empty, so only the name, the sizes and the two counts remain:
    // 36 bytes.
    for (const auto& [columns, rows] : {std::pair{3, 0}, std::pair{0, 3}, std::pair{0, 0}}) {
        EditorMap map;
        map.name = "FLAT";
        map.columns = columns;
        map.rows = rows;
        const std::vector<uint8_t> bytes = WriteEditorMap(map);
        EXPECT_EQ(bytes.size(), 20u + 8u + 4u + 4u);
        EditorMap back;
        std::string error;
        ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << columns << "x" << rows << ": " << error;
        EXPECT_EQ(back.columns, columns);
        EXPECT_EQ(back.rows, rows);
    }
}

TEST(EditorMapFileTest, NamesIndicesAndMatricesRoundTrip)
{
    const EditorMap map = SampleMap();
    const std::vector<uint8_t> bytes = WriteEditorMap(map);
    // Adds up to 776 bytes: 568 up to the object count, 4 for the count and 3 * 68 = 204 for the
    // objects.
    EXPECT_EQ(bytes.size(), 20u + 8u + 24u + 4u + 2u * 256u + 4u + 3u * (4u + 64u));
    EditorMap back;
    std::string error;
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.columns, 3);
    EXPECT_EQ(back.rows, 2);
    EXPECT_EQ(back.heights, map.heights);
    EXPECT_EQ(back.templates, map.templates);
    EXPECT_EQ(back.indices, map.indices);
    ASSERT_EQ(back.matrices.size(), 3u);
    // Compares bytes, so the matrix floats must come back bit for bit.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(back.matrices[i].Data(), map.matrices[i].Data(), 64), 0) << i;
}

TEST(EditorMapFileTest, NamesThatFillTheirFieldsReadNoFurther)
{
    EditorMap map;
    // Twenty characters leave no room for a terminator, so the reader has to stop at the field's
    // width; the same holds for the 256-character template name.
    map.name = std::string(20, 'A');
    map.templates = {std::string(256, 'b')};
    std::vector<uint8_t> bytes = WriteEditorMap(map);
    EditorMap back;
    std::string error;
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.name, std::string(20, 'A'));
    EXPECT_EQ(back.templates.at(0), std::string(256, 'b'));
}

TEST(EditorMapFileTest, EveryCutOfAFileIsRefused)
{
    const std::vector<uint8_t> bytes = WriteEditorMap(SampleMap());
    // Tries every length from 0 to one byte short of the whole, so no field at the end may be
    // optional.
    for (size_t size = 0; size < bytes.size(); ++size) {
        EditorMap back;
        std::string error;
        EXPECT_FALSE(ParseEditorMap(bytes.data(), size, back, error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
    EditorMap back;
    std::string error;
    EXPECT_FALSE(ParseEditorMap(nullptr, 100, back, error));
}

TEST(EditorMapFileTest, ForgedCountsAndValuesAreRefused)
{
    const std::vector<uint8_t> good = WriteEditorMap(SampleMap());
    // The grid ends at 28 + 24 = 52, where the name count stands; two names later, at 52 + 4 + 512
    // = 568, comes the object count.
    const size_t namesAt = 28 + 24, objectsAt = namesAt + 4 + 2 * 256;
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    // With two rows, 0x40000000 columns make 2^31 cells and 2^33 bytes of heights, which is 0 in
    // 32 bits, so a wrapped product could pass a size check. Four objects need 272 bytes where 204
    // remain. The last value is the bit pattern of a float NaN.
    const Case cases[] = {
        {"negative columns", 20, -1},
        {"negative rows", 24, -3},
        {"huge columns", 20, 0x7fffffff},
        {"columns times rows wrap", 20, 0x40000000},
        {"negative name count", namesAt, -1},
        {"name count past the file", namesAt, 1000000},
        {"negative object count", objectsAt, -2},
        {"object count past the file", objectsAt, 4},
        {"a height that is no number", 28, 0x7fc00000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutI32At(bytes, c.offset, c.value);
        EditorMap back;
        std::string error;
        EXPECT_FALSE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << c.what;
    }
}

TEST(EditorMapFileTest, AnIndexOutsideTheNamesIsKeptForTheLoaderToSkip)
{
    EditorMap map = SampleMap();
    // Two names make only 0 and 1 valid; 7 and -1 must still come back unchanged.
    map.indices = {0, 7, -1};
    const std::vector<uint8_t> bytes = WriteEditorMap(map);
    EditorMap back;
    std::string error;
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.indices, map.indices);
}
