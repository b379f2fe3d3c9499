#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CStructStorage;

// Registers the record type "STRING_T" (id, str[], size) of string files.
void RegisterStringType(CStructStorage& storage);

// One interface text and its identifier.
struct CStringEntry {
    std::string text;
    int32_t id = 0;
};

// The texts of one language (1 English, 2 French, 3 Spanish, 4 Italian, 5 German, 6 all).
class CStringTable {
public:
    explicit CStringTable(int32_t language) : m_language(language) {}
    ~CStringTable();
    CStringTable(const CStringTable&) = delete;
    CStringTable& operator=(const CStringTable&) = delete;

    void Add(int32_t id, const std::string& text);
    int32_t GetLanguage() const { return m_language; }
    const std::vector<CStringEntry*>& Entries() const { return m_entries; }

private:
    int32_t m_language;
    std::vector<CStringEntry*> m_entries;
};

// The interface string tables, one per language found in "text.str".
class CLanguageSet {
public:
    CLanguageSet() = default;
    ~CLanguageSet();
    CLanguageSet(const CLanguageSet&) = delete;
    CLanguageSet& operator=(const CLanguageSet&) = delete;

    // Reads the language chunks of a string file; true when the file was opened.
    bool Load(const char* path);
    CStringTable* FindLanguage(int32_t language) const;
    // Makes the language current when it has a table and answers it; otherwise null,
    // and the current table stays.
    CStringTable* SelectLanguage(int32_t language);
    void AddLanguage(int32_t language);
    CStringTable* GetCurrent() const { return m_current; }

    // The chunk name of a language index (0 "None" ... 6 "ALL"), null outside the table.
    static const char* GetLanguageName(int32_t language);

private:
    std::vector<CStringTable*> m_tables;
    CStringTable* m_current = nullptr;
};
