#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

// A covered vertex: world position and ARGB colour (XYZ | DIFFUSE, 16 bytes).
struct CoverageVertex {
    Vec3 position;
    uint32_t color = 0xFFFFFFFFu;
};
static_assert(sizeof(CoverageVertex) == 16, "CoverageVertex is the 16-byte XYZ | DIFFUSE vertex");

// The triangles one model object added. The object is kept by its handle, so one that
// has gone is skipped instead of read.
struct CoveragePart {
    uint32_t object = 0;
    int32_t startIndex = 0;
    int32_t vertexCount = 0;
    int32_t firstVertex = 0;
    int32_t triangleCount = 0;
};

// Baked sun shadows as vertex colours over the shadow-receiving triangles of a level's
// model objects, laid over the frame by multiplying with the colours: white leaves the
// scene as it is, grey darkens it. Text commands cast the rays, adjust, save and load
// the colours.
class CShadowCoverage : public CSceneObject {
public:
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;
    static constexpr uint32_t kVertexFormat = 0x002 | 0x040; // XYZ | DIFFUSE
    static constexpr int32_t kMaxWordLength = 254;

    CShadowCoverage();
    ~CShadowCoverage() override;

    // Makes a coverage over the current level's model objects, inserts it into the level
    // as owned and applies the level's pending insertions. Null without a current level.
    static CShadowCoverage* Insert(qimScene* scene);

    bool ReleaseDeviceObjects() override;
    // Only releases: the buffers are made when first drawn.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Starts afresh with every model object of the level that has a template.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    // Multiplies the covered triangles of visible objects onto the frame; always 0.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // Code -1 with a text: "buildshadows a b", "clear", "bc f n", "blur r", "save path",
    // "load path", "resetbuffers".
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    // The object's triangles whose material receives shadows, reversed, 1 unit up.
    void AddObject(qimScene* scene, CModelObject* object);
    // Darkens the vertices from..to percent of the list whose way to the sun is blocked.
    void BuildShadows(qimScene* scene, float fromPercent, float toPercent);
    void ClearColors();
    // Every colour byte c becomes (c + n) x (1 + f / 255), clamped to 0..255.
    void AdjustColors(float f, int32_t n);
    void Blur(float radius);
    // Count and colours, little-endian; false when the file cannot be written. Only
    // relative paths without ".." are written; others are logged and refused.
    bool SaveColors(const std::string& path) const;
    // Replaces the colours from a file of exactly this many vertices; anything else is
    // logged and changes nothing. A file that cannot be opened is ignored.
    bool LoadColors(const std::string& path);

    const std::vector<CoverageVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_indices; }
    const std::vector<CoveragePart>& GetParts() const { return m_parts; }
    bool HasBuffers() const { return m_vertexBuffer && m_indexBuffer; }

private:
    bool CreateBuffers(gfx::Device* device, qimScene* scene);

    std::vector<CoveragePart> m_parts;
    std::vector<CoverageVertex> m_vertices;
    std::vector<uint32_t> m_indices; // 32-bit here; 16-bit in the buffer while they fit
    gfx::Ref<gfx::VertexBuffer> m_vertexBuffer;
    gfx::Ref<gfx::IndexBuffer> m_indexBuffer;
};
