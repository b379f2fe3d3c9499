/*
 * Loads interface texts from a chunked record file into one table per language. Load first lists
 * the chunks, and the callback makes a table for each known language name; then it enters each
 * chunk and copies its STRING_T records into that table. The set owns its tables and each table
 * its entries, while the current table is only a pointer into the set. Loading selects no
 * language; SelectLanguage does.
 */
#include "gui/LanguageSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/AsciiCase.h"
#include "level/StructStorage.h"

namespace {

// The position is the language index, so the order must stay fixed and kLanguageCount must match
// the number of names.
const char* const kLanguageNames[] = {"None", "ENGLISH", "FRENCH", "SPANISH", "ITALIAN", "GERMAN", "ALL"};
constexpr int32_t kLanguageCount = 7;

// The languages found while the top-level chunks are listed, with the chunk's own spelling.
struct FoundLanguages {
    CLanguageSet* set;
    std::vector<std::pair<int32_t, std::string>> chunks;
};

void OnLanguageChunk(const char* name, void* user)
{
    auto* found = static_cast<FoundLanguages*>(user);
    for (int32_t i = 0; i < kLanguageCount; ++i) {
        if (!EqualNoCase(name, kLanguageNames[i]))
            continue;
        // A language that already has a table is not queued: "English" after "ENGLISH", or a
        // second Load of the same file, adds no texts.
        if (!found->set->FindLanguage(i)) {
            found->set->AddLanguage(i);
            found->chunks.emplace_back(i, name);
        }
        return;
    }
}

} // namespace

void RegisterStringType(CStructStorage& storage)
{
    CStructTypeDesc type("STRING_T");
    type.AddField("id", 4);
    type.AddArrayField("str", "size");
    type.AddField("size", 4);
    storage.RegisterType(type);
}

const char* CLanguageSet::GetLanguageName(int32_t language)
{
    return language >= 0 && language < kLanguageCount ? kLanguageNames[language] : nullptr;
}

bool CLanguageSet::Load(const char* path)
{
    CStructStorage storage;
    if (!storage.Open(path, CStructStorage::kRead))
        return false;
    RegisterStringType(storage);
    const CStructTypeDesc* type = storage.FindRegisteredType("STRING_T");
    FoundLanguages found{this, {}};
    // This pass only collects names; chunks are entered after the listing has ended.
    storage.EnumChunks(OnLanguageChunk, &found);
    const std::size_t stride = type->GetRecordSize();
    const auto strAt = static_cast<std::size_t>(type->GetFieldOffset("str"));
    const auto sizeAt = static_cast<std::size_t>(type->GetFieldOffset("size"));
    for (const auto& [language, chunk] : found.chunks) {
        // Entered by the name the file spells, which matched the language ignoring case.
        if (!storage.ChangeChunk((":" + chunk).c_str()))
            continue;
        CStringTable* table = FindLanguage(language);
        // A call without a buffer asks for the record count, which sizes the buffer for the real
        // read.
        const int32_t count = storage.ReadRecords("STRING_T", nullptr, 0);
        if (count > 0 && table) {
            // Zero-filled, so records that a short read leaves out hold null pointers when
            // FreeArrays walks all of them.
            std::vector<uint8_t> records(stride * static_cast<std::size_t>(count), 0);
            const int32_t read = storage.ReadRecords("STRING_T", records.data(), count);
            for (int32_t i = 0; i < read; ++i) {
                const uint8_t* record = records.data() + stride * static_cast<std::size_t>(i);
                int32_t id = 0;
                uint32_t size = 0;
                const char* text = nullptr;
                // Fields are copied out with memcpy because their offsets in the byte buffer need
                // not be aligned for their types.
                std::memcpy(&id, record, sizeof id);
                std::memcpy(&text, record + strAt, sizeof text);
                std::memcpy(&size, record + sizeAt, sizeof size);
                // The stored size may lie: the block's own length bounds the text.
                const std::size_t limit = std::min<std::size_t>(size, CStructTypeDesc::ArrayLength(text));
                // The text ends at the first null byte or at the limit: a size of 100 on a block
                // of 12 reads at most 12 bytes.
                table->Add(id, text ? std::string(text, strnlen(text, limit)) : std::string());
            }
            // Comes after the loop because the records point into these arrays until the strings
            // are copied.
            type->FreeArrays(records.data(), static_cast<std::size_t>(count));
        }
        // Leaves this chunk before the next one is entered.
        storage.ChangeChunk("..");
    }
    storage.Close();
    return true;
}

CStringTable::~CStringTable()
{
    for (CStringEntry* entry : m_entries)
        delete entry;
}

void CStringTable::Add(int32_t id, const std::string& text)
{
    m_entries.push_back(new CStringEntry{text, id});
}

CLanguageSet::~CLanguageSet()
{
    for (CStringTable* table : m_tables)
        delete table;
}

CStringTable* CLanguageSet::FindLanguage(int32_t language) const
{
    for (CStringTable* table : m_tables) {
        if (table->GetLanguage() == language)
            return table;
    }
    return nullptr;
}

CStringTable* CLanguageSet::SelectLanguage(int32_t language)
{
    CStringTable* table = FindLanguage(language);
    if (table)
        m_current = table;
    return table;
}

void CLanguageSet::AddLanguage(int32_t language)
{
    if (!FindLanguage(language))
        m_tables.push_back(new CStringTable(language));
}
