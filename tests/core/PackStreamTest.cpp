/*
 * Drives the archive streams through their public calls, from opening a name to closing the
 * stream. Loose files are read through stdio and archive entries from a buffer in memory, and the
 * tests pin down where the two differ, such as at the end of the data and in line reading. Archive
 * indexes are shared state, built on the first lookup and kept until ResetArchiveIndexes, so a
 * test that replaces an archive has to reset them before its new content is seen. Later tests
 * build damaged packs and zips and expect their entries to be missing while sound neighbours still
 * load.
 */
#include "ArchiveTestFiles.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace archive_test;

namespace {

class PackStreamArchive : public ArchiveFolder {};

TEST_F(PackStreamArchive, LooseThenLaterPackThenFirstPackThenZip)
{
    WriteFile("Scripts/L.lua", "loose");
    MakeZip("data.zip", {{"scripts/l.lua", "zip"}, {"scripts/b.lua", "zip"}, {"scripts/c.lua", "zip"},
                            {"Scripts/D.lua", "zip only"}, {"scripts/a.lua", "zip"}});
    // dup.lua stands twice in one pack and the later record wins. The name a.lua is in both packs
    // and the zip but not loose, so each of its spellings must reach data3.pak.
    MakePack("data.pak", {{"scripts\\l.lua", "pak0"}, {"scripts\\b.lua", "pak0"}, {"scripts\\c.lua", "pak0"},
                             {"scripts\\a.lua", "pak0"}, {"scripts\\dup.lua", "first"}, {"scripts\\dup.lua", "second"}});
    MakePack("data3.pak", {{"scripts\\l.lua", "pak3"}, {"scripts\\b.lua", "pak3"}, {"scripts\\a.lua", "pak3"}});

    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"scripts\\l.lua", "loose"},
        {"SCRIPTS/L.LUA", "loose"},
        {"scripts\\b.lua", "pak3"},
        {"scripts\\c.lua", "pak0"},
        {"scripts\\d.lua", "zip only"},
        {"./scripts/D.LUA", "zip only"},
        {"scripts\\dup.lua", "second"},
        {"./Scripts/A.lua", "pak3"},
        {"scripts\\a.lua", "pak3"},
        {"SCRIPTS/a.LUA", "pak3"},
        {".\\scripts\\a.lua", "pak3"},
        {"scripts\\missing.lua", "<missing>"},
        {"scripts", "<missing>"}, // a folder is not a file
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenAndRead(c.path), c.expected) << c.path;

    PackStream stream;
    int32_t size = -1;
    EXPECT_FALSE(PakFind("scripts\\d.lua", &stream, &size));
    EXPECT_TRUE(ZipFind("scripts\\d.lua", &stream, &size));
    EXPECT_EQ(size, 8);
    EXPECT_FALSE(ZipFind("scripts\\d.lua", &stream, nullptr));
    // The stream is a local that PackStreamClose never sees, so the buffer that ZipFind put there
    // is released here, with delete[].
    delete[] stream.data;
}

TEST_F(PackStreamArchive, IndexesAreBuiltOnceUntilReset)
{
    // This miss has a purpose: it builds the indexes while no archive exists, so the files made
    // next stay unseen until the reset.
    EXPECT_EQ(OpenAndRead("late.txt"), "<missing>");
    MakePack("data.pak", {{"late.txt", "in pack"}});
    MakeZip("data.zip", {{"latezip.txt", "in zip"}});
    EXPECT_EQ(OpenAndRead("late.txt"), "<missing>");
    EXPECT_EQ(OpenAndRead("latezip.txt"), "<missing>");
    ResetArchiveIndexes();
    EXPECT_EQ(OpenAndRead("late.txt"), "in pack");
    EXPECT_EQ(OpenAndRead("latezip.txt"), "in zip");
}

