#pragma once
// A texture projector: it lays its texture onto the level and the shadow-receiving
// objects inside its view volume, in the projection pass the scene runs before the
// render queue's flush.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "render/Frustum.h"
#include "scene/SceneObject.h"

class CLevelOctreeNode;
class qimTexture;

class CDecalShadow : public CSceneObject {
public:
    // The user clip planes that bound a flat projection's sides while its receivers draw.
    static constexpr uint32_t kSideClipPlanes = 0x1Eu;

    enum BlendKind : int32_t { kBlendAlpha = 0, kBlendColour = 1, kBlendAdd = 2 };

    // No texture; identity placement; a 90-degree perspective from 10 to 10000.
    CDecalShadow();
    ~CDecalShadow() override;

    CDecalShadow* AsDecalShadow() override { return this; }

    // A texture given directly (not owned); the name is forgotten.
    void SetTexture(qimTexture* texture);
    // A texture looked up by name in CreateDeviceObjects.
    void SetTextureName(const std::string& name) { m_textureName = name; }
    qimTexture* GetTexture() const { return m_texture; }
    // Kind 0 the placement (projector to world), 1 the projection; both refresh the
    // view-projection and the frustum. 1 when set, 0 for another kind.
    int32_t SetMatrix(int32_t kind, const Matrix4& matrix);
    void SetExcludedShadowId(int32_t id) { m_excludedId = id; }
    int32_t GetExcludedShadowId() const { return m_excludedId; }
    void SetDebug(bool on) { m_debug = on; }
    void SetColour(uint32_t argb) { m_colour = argb; }
    void SetBlendKind(int32_t kind) { m_blendKind = kind; }
    const Matrix4& GetViewProjection() const { return m_viewProjection; }
    const CFrustum& GetFrustum() const { return m_frustum; }
    const std::vector<CLevelOctreeNode*>& GetLevelNodes() const { return m_levelNodes; }
    const std::vector<CSceneObject*>& GetGridObjects() const { return m_grids; }

    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Collects the level nodes the projector sees; the grids when the level's object
    // count changed.
    bool Update(qimScene* scene) override;
    // Queues the projector for the scene's projection pass; 0.
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // Draws the projected texture onto its receivers; triangles drawn, -1 without a texture.
    int32_t RenderProjection(gfx::Device* device, qimScene* scene);
    // Triangles drawn, -1 when the vertex format cannot be set.
    int32_t DrawLevelReceivers(gfx::Device* device, qimScene* scene);
    int32_t DrawObjectReceivers(gfx::Device* device, qimScene* scene);

    // Projector clip space to texture space, and to the ramp's u (0.5 z + 0.5, v 0.5).
    static Matrix4 ClipToTexture();
    static Matrix4 ClipToRamp();

private:
    std::string m_textureName;
    qimTexture* m_texture = nullptr;
    Matrix4 m_placement = Matrix4::Identity();
    Matrix4 m_projection = Matrix4::Identity();
    Matrix4 m_viewProjection = Matrix4::Identity();
    bool m_matricesSet = false;
    std::vector<CLevelOctreeNode*> m_levelNodes;
    int32_t m_reservedNodes = 0;
    std::vector<CSceneObject*> m_grids;
    CFrustum m_frustum;
    int32_t m_excludedId = -1;
    bool m_debug = false;
    int32_t m_levelObjectCount = -1;
    uint32_t m_colour = 0xFFFFFFFFu;
    int32_t m_blendKind = kBlendAlpha;
};
