#include "gui/LanguageSet.h"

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