TEST_F(PackStreamArchive, WritingNeverLooksInThePacks)
{
    // Both names are in the pack, but the folder nodir is not on disk. Opening for writing has to
    // fail there rather than hand back the packed entry, whichever case the mode letter has.
    MakePack("data.pak", {{"nodir\\x.txt", "packed"}, {"out\\y.txt", "packed"}});
    EXPECT_EQ(PackStreamOpen("nodir\\x.txt", "w"), nullptr);
    EXPECT_EQ(PackStreamOpen("nodir\\x.txt", "W"), nullptr);

    std::filesystem::create_directory("Out");
    PackStream* stream = PackStreamOpen("out\\Y.TXT", "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->data, nullptr);
    ASSERT_NE(stream->file, nullptr);
    std::fputs("loose", stream->file);
    EXPECT_EQ(PackStreamClose(stream), 1);
    EXPECT_EQ(m_dir.Read("Out/Y.TXT"), "loose");
    // Written again in another case: the same file.
    stream = PackStreamOpen("OUT/y.txt", "w");
    ASSERT_NE(stream, nullptr);
    std::fputs("again", stream->file);
    PackStreamClose(stream);
    EXPECT_EQ(m_dir.Read("Out/Y.TXT"), "again");
    EXPECT_EQ(OpenAndRead("out\\y.txt"), "again");
}

// An in-memory stream over the given bytes, from a pack.
PackStream* MemoryStream(const std::string& bytes)
{
    // Called several times in one test, so it drops the last pack and resets the indexes;
    // otherwise the open would find the entry indexed before.
    std::filesystem::remove("data.pak");
    MakePack("data.pak", {{"m.bin", bytes}});
    ResetArchiveIndexes();
    PackStream* stream = PackStreamOpen("m.bin", "rb");
    EXPECT_NE(stream, nullptr);
    if (stream) {
        EXPECT_NE(stream->data, nullptr);
        EXPECT_EQ(stream->file, nullptr);
    }
    return stream;
}

TEST_F(PackStreamArchive, MemorySeekTellAndEof)
{
    PackStream* s = MemoryStream("0123456789");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 10);
    // The cases share one stream, so each starts where the last one ended. From 4, +3 gives 7; -8
    // would give -1 and +4 would give 11, past the size of 10, so both fail and leave 7. The two
    // extreme offsets must be refused too, without the sum overflowing.
    const struct {
        long offset;
        int whence;
        int result;
        long position; // afterwards
    } cases[] = {
        {0, SEEK_END, 0, 10},
        {1, SEEK_END, -1, 10},
        {-10, SEEK_END, 0, 0},
        {-1, SEEK_SET, -1, 0},
        {4, SEEK_SET, 0, 4},
        {3, SEEK_CUR, 0, 7},
        {-8, SEEK_CUR, -1, 7},
        {4, SEEK_CUR, -1, 7},
        {3, SEEK_CUR, 0, 10},
        {0, 3, -1, 10},
        {-11, SEEK_END, -1, 10},
        {0x7FFFFFFFFFFFFFFFL, SEEK_CUR, -1, 10},
        {-0x7FFFFFFFFFFFFFFFL - 1, SEEK_CUR, -1, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackStreamSeek(s, c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
        EXPECT_EQ(PackStreamTell(s), c.position) << c.offset << " from " << c.whence;
        // A memory stream is at its end as soon as the position equals the size; no failed read is
        // needed.
        EXPECT_EQ(PackStreamEof(s), c.position == 10);
    }
    PackStreamClose(s);

    EXPECT_EQ(PackStreamSeek(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(PackStreamTell(nullptr), -1);
    EXPECT_TRUE(PackStreamEof(nullptr));
    char buffer[8];
    EXPECT_EQ(PackStreamRead(buffer, 1, 8, nullptr), 0u);
    EXPECT_EQ(PackStreamGets(buffer, 8, nullptr), nullptr);
}

TEST_F(PackStreamArchive, MemoryReadCountsWholeElements)
{
    PackStream* s = MemoryStream("ABCDEFGHIJKLMN"); // 14 bytes, 10 left after 4
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(PackStreamSeek(s, 4, SEEK_SET), 0);
    char buffer[16] = {};
    // Three elements of 4 bytes would be 12, but 10 are left, so two are copied and the position
    // moves by 8, from 4 to 12.
    EXPECT_EQ(PackStreamRead(buffer, 4, 3, s), 2u);
    EXPECT_EQ(std::string(buffer, 8), "EFGHIJKL");
    EXPECT_EQ(PackStreamTell(s), 12);
    EXPECT_EQ(PackStreamRead(buffer, 4, 1, s), 0u); // 2 bytes left: no whole element
    EXPECT_EQ(PackStreamTell(s), 12);
    EXPECT_EQ(PackStreamRead(buffer, 0, 5, s), 0u);
    EXPECT_EQ(PackStreamRead(buffer, 1, 0, s), 0u);
    // The product of the two wraps round to 1 in size_t, so a plain multiplication would take this
    // for a one-byte request.
    EXPECT_EQ(PackStreamRead(buffer, SIZE_MAX, SIZE_MAX, s), 0u);
    EXPECT_EQ(PackStreamRead(buffer, 1, SIZE_MAX, s), 2u);
    EXPECT_EQ(std::string(buffer, 2), "MN");
    EXPECT_TRUE(PackStreamEof(s));
    EXPECT_EQ(PackStreamRead(buffer, 1, 1, s), 0u);
    PackStreamClose(s);
}

TEST_F(PackStreamArchive, MemoryGetsLines)
{
    // Line reading in memory drops the CR of a CR LF pair and turns two backslashes into one. In
    // the fifth case three in a row become two: the first pair shrinks and the third stays. A
    // buffer of 4 takes three characters and the terminator; a buffer of 1 has room for the
    // terminator alone, so nothing is consumed and the end is not reached.
    const struct {
        std::string bytes;
        int bufferSize;
        std::vector<std::string> lines; // successive results
        bool eofAfter;
    } cases[] = {
        {"ab\r\ncd", 100, {"ab\n", "cd", "", ""}, true},
        {"\\\\n\n", 100, {"\\n\n", ""}, true},
        {"abcdef", 4, {"abc", "def", ""}, true},
        {"abcdef", 1, {"", ""}, false},
        {"a\\b\\\\\\c\n", 100, {"a\\b\\\\c\n"}, true},
        {"x\r\r\ny", 100, {"x\r\n", "y"}, true},
        {"\n\n", 100, {"\n", "\n", ""}, true},
        {"ab\\", 100, {"ab\\"}, true},
        {"", 10, {""}, true},
    };
    for (const auto& c : cases) {
        PackStream* s = MemoryStream(c.bytes);
        ASSERT_NE(s, nullptr);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            char buffer[128];
            std::memset(buffer, '#', sizeof buffer);
            // Past the last line the call still returns the buffer, holding an empty string, so a
            // caller must stop on PackStreamEof and not on null.
            ASSERT_EQ(PackStreamGets(buffer, c.bufferSize, s), buffer);
            EXPECT_EQ(std::string(buffer), c.lines[i]) << "line " << i << " of " << c.bytes;
        }
        EXPECT_EQ(PackStreamEof(s), c.eofAfter) << c.bytes;
        PackStreamClose(s);
    }
}

TEST_F(PackStreamArchive, LooseTextModeTurnsCrLfIntoLf)
{
    WriteFile("Lang/English.txt", "ab\r\ncd\\\\e\r\nlast\r");
    PackStream* s = PackStreamOpen("lang\\english.txt", "rt");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->file, nullptr);
    char buffer[64];
    ASSERT_NE(PackStreamGets(buffer, sizeof buffer, s), nullptr);
    EXPECT_STREQ(buffer, "ab\n");
    ASSERT_NE(PackStreamGets(buffer, sizeof buffer, s), nullptr);
    EXPECT_STREQ(buffer, "cd\\\\e\n"); // fgets keeps doubled backslashes
    ASSERT_NE(PackStreamGets(buffer, sizeof buffer, s), nullptr);
    EXPECT_STREQ(buffer, "last\r");
    // Unlike a memory stream, a loose one answers null once nothing is left.
    EXPECT_EQ(PackStreamGets(buffer, sizeof buffer, s), nullptr);
    EXPECT_TRUE(PackStreamEof(s));
    PackStreamClose(s);

    // The buffer fills up between CR and LF.
    WriteFile("split.txt", "abc\r\nx\r\n");
    s = PackStreamOpen("split.txt", "rt");
    ASSERT_NE(s, nullptr);
    // A size of 5 leaves room for abc and the CR. The LF still in the file has to be joined with
    // it, or the line would end in CR and the next call would return a lone LF.
    ASSERT_NE(PackStreamGets(buffer, 5, s), nullptr);
    EXPECT_STREQ(buffer, "abc\n");
    ASSERT_NE(PackStreamGets(buffer, 5, s), nullptr);
    EXPECT_STREQ(buffer, "x\n");
    PackStreamClose(s);

    EXPECT_EQ(OpenAndRead("split.txt", "rt"), "abc\nx\n");
    EXPECT_EQ(OpenAndRead("split.txt", "r"), "abc\nx\n");
    EXPECT_EQ(OpenAndRead("split.txt", "rb"), "abc\r\nx\r\n");

    // Element reads in text mode, CR LF pairs across read boundaries.
    WriteFile("pairs.txt", "\r\n\r\n\r\nab\rc");
    s = PackStreamOpen("pairs.txt", "rt");
    ASSERT_NE(s, nullptr);
    char one[4] = {};
    std::string all;
    // One byte per read puts every pair across a call boundary: a CR can be judged only by the
    // byte after it. Three pairs give three LFs, and the CR before c stays.
    while (PackStreamRead(one, 1, 1, s) == 1)
        all += one[0];
    EXPECT_EQ(all, "\n\n\nab\rc");
    PackStreamClose(s);
}

TEST_F(PackStreamArchive, LooseStreamsBehaveLikeStdio)
{
    WriteFile("f.bin", "0123456789");
    PackStream* s = PackStreamOpen("F.BIN", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PackStreamSeek(s, 0, SEEK_END), 0);
    EXPECT_EQ(PackStreamTell(s), 10);
    EXPECT_FALSE(PackStreamEof(s)); // stdio sets the flag on a read past the end
    char buffer[16];
    EXPECT_EQ(PackStreamRead(buffer, 1, 1, s), 0u);
    EXPECT_TRUE(PackStreamEof(s));
    EXPECT_EQ(PackStreamSeek(s, 6, SEEK_SET), 0);
    EXPECT_EQ(PackStreamRead(buffer, 2, 3, s), 2u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    PackStreamClose(s);
}

TEST_F(PackStreamArchive, ZipEntriesFoundByEitherSeparatorAndCase)
{
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    MakeZip("Data.zip", {{"Textures/Wood.TGA", "wood"}, {"old\\style.txt", "backslashes"},
                            {"stored.txt", "kept as is", true}, {"big.bin", big}, {"empty.txt", ""}});
    EXPECT_EQ(OpenAndRead("textures\\wood.tga"), "wood");
    EXPECT_EQ(OpenAndRead("TEXTURES/WOOD.tga"), "wood");
    EXPECT_EQ(OpenAndRead("old/style.txt"), "backslashes");
    EXPECT_EQ(OpenAndRead("stored.txt"), "kept as is");
    EXPECT_EQ(OpenAndRead("big.bin"), big);
    // An empty entry still opens, as a stream of size 0; null is left for a missing name.
    PackStream* s = PackStreamOpen("empty.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 0);
    EXPECT_TRUE(PackStreamEof(s));
    PackStreamClose(s);
}

// Raw pack bytes: scrambled data, then records, then the given count field.
std::string RawPack(const std::string& data, const std::vector<std::vector<uint8_t>>& records, int32_t count)
{
    std::vector<uint8_t> bytes = Bytes(data);
    ScramblePackBytes(bytes.data(), bytes.size());
    for (std::vector<uint8_t> record : records) {
        record.resize(kPackRecordSize, 0);
        ScramblePackBytes(record.data(), record.size());
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // Nothing is checked here, so a count that contradicts the records can be written. The count
    // is unsigned before the shifts: -2 gives the bytes FE FF FF FF, left unscrambled.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Record(const std::string& name, uint32_t offset, uint32_t size)
{
    std::vector<uint8_t> record(kPackRecordSize, 0);
    // A 128-character name fills the field and leaves no terminator, the case the tests need; a
    // shorter one is followed by zeros from the constructor.
    std::memcpy(record.data(), name.data(), std::min(name.size(), kPackNameSize));
    for (int i = 0; i < 4; ++i) {
        record[128 + i] = static_cast<uint8_t>(offset >> (8 * i));
        record[132 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return record;
}

TEST_F(PackStreamArchive, HostilePacksAreRefusedWithoutACrash)
{
    const std::string data = "hello";
    // data holds 5 bytes. Offset 2 with size 200 ends at 202; offset 0xFFFFFFF0 would be -16 as a
    // signed number and slip below a check on the end; INT32_MIN has no positive counterpart in 32
    // bits. The pack with the unterminated name also has a sound record for x.txt, yet the whole
    // pack is dropped. A count of 0 is an empty pack, so it leaves no log line.
    const struct {
        const char* what;
        std::string bytes;
        bool logged;
    } cases[] = {
        {"count beyond the file", RawPack(data, {Record("x.txt", 0, 5)}, -1000), true},
        {"count of INT32_MIN", RawPack(data, {Record("x.txt", 0, 5)}, INT32_MIN), true},
        {"offset+size past the end", RawPack(data, {Record("x.txt", 2, 200)}, -1), true},
        {"offset past the end", RawPack(data, {Record("x.txt", 0xFFFFFFF0u, 5)}, -1), true},
        {"size over INT32_MAX", RawPack(data, {Record("x.txt", 0, 0x80000000u)}, -1), true},
        {"unterminated name", RawPack(data, {Record("x.txt", 0, 5), Record(std::string(128, 'n'), 0, 5)}, -2),
            true},
        {"count 0", RawPack(data, {Record("x.txt", 0, 5)}, 0), false},
        {"positive count", RawPack(data, {Record("x.txt", 0, 5)}, 1), true},
        {"three bytes", std::string("\xff\xff\xff", 3), true},
        {"empty file", std::string(), true},
    };
    for (const auto& c : cases) {
        // Without this, a line from the case before would satisfy LogHas.
        std::filesystem::remove("log.txt");
        WriteFile("data.pak", c.bytes);
        MakePack("data1.pak", {{"good.txt", "good"}});
        ResetArchiveIndexes();
        EXPECT_EQ(OpenAndRead("x.txt"), "<missing>") << c.what;
        EXPECT_EQ(OpenAndRead("good.txt"), "good") << c.what;
        EXPECT_EQ(LogHas("data.pak"), c.logged) << c.what;
    }
}

TEST_F(PackStreamArchive, EmptyNamesAreSkippedAndEntriesMayBeEmpty)
{
    // Names that are empty, or become so without the "./", are passed over without refusing the
    // pack. Offset 1 with size 3 cuts ell out of hello, and offset 5 with size 0 is valid right at
    // the end of the data.
    WriteFile("data.pak", RawPack("hello", {Record("", 0, 5), Record("./", 0, 5), Record("x.txt", 1, 3),
                                               Record("Empty.TXT", 5, 0)},
                              -4));
    EXPECT_EQ(OpenAndRead("X.TXT"), "ell");
    PackStream* s = PackStreamOpen("empty.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 0);
    char buffer[4];
    EXPECT_EQ(PackStreamGets(buffer, 4, s), buffer);
    EXPECT_STREQ(buffer, "");
    PackStreamClose(s);
    EXPECT_FALSE(LogHas("refused"));
}

TEST_F(PackStreamArchive, HostileZipsAreRefusedWithoutACrash)
{
    // Not a zip at all.
    WriteFile("data.zip", std::string(1000, 'Z'));
    EXPECT_EQ(OpenAndRead("a.txt"), "<missing>");
    EXPECT_TRUE(LogHas("data.zip"));

    // A stored entry whose bytes were changed after the checksum was taken.
    std::filesystem::remove("data.zip");
    // Stored entries keep their text readable in the file, so one letter can be changed in place
    // with all sizes unchanged; only the checksum can tell. b.txt shows that the damage stays with
    // its entry.
    MakeZip("data.zip", {{"a.txt", "the original text", true}, {"b.txt", "fine"}});
    std::string zip = m_dir.Read("data.zip");
    size_t at = zip.find("original");
    ASSERT_NE(at, std::string::npos);
    zip[at] = 'O';
    WriteFile("data.zip", zip);
    ResetArchiveIndexes();
    EXPECT_EQ(OpenAndRead("a.txt"), "<missing>");
    EXPECT_TRUE(LogHas("checksum"));
    EXPECT_EQ(OpenAndRead("b.txt"), "fine");

    // Cut short: the central directory is gone.
    WriteFile("data.zip", zip.substr(0, zip.size() / 2));
    ResetArchiveIndexes();
    EXPECT_EQ(OpenAndRead("b.txt"), "<missing>");

    // A central directory that claims a huge size for a stored entry.
    MakeZip("data.zip", {{"c.txt", "tiny", true}});
    zip = m_dir.Read("data.zip");
    size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The size becomes 0x7F7F7F7F, about 2 GB, while the stored data has 4 bytes; the claim must
    // not be believed.
    for (int i = 0; i < 4; ++i) // uncompressed size field of the central record
        zip[central + 24 + i] = '\x7f';
    WriteFile("data.zip", zip);
    ResetArchiveIndexes();
    EXPECT_EQ(OpenAndRead("c.txt"), "<missing>");
    EXPECT_TRUE(LogHas("c.txt"));
}

// Zip directories whose counts, offsets or record lengths do not fit the file: the
// archive is refused as a whole, with a log line, before any entry is indexed.
TEST_F(PackStreamArchive, DamagedZipDirectoriesAreRefusedAsAWhole)
{
    const std::vector<ZipSource> sources = {
        {"scripts/a.lua", "print('a')\n"}, {"b.txt", "bee", true}, {"textures/c.txt", "sea sea sea"}};
    MakeZip("good.zip", sources);
    const std::string good = m_dir.Read("good.zip");
    const size_t first = good.find("PK\x01\x02"), last = good.rfind("PK\x01\x02"), end = good.rfind("PK\x05\x06");
    ASSERT_NE(first, last);
    ASSERT_NE(end, std::string::npos);
    struct Edit {
        size_t at;
        uint32_t value;
        int bytes; // little-endian width
    };
    auto with = [&](std::initializer_list<Edit> edits) {
        std::string zip = good;
        for (const Edit& e : edits)
            for (int i = 0; i < e.bytes; ++i)
                zip[e.at + i] = static_cast<char>(e.value >> (8 * i));
        return zip;
    };
    struct Case {
        const char* name;
        std::string zip;
    };
    // Where four bytes are written at end + 8, they cover two 16-bit counts at once: 0x000A000A
    // claims 10 entries in both, while three exist. The signature value 0x03014b50 becomes 50 4B
    // 01 03 in the file, one byte off the 02 that belongs there.
    const Case cases[] = {
        {"first entry's extra field runs past the file", with({{first + 30, 0xFFFF, 2}})},
        {"last entry's extra field runs past the file", with({{last + 30, 0xFFFF, 2}})},
        {"count of 65535 and an extra field past the file", with({{end + 8, 0xFFFFFFFF, 4}, {last + 30, 0xFFFF, 2}})},
        {"more entries claimed than present", with({{end + 8, 0x000A000A, 4}})},
        {"a name runs past the directory", with({{last + 28, 0xFFFF, 2}})},
        {"a record's signature damaged", with({{last, 0x03014b50, 4}})},
        {"directory offset past its end record", with({{end + 16, 0x40000000, 4}})},
        {"directory larger than the file", with({{end + 12, 0xFFFF, 4}})},
        {"disk numbers", with({{end + 4, 1, 2}})},
        {"end record cut short", good.substr(0, good.size() - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("log.txt", "");
        WriteFile("data.zip", c.zip);
        ResetArchiveIndexes();
        for (const ZipSource& source : sources)
            EXPECT_EQ(OpenAndRead(source.name), "<missing>") << source.name;
        EXPECT_TRUE(LogHas("Zip file data.zip refused: ")) << m_dir.Read("log.txt");
    }

    // A count of 65535 (left by writers of larger archives) and bytes before the archive
    // are no damage.
    std::string shifted = "#!self-extracting\n" + good;
    const Case sound[] = {{"count of 65535", with({{end + 8, 0xFFFFFFFF, 4}})}, {"bytes before the archive", shifted}};
    for (const Case& c : sound) {
        SCOPED_TRACE(c.name);
        WriteFile("log.txt", "");
        WriteFile("data.zip", c.zip);
        ResetArchiveIndexes();
        for (const ZipSource& source : sources)
            EXPECT_EQ(OpenAndRead(source.name), source.data) << source.name;
        EXPECT_FALSE(LogHas("refused"));
    }
}

TEST_F(PackStreamArchive, TwoThreadsReadEntriesAtOnce)
{
    std::vector<std::pair<std::string, std::string>> packed;
    std::vector<ZipSource> zipped;
    for (int i = 0; i < 40; ++i) {
        std::string body(1000 + i * 997, static_cast<char>('a' + i % 26));
        body += std::to_string(i);
        if (i % 2)
            packed.push_back({"p\\" + std::to_string(i) + ".bin", body});
        else
            zipped.push_back({"z/" + std::to_string(i) + ".bin", body});
    }
    MakePack("data.pak", packed);
    MakeZip("data.zip", zipped);

    std::atomic<int> failures{0};
    // Each thread walks all 40 entries from its own start, ten rounds, with case and separator
    // changed from the stored names. No lookup precedes the threads in this test, so building the
    // indexes may fall into the same moment.
    auto reader = [&](int first) {
        for (int round = 0; round < 10; ++round) {
            for (int k = 0; k < 40; ++k) {
                int i = (first + k) % 40;
                std::string name = (i % 2 ? "P/" : "Z\\") + std::to_string(i) + ".BIN";
                std::string body(1000 + i * 997, static_cast<char>('a' + i % 26));
                body += std::to_string(i);
                if (OpenAndRead(name) != body)
                    ++failures;
            }
        }
    };
    std::thread a(reader, 0), b(reader, 17), c(reader, 31);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
