#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// A sphere around the origin as an indexed triangle list of positions and normals
// (24-byte vertices), one subset: every face has attribute 0.
class CSphereMesh {
public:
    static constexpr uint32_t kVertexFormat = 0x012; // position, normal
    static constexpr uint32_t kStride = 24;

    // slices around the axis (at least 3), stacks from pole to pole (at least 2).
    static gfx::Result Create(gfx::Device& device, float radius, uint32_t slices, uint32_t stacks,
                              std::unique_ptr<CSphereMesh>& out);

    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetFaceCount() const { return static_cast<uint32_t>(m_attributes.size()); }
    std::vector<uint32_t>& Attributes() { return m_attributes; }
    gfx::VertexBuffer* GetVertexBuffer() const { return m_vertices.Get(); }
    gfx::IndexBuffer* GetIndexBuffer() const { return m_indices.Get(); }

    // Draws the faces whose attribute is `attribute` (all of them for 0).
    gfx::Result DrawSubset(gfx::Device& device, uint32_t attribute);

private:
    CSphereMesh() = default;

    gfx::Ref<gfx::VertexBuffer> m_vertices;
    gfx::Ref<gfx::IndexBuffer> m_indices;
    std::vector<uint32_t> m_attributes;
    uint32_t m_vertexCount = 0;
};
