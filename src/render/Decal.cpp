/*
 * Places a rectangle in the level and draws it either as one flat quad or as triangles cut from
 * the level. The box matrix and the record's width and height give the rectangle; BuildGeometry
 * sweeps it into a prism, collects level triangles there and passes them to BuildFromTriangles,
 * which clips them and computes texture coordinates. Render picks the path by whether m_triangles
 * is empty. CreateDeviceObjects has to run with a level loaded before Render can use a material,
 * and the record must outlive the decal, since only its pointer is kept.
 */
#include "render/Decal.h"

#include <algorithm>

#include "core/Log.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "level/LevelRecords.h"
#include "render/ClipPolygon.h"
#include "render/Frustum.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

namespace g = platform::gfx;

// Decals whose size over depth is at most this are not worth a quad.
constexpr float kMinimumSizeRatio = 0.04f;
// Every cut triangle gets this normal, whatever the slope of the surface it was cut from.
const Vec3 kUp(0.0f, 1.0f, 0.0f);

g::Vector3 ToVector3(const Vec3& v) { return {v.x, v.y, v.z}; }

// The prism a decal sweeps: its base corners in world space, the six bounding planes
// (inside positive: bottom, top, then the sides through c0-c1, c1-c2, c2-c3, c3-c0) and
// the texture axes.
struct DecalPrism {
    Vec3 corners[4];
    g::Plane planes[6];
    Vec3 u, w;
};

// Builds the prism between the rectangle and its copy moved by v. The corners go through the box,
// so they carry its scale, while v is taken as a world vector.
DecalPrism MakePrism(const KRV_DECAL_T& desc, const Matrix4& box, const Vec3& v)
{
    const float hw = static_cast<float>(desc.width) * 0.5f;
    const float hh = static_cast<float>(desc.height) * 0.5f;
    DecalPrism prism;
    const Vec3 local[4] = {Vec3(-hw, 0.0f, -hh), Vec3(-hw, 0.0f, hh), Vec3(hw, 0.0f, hh), Vec3(hw, 0.0f, -hh)};
    g::Vector3 base[4], top[4];
    for (int i = 0; i < 4; ++i) {
        prism.corners[i] = local[i] * box;
        base[i] = ToVector3(prism.corners[i]);
        top[i] = ToVector3(prism.corners[i] + v);
    }
    // The base is wound 2, 1, 0 and the top 0, 1, 2, so that the two planes face each other and
    // the space between them is positive for both.
    prism.planes[0] = g::PlaneFromPoints(base[2], base[1], base[0]);
    prism.planes[1] = g::PlaneFromPoints(top[0], top[1], top[2]);
    for (int i = 0; i < 4; ++i)
        prism.planes[2 + i] = g::PlaneFromPoints(base[i], base[(i + 1) % 4], top[(i + 1) % 4]);
    // u runs from corner 0 to corner 3, along the width; w runs from corner 1 to corner 0, against
    // local z. Both are unit vectors, so a dot product with them is a length in world units.
    prism.u = (prism.corners[3] - prism.corners[0]).Normalized();
    prism.w = (prism.corners[0] - prism.corners[1]).Normalized();
    return prism;
}

CLevelDescription* DescriptionOf(CLoadedLevel* level)
{
    CLevelData* geometry = level ? level->GetGeometry() : nullptr;
    return geometry ? geometry->GetLevelDescription() : nullptr;
}

} // namespace

void CDecal::InitDecalRecord(KRV_DECAL_T& record)
{
    // CreateDeviceObjects tests matID for this value before it derives a name from it, and the
    // zero size below makes the build methods refuse the record until it is filled in.
    record.matID = kNoMaterial;
    record.flags = 0;
    record.width = 0;
    record.height = 0;
    record.tile_s = 1.0f;
    record.tile_t = 1.0f;
    record.offset_x = 0.0f;
    record.offset_y = 0.0f;
    record.diffuse = 0xFFFFFFFFu;
    record.linkage = 0xFFFF;
    record.keyID = 0;
    record.keysAmount = 0;
}

