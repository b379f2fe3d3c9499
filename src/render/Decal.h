#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "scene/SceneObject.h"

struct KRV_DECAL_T;

// One triangle of a decal cut out of the level: positions, normals and texture
// coordinates, vertex by vertex in each group.
struct DecalTriangle {
    Vec3 positions[3];
    Vec3 normals[3];
    float uv[3][2] = {};
};

// A textured rectangle in the local x-z plane of a box, drawn on the level. Without
// triangles of its own it is queued as one flat quad, culled when it is behind the
// camera or too small on screen.
class CDecal : public CSceneObject {
public:
    static constexpr uint16_t kNoMaterial = 0xFFFF;

    // A decal on a description the caller keeps, drawn with the level material of that
    // name: box identity, box scale zero, no material until CreateDeviceObjects.
    CDecal(const KRV_DECAL_T* description, const std::string& materialName);
    ~CDecal() override;

    // Box = scaling x rotation x translation; the box scale is taken from it.
    void SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    // Sets the box (the box scale stays) and drops the built triangles.
    void SetMatrix(const Matrix4& box);

    const KRV_DECAL_T* GetDesc() const { return m_desc; }
    const Matrix4& GetMatrix() const { return m_box; }
    uint16_t GetMaterialIndex() const { return m_material; }
    const std::string& GetMaterialName() const { return m_materialName; }
    void SetSizeCull(bool on) { m_sizeCull = on; }
    bool IsSizeCull() const { return m_sizeCull; }
    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_triangles.size()); }
    // Triangles built by the caller (a projection onto the level); drawn instead of the quad.
    void SetTriangles(std::vector<DecalTriangle> triangles) { m_triangles = std::move(triangles); }

    // Forgets the material index.
    bool ReleaseDeviceObjects() override;
    // Looks the material up by name in the current level (or, without a name, the level
    // entry of the description's material id without lightmap); unknown gives none.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Queues the built triangles, else the flat quad; always 0.
    int32_t Render(gfx::Device* device, qimScene* scene) override;

private:
    bool m_sizeCull = true;
    const KRV_DECAL_T* m_desc = nullptr;
    Matrix4 m_box = Matrix4::Identity();
    Vec3 m_boxScale;
    uint16_t m_material = kNoMaterial;
    std::string m_materialName;
    std::vector<DecalTriangle> m_triangles;
};
