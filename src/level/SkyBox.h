#pragma once
#include <cstdint>

#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

class CLevelDescription;

// The sky of a level file: a textured cube around the camera, turned with it but never
// moved, drawn without depth so that everything covers it. Owned by its level, not listed.
class qimSkyBox : public CSceneObject {
public:
    static constexpr uint32_t kVertexStride = 32;
    static constexpr uint32_t kVertexCount = 24;
    static constexpr uint32_t kVertexFormat = 0x002 | 0x040 | 0x100; // position, diffuse, one pair

    explicit qimSkyBox(int32_t index);
    ~qimSkyBox() override;

    // Remembers the owning level, whose description the sky box shows.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    // 12 triangles; 0 without a vertex buffer; -1 when the format or stream can't be set.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;

    // Left, right, top, bottom, front, back; 0xFFFF for none.
    const uint16_t* GetMaterials() const { return m_materials; }
    bool HasVertexBuffer() const { return m_vertexBuffer.Get() != nullptr; }

private:
    CLevelDescription* FindDescription(qimScene* scene) const;

    int32_t m_index;
    uint16_t m_materials[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    gfx::Ref<gfx::VertexBuffer> m_vertexBuffer;
    CLoadedLevel* m_level = nullptr;
};
