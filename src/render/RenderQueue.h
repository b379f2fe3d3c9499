#pragma once
// The queue of transparent and overlay triangles: producers queue triangles with a blend
// kind, a texture or a level material and a texture factor; the flush at the end of the
// scene's draw sorts them back to front and draws them in batches of equal state.
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "render/VertexTypes.h"

class qimScene;
class CDynamicVB;
class qimTexture;

// One queued triangle; its three vertices are consecutive in the vertex array.
struct RenderQueueEntry {
    int32_t firstVertex = 0;
    float depth = 0.0f; // view-space z of the centroid
    uint32_t textureFactor = 0;
    qimTexture* texture = nullptr;
    int32_t kind = 0;
    uint16_t material = 0xFFFF; // index into the current level's materials, 0xFFFF none
};

class CRenderQueue {
public:
    static constexpr uint16_t kNoMaterial = 0xFFFF;
    // Blend kinds 0..17: even kinds are depth-tested, odd ones drawn without depth test.
    static constexpr int32_t kKindCount = 18;
    // Vertices of the scene's queue buffer when it has none to tell.
    static constexpr uint32_t kDefaultBufferVertices = 3072;

    CRenderQueue() = default;
    CRenderQueue(const CRenderQueue&) = delete;
    CRenderQueue& operator=(const CRenderQueue&) = delete;

    // Makes room for n more triangles. Arrays only grow, to multiples of 16.
    void Reserve(int32_t triangles);
    // Opens the next entry and answers where its three vertices go; nothing is counted
    // until Insert.
    VertexPNT2* AddItem(uint32_t material, int32_t kind, uint32_t textureFactor);
    VertexPNT2* AddTexturedItem(qimTexture* texture, int32_t kind, uint32_t textureFactor);
    // Takes the open entry in, at the view-space depth of its centroid; answers the new
    // entry count.
    int32_t Insert(const Matrix4& view);

    // Fills the draw order (farthest first, equal depths in queue order) and the batches:
    // consecutive entries of equal state, each batch below a third of the buffer. Given
    // the view x projection, an entry joins an earlier batch of its state when it shares
    // no pixel with anything drawn in between: the picture is the same, in fewer draws.
    void Sort(uint32_t bufferVertices, const Matrix4* viewProjection = nullptr);
    // Sorts and draws through the queue buffer (40-byte vertices); answers the entries
    // placed, 0 for an empty queue or one the pass's plane cuts away whole (no state
    // touched), -1 when the vertex format cannot be set. The scene gives its transforms,
    // lighting and level materials.
    int32_t Flush(platform::gfx::Device* device, qimScene* scene, CDynamicVB* buffer);

    // The frame's reset: counts back to 0, arrays kept.
    void Reset();
    // Gives the arrays' memory back (device objects released).
    void Free();

    int32_t GetEntryCount() const { return m_entryCount; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    size_t GetEntryCapacity() const { return m_entries.size(); }
    size_t GetVertexCapacity() const { return m_vertices.size(); }
    const RenderQueueEntry& GetEntry(int32_t index) const { return m_entries[static_cast<size_t>(index)]; }
    const VertexPNT2* GetVertices() const { return m_vertices.data(); }
    // After Sort or Flush: entry indices in draw order, and triangles per batch.
    const std::vector<int32_t>& GetOrder() const { return m_order; }
    const std::vector<int32_t>& GetBatches() const { return m_batches; }

private:
    // In a pass clipped at a plane, the entries wholly on the side it cuts away would leave
    // no pixel: they are dropped before the batches are made.
    void DropCutEntries(const qimScene& scene);

    std::vector<VertexPNT2> m_vertices; // size = capacity
    int32_t m_vertexCount = 0;
    std::vector<RenderQueueEntry> m_entries; // size = capacity
    int32_t m_entryCount = 0;
    std::vector<int32_t> m_order;
    std::vector<int32_t> m_batches;

    // An entry's box on the screen in normalised device coordinates.
    struct ScreenBox {
        float left = -2.0f, bottom = -2.0f, right = 2.0f, top = 2.0f;
        bool Meets(const ScreenBox& o) const
        {
            return left <= o.right && o.left <= right && bottom <= o.top && o.bottom <= top;
        }
        void Take(const ScreenBox& o);
    };
    static ScreenBox BoxOnScreen(const VertexPNT2* v, const Matrix4& viewProjection);
    // Sort's batches in the making: the state's first entry, the box of all, the entries.
    struct GroupState {
        int32_t first = 0;
        ScreenBox box;
        std::vector<int32_t> members;
    };
    std::vector<GroupState> m_groups;
};