CDecal::CDecal(int32_t index, CLoadedLevel* level)
{
    const CLevelDescription* d = DescriptionOf(level);
    if (!d || !d->decals || index < 0 || static_cast<uint32_t>(index) >= d->decalCount) {
        LogMessage(GetLogConsole(), "CDecal: no decal record %d in the level", index);
        return;
    }
    // Set before the key is checked: a decal whose key is out of range still has its record and
    // simply stays at the default box.
    m_desc = &d->decals[index];
    const uint16_t keyId = m_desc->keyID;
    if (!d->keys || keyId >= d->keyCount) {
        LogMessage(GetLogConsole(), "CDecal: decal record %d names key %u of %u; left unplaced", index,
                   static_cast<unsigned>(keyId), d->keys ? d->keyCount : 0u);
        return;
    }
    const KRV_KEY_T& key = d->keys[keyId];
    SetTransform(Vec3(key.p.x, key.p.y, key.p.z), Vec3(key.scale.x, key.scale.y, key.scale.z),
                 Quaternion(key.quat[0], key.quat[1], key.quat[2], key.quat[3]));
}

CDecal::CDecal(const KRV_DECAL_T* description, const std::string& materialName)
    : m_desc(description), m_materialName(materialName)
{
}

CDecal::~CDecal() = default;

std::unique_ptr<CDecal> CDecal::CDecalNamed(const KRV_DECAL_T* record, CLoadedLevel* level, const std::string& name)
{
    if (!record)
        return nullptr;
    auto decal = std::make_unique<CDecal>(record, name);
    decal->SetLevel(level);
    return decal;
}

void CDecal::SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    m_box = Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position);
    m_boxScale = m_box.GetScale();
    // The cut triangles are stored in world space, so they would stay behind at the old place if
    // the box moved without them.
    m_triangles.clear();
}

// The size cull in Render goes on using the scale from the last SetTransform, because the new
// matrix is not measured here.
void CDecal::SetMatrix(const Matrix4& box)
{
    m_box = box;
    m_triangles.clear();
}

bool CDecal::BuildGeometry(const Vec3& projection, qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level || !m_desc || m_desc->width == 0 || m_desc->height == 0)
        return false;
    const DecalPrism prism = MakePrism(*m_desc, m_box, projection);
    CFrustum volume;
    // Puts opposite planes next to each other: bottom, top, side c0-c1, side c2-c3, side c1-c2,
    // side c3-c0.
    const int order[6] = {0, 1, 2, 4, 3, 5};
    for (int i = 0; i < 6; ++i)
        volume.SetPlane(i, prism.planes[order[i]]);
    m_candidates.clear();
    level->CollectTriangles(volume, m_candidates);
    return BuildFromTriangles(projection, m_candidates);
}

// Clips each candidate by the six prism planes and splits what remains into triangles. They are
// added to those already held; SetTransform or SetMatrix empties the list before a fresh build.
bool CDecal::BuildFromTriangles(const Vec3& projection, const std::vector<Vec3>& candidates)
{
    // A zero width or height would divide by zero; a zero projection sweeps nothing.
    if (!m_desc || m_desc->width == 0 || m_desc->height == 0 || Dot(projection, projection) == 0.0f)
        return false;
    const DecalPrism prism = MakePrism(*m_desc, m_box, projection);
    const float w = static_cast<float>(m_desc->width);
    const float h = static_cast<float>(m_desc->height);
    CClipVertexPool& pool = CClipVertexPool::Shared();
    // Grows to the capacity of 256 at the first clipped result with more than 3 corners and keeps
    // that size for the remaining candidates.
    ClipPolygon working(3);
    bool any = false;
    const size_t triangleCount = candidates.size() / 3;
    // The limit is tested between candidates, not inside one: with 255 triangles held, a
    // five-cornered piece still adds its 3 and the list ends at 258. Corners left over after the
    // last full group of three are ignored.
    for (size_t t = 0; t < triangleCount && GetTriangleCount() < kMaxTriangles; ++t) {
        // The previous candidate's vertices were copied by value into m_triangles, so the pool can
        // start over. Polygons kept elsewhere on the shared pool would be overwritten from here
        // on.
        pool.Reset();
        working.Clear();
        for (int k = 0; k < 3; ++k)
            working.Add(pool.Add(candidates[t * 3 + static_cast<size_t>(k)]));
        const ClipPolygon* clipped = &working;
        for (const g::Plane& plane : prism.planes) {
            clipped = ClipPolygonToPlane(plane, *clipped);
            if (!clipped)
                break;
            // The shared output polygon is overwritten by the next clip.
            if (clipped != &working)
                working = *clipped;
            clipped = &working;
        }
        if (!clipped)
            continue;
        any = true;
        const int32_t n = working.count;
        float uv[kClipOutputCapacity * 2];
        for (int32_t i = 0; i < n; ++i) {
            const Vec3& p = *working.vertices[static_cast<size_t>(i)];
            g::Vector3 q = ToVector3(p);
            // Slides the point back along the projection onto the base plane, so that points on
            // one projection line share the same texture coordinates.
            g::PlaneIntersectLine(q, prism.planes[0], ToVector3(p), ToVector3(p - projection));
            const Vec3 fromC0 = Vec3(q.x, q.y, q.z) - prism.corners[0];
            // The divisor is the record's width, not the scaled one: with width 64, tiling 1 and
            // offset 0, a point 16 units along u gets 0.25, and a box scaled by 2 runs from 0 to
            // 2.
            uv[i * 2] = (Dot(fromC0, prism.u) / w + m_desc->offset_x) * m_desc->tile_s;
            uv[i * 2 + 1] = (Dot(fromC0, prism.w) / h + m_desc->offset_y) * m_desc->tile_t;
        }
        // n is at least 3 here, as smaller remains come back null, so n - 2 is positive. Capacity
        // rises in steps of eight: 10 needed triangles reserve 16, and 8 also reserve 16.
        const size_t needed = m_triangles.size() + static_cast<size_t>(n - 2);
        if (needed > m_triangles.capacity())
            m_triangles.reserve((needed + 8) / 8 * 8);
        // The piece is convex, so a fan from corner 0 covers it: five corners give 0-1-2, 0-2-3
        // and 0-3-4.
        for (int32_t k = 2; k < n; ++k) {
            DecalTriangle triangle;
            const int32_t corner[3] = {0, k - 1, k};
            for (int i = 0; i < 3; ++i) {
                const size_t c = static_cast<size_t>(corner[i]);
                triangle.positions[i] = *working.vertices[c];
                triangle.normals[i] = kUp;
                triangle.uv[i][0] = uv[c * 2];
                triangle.uv[i][1] = uv[c * 2 + 1];
            }
            m_triangles.push_back(triangle);
        }
    }
    return any;
}

