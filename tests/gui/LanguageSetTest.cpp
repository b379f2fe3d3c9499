// String tables per language read from a typed-record file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "gui/LanguageSet.h"
#include "level/StructStorageWriter.h"

namespace {

struct Text {
    int32_t id;
    std::string text;
    int32_t size; // the stored "size"; -1 for the text's length with its zero
};

struct Language {
    const char* chunk;
    std::vector<Text> texts;
};

// Writes a string file with one chunk per language, in order.
void WriteStrings(const char* path, const std::vector<Language>& languages)
{
    // The layout has no padding: id at 0, the str pointer at 4 and size right behind the pointer,
    // which is why the fields go in through memcpy. The second argument of AddArrayField names the
    // field that holds the length of str.
    CStructTypeDesc type("STRING_T");
    type.AddField("id", 4);
    type.AddArrayField("str", "size");
    type.AddField("size", 4);
    const std::size_t stride = type.GetRecordSize();
    CStructStorageWriter writer;
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(writer.Open(path));
    writer.RegisterType(type);
    for (const Language& language : languages) {
        writer.BeginChunk(language.chunk);
        std::vector<uint8_t> records(stride * language.texts.size());
        for (std::size_t i = 0; i < language.texts.size(); ++i) {
            const Text& t = language.texts[i];
            uint8_t* record = records.data() + i * stride;
            const char* data = t.text.c_str();
            // The writer stores as many bytes as "size" says; the text keeps its zero.
            const int32_t length = static_cast<int32_t>(t.text.size() + 1);
            std::memcpy(record, &t.id, 4);
            // This stores the address of the text, not its characters, so the strings must stay
            // alive until WriteRecords has run.
            std::memcpy(record + 4, &data, sizeof data);
            std::memcpy(record + 4 + sizeof data, &length, 4);
        }
        writer.WriteRecords("STRING_T", records.data(), static_cast<int32_t>(language.texts.size()));
        writer.EndChunk();
    }
    ASSERT_TRUE(writer.Close());
}

// Copies id and text of each entry in the table's order. A null table gives an empty list, so a
// missing language shows up as a failed comparison instead of a crash.
std::vector<std::pair<int32_t, std::string>> EntriesOf(const CStringTable* table)
{
    std::vector<std::pair<int32_t, std::string>> out;
    if (table) {
        for (const CStringEntry* entry : table->Entries())
            out.emplace_back(entry->id, entry->text);
    }
    return out;
}

} // namespace

TEST(LanguageSet, ChunksMatchLanguagesIgnoringCaseWithTheirEntries)
{
    ScopedWorkDir dir;
    // The first table has id 7 twice and an empty text: neither may be merged or dropped. Language
    // 1 is the lower-case "english" chunk and language 5 is "German".
    WriteStrings("text.str", {{"english", {{7, "Hello", -1}, {7, "Again", -1}, {2, "", -1}}},
                              {"RUSSIAN", {{1, "Privet", -1}}},
                              {"German", {{3, "Hallo", -1}}}});
    CLanguageSet set;
    ASSERT_TRUE(set.Load("text.str"));
    ASSERT_NE(set.FindLanguage(1), nullptr);
    ASSERT_NE(set.FindLanguage(5), nullptr);
    EXPECT_EQ(set.FindLanguage(0), nullptr);
    EXPECT_EQ(EntriesOf(set.FindLanguage(1)),
              (std::vector<std::pair<int32_t, std::string>>{{7, "Hello"}, {7, "Again"}, {2, ""}}));
    EXPECT_EQ(EntriesOf(set.FindLanguage(5)), (std::vector<std::pair<int32_t, std::string>>{{3, "Hallo"}}));

    EXPECT_EQ(set.SelectLanguage(1), set.FindLanguage(1));
    // No chunk exists for language 2, so selecting it returns null and leaves language 1 current.
    EXPECT_EQ(set.SelectLanguage(2), nullptr);
    EXPECT_EQ(set.GetCurrent(), set.FindLanguage(1));
}

TEST(LanguageSet, MissingFileLeavesTheSetEmpty)
{
    ScopedWorkDir dir;
    CLanguageSet set;
    EXPECT_FALSE(set.Load("text.str"));
    // With nothing loaded, selecting a language returns null and sets no current one.
    EXPECT_EQ(set.SelectLanguage(1), nullptr);
    EXPECT_EQ(set.GetCurrent(), nullptr);
}

TEST(LanguageSet, TextIsBoundedByTheStoredBytesWhateverSizeSays)
{
    ScopedWorkDir dir;
    // A text stored without its zero and a "size" field larger than the block.
    CStructTypeDesc written("STRING_T");
    // Here "len" bounds the stored bytes and "size" is a plain number beside it: 3 bytes of "abc"
    // are written while size claims 1000.
    written.AddField("id", 4);
    written.AddArrayField("str", "len");
    written.AddField("len", 4);
    written.AddField("size", 4);
    const std::size_t stride = written.GetRecordSize();
    std::vector<uint8_t> record(stride);
    const char* data = "abc";
    const int32_t id = 9, length = 3, size = 1000;
    std::memcpy(record.data(), &id, 4);
    std::memcpy(record.data() + 4, &data, sizeof data);
    std::memcpy(record.data() + 4 + sizeof data, &length, 4);
    // size follows len, at 4 + 4 + the pointer's width.
    std::memcpy(record.data() + 8 + sizeof data, &size, 4);
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("text.str"));
        writer.RegisterType(written);
        writer.BeginChunk("ENGLISH");
        ASSERT_TRUE(writer.WriteRecords("STRING_T", record.data(), 1));
        writer.EndChunk();
        // Records behind the text: they must not leak into it.
        writer.BeginChunk("FRENCH");
        writer.WriteRecords("STRING_T", record.data(), 1);
        writer.EndChunk();
        ASSERT_TRUE(writer.Close());
    }
    CLanguageSet set;
    ASSERT_TRUE(set.Load("text.str"));
    // The result ends after the 3 stored bytes, although they carry no zero and size says 1000.
    EXPECT_EQ(EntriesOf(set.FindLanguage(1)), (std::vector<std::pair<int32_t, std::string>>{{9, "abc"}}));
}
