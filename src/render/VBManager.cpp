/*
 * Owns a list of vertex-buffer pages, adds up their sizes for a log line and deletes them
 * together.
 */
#include "render/VBManager.h"

#include "core/Log.h"
#include "scene/Scene.h"

int32_t CVBPage::GetSize() const
{
    return buffer ? static_cast<int32_t>(buffer->GetDesc().size) : 0;
}

CVBManager::~CVBManager()
{
    ReleaseAll();
}

void CVBManager::AddPage(CVBPage* page)
{
    m_pages.push_back(page);
}

int64_t CVBManager::GetUsedBytes() const
{
    int64_t bytes = 0;
    for (const CVBPage* page : m_pages) {
        // Null entries are accepted in the list and count as no bytes.
        if (page)
            bytes += page->GetSize();
    }
    return bytes;
}

void CVBManager::LogStats(qimScene* scene) const
{
    LogMessage(scene ? scene->GetConsole() : nullptr, "CVBManager stat: VB pages: %d, used VRAM: %dKb",
               GetPageCount(), static_cast<int32_t>(GetUsedBytes() / 1024));
}

// Leaves an empty list, so the destructor may run it again after an explicit call.
void CVBManager::ReleaseAll()
{
    for (CVBPage* page : m_pages) {
        if (page) {
            page->Release();
            delete page;
        }
    }
    m_pages.clear();
    m_pages.shrink_to_fit();
}
