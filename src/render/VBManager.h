#pragma once
// Vertex-buffer pages: one device vertex buffer each. The level geometry keeps its static
// buffers as pages; the scene keeps a manager of pages for its memory statistic.
#include <cstdint>
#include <vector>

#include "platform/gfx/Device.h"

class qimScene;

struct CVBPage {
    platform::gfx::Ref<platform::gfx::VertexBuffer> buffer; // null once released

    // Gives the buffer back (nothing when there is none).
    void Release() { buffer.Reset(); }
    // Size of the buffer in bytes, 0 without one.
    int32_t GetSize() const;
};

class CVBManager {
public:
    CVBManager() = default;
    ~CVBManager();

    CVBManager(const CVBManager&) = delete;
    CVBManager& operator=(const CVBManager&) = delete;

    // Takes ownership of the page.
    void AddPage(CVBPage* page);
    int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }
    // Sum of the page sizes in bytes.
    int64_t GetUsedBytes() const;

    // "CVBManager stat: VB pages: %d, used VRAM: %dKb" on the scene's console.
    void LogStats(qimScene* scene) const;
    // Releases and deletes every page and empties the list.
    void ReleaseAll();

private:
    std::vector<CVBPage*> m_pages;
};