bool CDecal::ReleaseDeviceObjects()
{
    m_material = kNoMaterial;
    return true;
}

bool CDecal::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    // Cleared first, so that an index from an earlier level does not survive a lookup that finds
    // nothing.
    ReleaseDeviceObjects();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return true;
    std::string name = m_materialName;
    if (name.empty() && m_desc && m_desc->matID != kNoMaterial)
        name = qimScene::GetLightmapMaterialName(m_desc->matID, 0xFFFF);
    if (name.empty())
        return true;
    const int32_t index = level->FindMaterialIndex(name);
    // 0xFFFF itself means no material, and a larger index would be cut to a wrong one by the cast.
    if (index >= 0 && index < kNoMaterial)
        m_material = static_cast<uint16_t>(index);
    return true;
}

int32_t CDecal::Render(gfx::Device* /*device*/, qimScene* scene)
{
    if (!scene || !m_desc)
        return 0;
    // The cull applies to the flat quad alone; cut triangles are queued at any distance.
    if (m_triangles.empty()) {
        if (m_sizeCull) {
            const Matrix4 toView = m_box * scene->GetMatrix(1);
            // Row 3 of the product holds the translation, so this is the depth of the box's
            // origin; the corners are not looked at.
            const float z = toView.m[3][2];
            if (z < 0.0f)
                return 0;
            const float size = std::max(static_cast<float>(m_desc->width) * m_boxScale.x,
                                        static_cast<float>(m_desc->height) * m_boxScale.z);
            // A 64 wide decal at scale 1 and depth 2000 gives 0.032 and is dropped; at depth 1000
            // it gives 0.064 and stays. At depth 1 or less the ratio is not tested.
            if (z > 1.0f && size / z <= kMinimumSizeRatio)
                return 0;
        }
        scene->AddDecalQuad(*m_desc, m_box, m_material);
        return 0;
    }
    scene->ReserveRenderItems(static_cast<int32_t>(m_triangles.size()));
    for (const DecalTriangle& triangle : m_triangles) {
        VertexPNT2* out = scene->AddRenderItem(m_material, 0, 0xFFFFFFFFu);
        // Without room for another item the rest is given up, while the triangles queued so far
        // stay queued.
        if (!out)
            break;
        for (int i = 0; i < 3; ++i) {
            out[i].position = triangle.positions[i];
            out[i].normal = triangle.normals[i];
            out[i].u = triangle.uv[i][0];
            out[i].v = triangle.uv[i][1];
            out[i].u2 = 0.0f;
            out[i].v2 = 0.0f;
        }
        scene->InsertQueuedTriangle();
    }
    return 0;
}
