/*
 * Checks the pack writer against the byte layout that the reader relies on. A pack is built in the
 * test folder, its raw bytes are descrambled and compared field by field, and the same file is
 * then read back through the directory reader and the stream lookup. Byte scrambling is tested on
 * its own, as both sides build on it.
 */
#include "ArchiveTestFiles.h"

using namespace archive_test;

namespace {

TEST(PackScrambler, RoundTripsEveryByteAndHidesThem)
{
    int unchanged = 0;
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        EXPECT_EQ(DescramblePackByte(ScramblePackByte(byte)), byte);
        EXPECT_EQ(ScramblePackByte(DescramblePackByte(byte)), byte);
        unchanged += ScramblePackByte(byte) == byte;
    }
    EXPECT_LT(unchanged, 8);
    // Reading is XOR with the key, then a right rotation by one bit.
    const uint8_t stored = 0x3C;
    const uint8_t x = stored ^ kPackScrambleKey;
    EXPECT_EQ(DescramblePackByte(stored), static_cast<uint8_t>((x >> 1) | (x << 7)));
}

class PackWriter : public ArchiveFolder {};

TEST_F(PackWriter, LayoutIsDataThenDirectoryThenNegatedCount)
{
    MakePack("data.pak", {{"./Scripts/Main.lua", "print(1)"}, {"a/b\\c.txt", "xyz"}});
    const std::string pack = m_dir.Read("data.pak");
    ASSERT_EQ(pack.size(), 8 + 3 + 2 * kPackRecordSize + 4);
    EXPECT_EQ(pack.substr(pack.size() - 4), std::string("\xfe\xff\xff\xff", 4));

    std::vector<uint8_t> bytes = Bytes(pack);
    // The count stays out of the scrambling: -2 is stored plainly as FE FF FF FF, so the last four
    // bytes are left alone.
    DescramblePackBytes(bytes.data(), bytes.size() - 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "print(1)xyz");
    const uint8_t* first = bytes.data() + 11;
    const uint8_t* second = first + kPackRecordSize;
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "Scripts\\Main.lua");
    EXPECT_STREQ(reinterpret_cast<const char*>(second), "a\\b\\c.txt");
    EXPECT_EQ(first[128], 0);
    EXPECT_EQ(first[132], 8);
    // The second entry starts where the first one's 8 bytes end; only the low byte of each field
    // is compared.
    EXPECT_EQ(second[128], 8);
    EXPECT_EQ(second[132], 3);

    FILE* file = std::fopen("data.pak", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<PackDirEntry> entries;
    EXPECT_TRUE(ReadPackDirectory(file, "data.pak", entries));
    std::fclose(file);
    ASSERT_EQ(entries.size(), 2u);
    // The writer keeps the case of a name; the reader lowers it.
    EXPECT_EQ(entries[0].name, "scripts\\main.lua");
    EXPECT_EQ(entries[1].name, "a\\b\\c.txt");
    EXPECT_EQ(OpenAndRead("SCRIPTS/main.LUA"), "print(1)");
}

TEST_F(PackWriter, RefusesNamesAndSizesTheFormatCannotHold)
{
    // A name needs room for its terminator in 128 bytes, so 127 is the limit, counted after a
    // leading "./" is dropped. The explicit length 3 keeps the embedded NUL in the string.
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {std::string(127, 'n'), true},
        {std::string(128, 'n'), false},
        {"./" + std::string(127, 'n'), true},
        {"", false},
        {"./", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(WritePackFile("out.pak", {{c.name, Bytes("x")}}, &error), c.ok) << c.name.size();
        EXPECT_EQ(error.empty(), c.ok);
    }
    std::string error;
    EXPECT_FALSE(WritePackFile("no/such/folder/out.pak", {{"a", Bytes("x")}}, &error));
    EXPECT_FALSE(error.empty());

    // An empty pack still reads as a pack without entries.
    ASSERT_TRUE(WritePackFile("data.pak", {}));
    EXPECT_EQ(m_dir.Read("data.pak"), std::string(4, '\0'));
    EXPECT_EQ(OpenAndRead("a"), "<missing>");
    EXPECT_FALSE(LogHas("refused"));
}

} // namespace
