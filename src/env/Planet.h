#pragma once
#include <cstdint>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// The sphere mesh every planet of the sky dome is drawn with: radius 20, 17 rings of 16
// vertices, one indexed triangle strip.
class tlPlanet {
public:
    virtual ~tlPlanet();
    virtual void Release();
    // False without a scene or when a buffer cannot be made or filled.
    virtual bool Create(gfx::Device* device);
    // Draws the strip; answers the primitive count.
    virtual int32_t Draw(gfx::Device* device);

    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetPrimitiveCount() const { return m_primitiveCount; }

private:
    gfx::Ref<gfx::VertexBuffer> m_vertices;
    gfx::Ref<gfx::IndexBuffer> m_indices;
    uint32_t m_vertexCount = 0;
    uint32_t m_primitiveCount = 0;
};
