#pragma once
#include <cstdint>
#include <memory>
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
// camera or too small on screen. BuildGeometry cuts the level triangles under the box
// along a projection vector and keeps them as its triangles.
class CDecal : public CSceneObject {
public:
    static constexpr uint16_t kNoMaterial = 0xFFFF;
    // Building stops once this many triangles are held.
    static constexpr int32_t kMaxTriangles = 256;

    // The default record: no material, size 0, tiling 1, offsets 0, white, no linkage.
    static void InitDecalRecord(KRV_DECAL_T& record);

    // Decal record `index` of the level's description, placed by its level key. A record
    // or key outside the description is logged and leaves the decal without one.
    CDecal(int32_t index, CLoadedLevel* level);
    // A decal on a description the caller keeps, drawn with the level material of that
    // name: box identity, box scale zero, no material until CreateDeviceObjects.
    CDecal(const KRV_DECAL_T* description, const std::string& materialName);
    ~CDecal() override;

    // A named decal on a caller-kept record, size cull on; null without a record.
    static std::unique_ptr<CDecal> CDecalNamed(const KRV_DECAL_T* record, CLoadedLevel* level,
                                               const std::string& name);

    // Box = scaling x rotation x translation; the box scale is taken from it. Drops the
    // built triangles.
    void SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    // Sets the box (the box scale stays) and drops the built triangles.
    void SetMatrix(const Matrix4& box);

    const KRV_DECAL_T* GetDesc() const { return m_desc; }
    const Matrix4& GetMatrix() const { return m_box; }
    const Vec3& GetBoxScale() const { return m_boxScale; }
    uint16_t GetMaterialIndex() const { return m_material; }
    const std::string& GetMaterialName() const { return m_materialName; }
    void SetSizeCull(bool on) { m_sizeCull = on; }
    bool IsSizeCull() const { return m_sizeCull; }
    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_triangles.size()); }
    const std::vector<DecalTriangle>& GetTriangles() const { return m_triangles; }
    // Triangles built by the caller; drawn instead of the quad.
    void SetTriangles(std::vector<DecalTriangle> triangles) { m_triangles = std::move(triangles); }

    // Cuts the current level's triangles inside the prism swept by the rectangle along
    // projection; true when at least one contributed. False without a description, with
    // width or height 0, or without candidates.
    bool BuildGeometry(const Vec3& projection, qimScene* scene);
    // The same over candidate triangles given as three corners each.
    bool BuildFromTriangles(const Vec3& projection, const std::vector<Vec3>& candidates);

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
    std::vector<Vec3> m_candidates; // keeps its reserve between builds
};
