/*
 * Places, draws and queries one instance of a shared model template, which may hang from another
 * model object or from one of its bones. The template supplies the geometry, while the instance
 * keeps its own working vertices, normals and detail lists. Moving an object or changing its frame
 * marks the links below it dirty and recomputes them down the tree, and the drawing and query code
 * then reads the resulting matrix. Ray, sphere and volume queries prefer the working vertices and
 * fall back to the template's rest vertices. Script hooks named after the template are called on
 * updates, drawing and level switches.
 */
#include "scene/ModelObject.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/BoundingBox.h"
#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/Random.h"
#include "level/SphereContact.h"
#include "render/Frustum.h"
#include "render/PMTemplate.h"
#include "scene/Scene.h"
#include "scene/TriangleGrid.h"
#include "script/ScriptHost.h"
#include "script/ScriptInterface.h"

namespace {

CConsoleLines* ModelConsole()
{
    // Without a scene the messages go to the log console, so SetParent can still warn.
    qimScene* scene = GetScene();
    return scene ? scene->GetConsole() : GetLogConsole();
}

void RemoveFirst(std::vector<CModelObject*>& list, CModelObject* object)
{
    // An object that is not in the list leaves it unchanged.
    auto found = std::find(list.begin(), list.end(), object);
    if (found != list.end())
        list.erase(found);
}

} // namespace

// The start value is taken below 8, so models need not count down in step; Render counts it down
// and restarts it at 8.
CModelObject::CModelObject() : m_frameCountdown(Rand15() % 8) {}

CModelObject::~CModelObject()
{
    ReleaseDeviceObjects();
    // The children are freed while this object still has its own parent, because their placement
    // may have to be computed through the whole chain above.
    FreeChildren();
    if (m_parent)
        RemoveFirst(m_parent->m_children, this);
    m_parent = nullptr;
}

void CModelObject::FreeChildren()
{
    // Children stay where they were drawn and become free objects.
    const std::vector<CModelObject*> children = m_children;
    // The child's link is brought up to date first, since the matrix read next may otherwise be
    // stale. Its placed matrix then becomes its local one, because GetWorldMatrix returns m_local
    // once the parent is gone.
    for (CModelObject* child : children) {
        child->UpdateBoneLink();
        const Matrix4 placed = child->GetAttachMatrix();
        // The pointer is cleared directly, not through SetParent, which would search m_children
        // for every child; the list is cleared once at the end.
        child->m_parent = nullptr;
        child->m_local = placed;
        child->m_linkDirty = true;
    }
    m_children.clear();
}

// ---------------------------------------------------------------------------------
// Script events.

bool CModelObject::CallScriptEvent(qimScene* scene, const char* eventName, float argument)
{
    if (m_scriptName.empty() || !scene || !eventName)
        return false;
    CScriptHost* host = scene->GetScriptHost();
    if (!host || !host->GetState())
        return false;
    // The script name "door" and the event "Update" call the hook "door_Update", with this object
    // and the argument as a number.
    const std::string name = m_scriptName + "_" + eventName;
    return CallScriptHook(scene, name.c_str(), {HookArg::Object(this), HookArg(static_cast<double>(argument))});
}

bool CModelObject::InitialUpdate(qimScene* scene, CLoadedLevel* /*level*/)
{
    CallScriptEvent(scene, "InitialUpdate", 0.0f);
    return true;
}

bool CModelObject::Update(qimScene* scene)
{
    // A child follows its parent: if the parent may not update, the hook is not called and the
    // answer is false.
    if (m_parent && !m_parent->IsUpdatable())
        return false;
    CallScriptEvent(scene, "Update", 0.0f);
    return true;
}

void CModelObject::SwitchLevel(qimScene* scene, bool entering)
{
    // The hook gets 1 when the level is entered and 0 when it is left.
    CallScriptEvent(scene, "SwitchLevel", entering ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------------------------
// Drawing.

int32_t CModelObject::Render(gfx::Device* device, qimScene* scene)
{
    if (!scene)
        return 0;
    // A hidden or unrenderable parent hides the child before its fade moves or its hook runs.
    if (m_parent && (!m_parent->IsRenderable() || !m_parent->IsVisible()))
        return 0;
    // The level changes by the frame time, so a full fade takes one second: from 0.25, a 0.5 s
    // frame leads to 0.75. This runs before the test for zero, otherwise a fade-in could never
    // leave 0.
    if (m_fadeDirection > 0)
        m_fadeLevel = std::min(1.0f, m_fadeLevel + scene->GetFrameTime());
    else if (m_fadeDirection < 0)
        m_fadeLevel = std::max(0.0f, m_fadeLevel - scene->GetFrameTime());
    if (m_fadeLevel <= 0.0f)
        return 0;
    // In the reflection pass of a level with water, only objects marked for reflection are drawn.
    if (scene->IsReflectionPass() && scene->GetLevelWater() && !m_reflection)
        return 0;
    // The first failed call switches the event off, which spares later draws a useless hook call.
    // The hook runs even when there is no template to draw.
    if (m_renderEvent && !CallScriptEvent(scene, "Render", 0.0f))
        m_renderEvent = false;
    if (m_parent)
        m_mirrored = m_parent->m_mirrored;
    if (!m_template || !device)
        return 0;

    // A mirrored object turns its faces the other way round.
    uint32_t cull = 0;
    // The cull mode is swapped only if the current one could be read, because that value is also
    // what gets restored after drawing. Modes other than the two directions stay as they are.
    const bool swapCull = m_mirrored && gfx::Succeeded(device->GetRenderState(gfx::RenderState::CullMode, cull));
    if (swapCull) {
        if (cull == gfx::StateValue(gfx::CullMode::Clockwise))
            device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::CounterClockwise);
        else if (cull == gfx::StateValue(gfx::CullMode::CounterClockwise))
            device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::Clockwise);
    }

    const int32_t drawn = m_template->RenderInstance(device, scene, this);
    // Only an object that really drew something is entered as a shadow caster.
    if (drawn > 0)
        scene->AddShadowCaster(this, GetWorldMatrix());

    // The device state is shared, so the old mode must return before the next object draws.
    if (swapCull)
        device->SetRenderState(gfx::RenderState::CullMode, cull);
    if (--m_frameCountdown < 0)
        m_frameCountdown = 8;
    return drawn;
}

int32_t CModelObject::RenderMesh(gfx::Device* device, qimScene* scene, const Matrix4& matrix, const CFrustum& frustum)
{
    if (!m_template || !device || !scene)
        return 0;
    // The sphere is not computed here. CollectTriangles refreshes it from the current world
    // matrix, so the test is only as fresh as the last time it was set.
    if (frustum.TestSphereAt(m_worldCentre.x, m_worldCentre.y, m_worldCentre.z, m_worldRadius) == kFrustumOutside)
        return 0;
    scene->SetMatrix(0, matrix);
    scene->SetTransforms(device);
    return m_template->DrawInstanceGeometry(device, scene, this, false);
}

// ---------------------------------------------------------------------------------
// Device objects.

bool CModelObject::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    // Releasing first makes a repeated call start from empty buffers and reset caches.
    ReleaseDeviceObjects();
    // An object without a template has nothing to build, and that counts as success.
    if (!m_template)
        return true;
    const int32_t vertexCount = m_template->GetVertexCount();
    const Vec3* base = m_template->GetVertices();
    // The working copy starts in the rest pose with w = 1. Its size must equal the template's
    // vertex count, because GetTriangleCorners and IntersectRay take that equality as the sign
    // that the copy is usable.
    m_workVertices.resize(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
        m_workVertices[static_cast<size_t>(i)] = Vec4(base[i].x, base[i].y, base[i].z, 1.0f);
    m_faceNormals.assign(static_cast<size_t>(m_template->GetTriangleCount()), Vec3());
    m_vertexNormals.assign(static_cast<size_t>(vertexCount), Vec3());
    // One detail list per batch, all empty at first; while they stay empty, IntersectRay tests the
    // full mesh.
    m_lodLists.assign(static_cast<size_t>(m_template->GetBatchCount()), {});
    m_lodCorners.assign(static_cast<size_t>(m_template->GetBatchCount()), {});
    m_lastVertexLimit = 0;
    if (m_genNormals)
        m_template->RecomputeNormals(this);
    m_posedFrame = -1;
    return true;
}

bool CModelObject::ReleaseDeviceObjects()
{
    m_workVertices.clear();
    m_faceNormals.clear();
    m_vertexNormals.clear();
    m_lodLists.clear();
    m_lodCorners.clear();
    // The -1 values mark cached state as unset, so a later comparison with a real animation or
    // frame number does not match.
    m_shadowId = -1;
    m_posedAnimation = -1;
    m_posedFrame = -1;
    m_parentBoneAnimation = -1;
    m_prevFrame = -1.0f;
    m_lastLodFactor = -1.0f;
    // The bone's cached animation was just reset, so the link has to be worked out again.
    m_linkDirty = true;
    return true;
}

// ---------------------------------------------------------------------------------
// Transforms and links.

Matrix4 CModelObject::GetWorldMatrix()
{
    // With a parent this returns the stored result of UpdateBoneLink, which is out of date while
    // the link is dirty. Code that needs the exact place calls UpdateBoneLink first, as Unlink
    // does.
    return m_parent ? m_combined : m_local;
}

void CModelObject::SetLocalMatrix(const Matrix4& matrix)
{
    m_local = matrix;
    // The mark has to precede the walk, because UpdateBoneLink returns at once for a clean link.
    m_linkDirty = true;
    UpdateLinkedChildren();
}

Matrix4 CModelObject::GetAttachMatrix()
{
    return GetWorldMatrix();
}

void CModelObject::SetPositionRotation(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    // Points multiply from the left, so scale applies first, then rotation, then translation. With
    // scale 2, no rotation and a move of 5, x = 1 lands on 7; the opposite order would give 12.
    SetLocalMatrix(Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position));
}

bool CModelObject::SetParent(CModelObject* parent)
{
    // Walking up from the new parent finds this object if the link would close a loop, which would
    // make the recursive link updates endless. A null parent skips the walk and simply detaches.
    for (CModelObject* ancestor = parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor == this) {
            LogMessage(ModelConsole(), "Warning: '%s' cannot be linked to itself or to an object linked to it",
                       GetName().c_str());
            return false;
        }
    }
    if (m_parent)
        RemoveFirst(m_parent->m_children, this);
    m_parent = parent;
    if (parent)
        parent->AddChild(this);
    return true;
}

void CModelObject::LinkWithBone(const std::string& bone)
{
    m_parentBone = bone;
    // -1 makes the next update of a dirty link look the bone up by name.
    m_parentBoneNode = -1;
}

void CModelObject::Unlink()
{
    // The placement must be read while the parent is still set; afterwards GetWorldMatrix would
    // return the offset relative to the old parent, and the object would jump.
    UpdateBoneLink();
    const Matrix4 placed = GetAttachMatrix();
    SetParent(nullptr);
    SetLocalMatrix(placed);
}

void CModelObject::UpdateBoneLink()
{
    if (!m_parent || !m_linkDirty)
        return;
    // Ancestors come first, since the attach matrix read next depends on their links. A clean or
    // parentless ancestor ends the recursion.
    m_parent->UpdateBoneLink();
    const Matrix4 attach = m_parent->GetAttachMatrix();
    const CPMTemplate* parentTemplate = m_parent->m_template;
    const int32_t animation = m_parent->m_animation;
    // Node numbers belong to one animation, so the lookup is repeated when the parent changes
    // animation and skipped otherwise.
    if (!m_parentBone.empty() && (m_parentBoneNode == -1 || animation != m_parentBoneAnimation)) {
        m_parentBoneNode = parentTemplate ? parentTemplate->FindAnimationNode(animation, m_parentBone) : -1;
        // A bone that is not found clears the name. The object then follows the parent's own
        // matrix until LinkWithBone names a bone again.
        if (m_parentBoneNode == -1)
            m_parentBone.clear();
        else
            m_parentBoneAnimation = animation;
    }
    // The local offset applies within the bone, the bone within the parent, and the parent's
    // matrix last. The frame is cut to a whole number, so 3.7 uses the bone matrix of frame 3. If
    // no matrix is available, the bone is left out.
    Matrix4 bone;
    if (!m_parentBone.empty() && parentTemplate &&
        parentTemplate->GetAnimationNodeMatrix(animation, m_parentBoneNode, static_cast<int32_t>(m_parent->m_frame),
                                               bone))
        m_combined = m_local * bone * attach;
    else
        m_combined = m_local * attach;
    m_linkDirty = false;
}

void CModelObject::UpdateLinkedChildren()
{
    // This object's matrix must be current before the children are visited, as each of them builds
    // on it.
    UpdateBoneLink();
    for (size_t i = 0; i < m_children.size(); ++i) {
        CModelObject* child = m_children[i];
        child->m_linkDirty = true;
        child->UpdateLinkedChildren();
    }
}

void CModelObject::SetFrame(float frame)
{
    m_prevFrame = m_frame;
    m_frame = frame;
    // A new frame moves the bones that children may hang from, so they are placed again; without
    // children that work is skipped.
    if (!m_children.empty()) {
        m_linkDirty = true;
        UpdateLinkedChildren();
    }
}

// ---------------------------------------------------------------------------------
// Template and options.

void CModelObject::SetTemplate(CPMTemplate* pmTemplate)
{
    m_template = pmTemplate;
    // Script hooks take their prefix from the template's name; with a null template the name is
    // empty and no hooks are called.
    m_scriptName = pmTemplate ? FileTitle(pmTemplate->GetName()) : std::string();
}

CPMTemplate* CModelObject::GetTemplate() const
{
    return m_template;
}

void CModelObject::SetGenNormals(bool on)
{
    m_genNormals = on;
    // Switching on recomputes at once; without a template, CreateDeviceObjects does it later.
    // Switching off leaves the present normals in place.
    if (on && m_template)
        m_template->RecomputeNormals(this);
}

uint8_t CModelObject::GetTriangleFlag(int32_t index) const
{
    const int32_t count = m_template ? m_template->GetTriangleCount() : 0;
    // An index outside the mesh reads as flagged, so IntersectRay would skip it. A valid index
    // with no stored flag reads as 0.
    if (index < 0 || index >= count)
        return 1;
    if (static_cast<size_t>(index) >= m_triangleFlags.size())
        return 0;
    return m_triangleFlags[static_cast<size_t>(index)];
}

void CModelObject::SetTriangleFlag(int32_t index, uint8_t value)
{
    const int32_t count = m_template ? m_template->GetTriangleCount() : 0;
    if (index < 0 || index >= count)
        return;
    // Storage is made on the first write and covers the whole mesh: setting flag 5 of 12 triangles
    // creates 12 entries, the other 11 zero.
    if (m_triangleFlags.size() < static_cast<size_t>(count))
        m_triangleFlags.resize(static_cast<size_t>(count), 0);
    m_triangleFlags[static_cast<size_t>(index)] = value;
}

// ---------------------------------------------------------------------------------
// Geometry.

void CModelObject::GetTriangleCorners(int32_t triangle, Vec3 corners[3]) const
{
    // The template must be set and the index in range, as neither is checked. The corners come out
    // in model space, and callers apply the attach matrix.
    const PMTriangle& record = m_template->GetTriangles()[triangle];
    const bool working = static_cast<int32_t>(m_workVertices.size()) == m_template->GetVertexCount();
    const Vec3* base = m_template->GetVertices();
    for (int k = 0; k < 3; ++k) {
        const uint16_t index = record.corners[k];
        if (working) {
            const Vec4& w = m_workVertices[index];
            corners[k] = Vec3(w.x, w.y, w.z);
        } else {
            corners[k] = base[index];
        }
    }
}

bool CModelObject::FindHelper(const char* name, Vec3& position, bool raw)
{
    if (!m_template || !name)
        return false;
    const PMHelper* helpers = m_template->GetHelpers();
    for (int32_t i = 0; i < m_template->GetHelperCount(); ++i) {
        // Case is ignored and the first match wins. The position is in model space if raw is set,
        // otherwise it is moved by the attach matrix.
        if (strcasecmp(helpers[i].name, name) != 0)
            continue;
        position = helpers[i].position;
        if (!raw)
            position *= GetAttachMatrix();
        return true;
    }
    return false;
}

bool CModelObject::IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end)
{
    if (hit.skipModels || !IsRenderable() || !m_template)
        return false;
    Vec3 direction = end - start;
    // Starting from the squared length of the segment rejects hits past its end. With a length of
    // 10 the limit is 100; a hit at distance 6 lowers it to 36, and a later one at 8 gives 64 and
    // is dropped.
    float best = Dot(direction, direction);
    direction.Normalize();

    // What is drawn: the posed working vertices (which an animation may carry beyond the
    // model's rest box) and, once drawn, the triangles its level of detail kept.
    const Matrix4 attach = GetAttachMatrix();
    const bool working = static_cast<int32_t>(m_workVertices.size()) == m_template->GetVertexCount();
    BoundingBox box;
    if (working && !m_workVertices.empty()) {
        Vec3 low(m_workVertices[0].x, m_workVertices[0].y, m_workVertices[0].z), high = low;
        for (const Vec4& v : m_workVertices) {
            low = Vec3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = Vec3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
        box.SetTransformed(low, high, attach);
    } else {
        box.SetTransformed(m_template->GetBoxMin(), m_template->GetBoxMax(), attach);
    }
    Vec3 boxHit;
    // The box is a quick rejection. It has to enclose the vertices tested below, which is why it
    // is built from the working set when there is one.
    if (!box.IntersectRay(start, direction, boxHit))
        return false;

    bool any = false;
    auto test = [&](int32_t triangle, Vec3 c[3]) {
        // The corners are changed in place, so each call needs a fresh array.
        for (int k = 0; k < 3; ++k)
            c[k] *= attach;
        float t = 0.0f, u = 0.0f, v = 0.0f;
        if (!IntersectRayTriangle(start, direction, c[2], c[1], c[0], t, u, v) || t < 0.0f)
            return;
        const Vec3 point = start + direction * t;
        const Vec3 offset = point - start;
        const float squared = Dot(offset, offset);
        // A hit at exactly the same distance replaces the earlier one. The record is written only
        // for accepted hits, so a miss leaves the caller's data untouched.
        if (squared > best)
            return;
        best = squared;
        hit.normal = Cross(c[1] - c[0], c[2] - c[0]).Normalized();
        hit.point = point;
        hit.triangleIndex = triangle;
        any = true;
    };
    const int32_t count = m_template->GetTriangleCount();
    bool drawnLists = false;
    // The lists index the working vertices, so they count only while that copy is valid. One
    // filled list is enough to leave the full mesh untested.
    if (working) {
        for (const std::vector<LodEntry>& list : m_lodLists)
            drawnLists = drawnLists || !list.empty();
    }
    if (drawnLists) {
        const TemplateBatch* batches = m_template->GetBatches();
        const std::size_t batchCount = static_cast<std::size_t>(m_template->GetBatchCount());
        for (std::size_t b = 0; b < m_lodLists.size() && b < batchCount; ++b) {
            for (const LodEntry& entry : m_lodLists[b]) {
                // An entry names its triangle within the batch, its corners after collapse.
                if (entry.triangle >= batches[b].triangles.size())
                    continue;
                // The pointer difference turns the batch's triangle into its index in the whole
                // mesh, which the flags and the hit record use.
                const auto triangle = static_cast<int32_t>(batches[b].triangles[entry.triangle] - m_template->GetTriangles());
                if (GetTriangleFlag(triangle) != 0)
                    continue;
                Vec3 corners[3];
                const uint16_t indices[3] = {entry.corner0, entry.corner1, entry.corner2};
                for (int k = 0; k < 3; ++k) {
                    const Vec4& w = m_workVertices[indices[k]];
                    corners[k] = Vec3(w.x, w.y, w.z);
                }
                test(triangle, corners);
            }
        }
        return any;
    }
    // Nothing has filled the detail lists, so every unflagged triangle of the mesh is tested.
    for (int32_t i = 0; i < count; ++i) {
        if (GetTriangleFlag(i) != 0)
            continue;
        Vec3 c[3];
        GetTriangleCorners(i, c);
        test(i, c);
    }
    return any;
}

namespace {

// The side of a triangle grid's columns, and the size of mesh from which collecting
// triangles goes through the grid.
constexpr float kGridCell = 200.0f;
constexpr int32_t kGridTriangles = 256;

} // namespace

const CTriangleGrid& CModelObject::TriangleGrid()
{
    if (!m_grid)
        m_grid = std::make_unique<CTriangleGrid>();
    const Matrix4 attach = GetAttachMatrix();
    // The grid holds world-space corners, so it is valid only for the same template, frame,
    // animation and exact matrix bits. Triangle flags play no part in it, so changing one needs no
    // rebuild.
    const bool same = m_gridTemplate == m_template && m_gridFrame == m_frame && m_gridAnimation == m_animation &&
                      std::memcmp(&m_gridWorld, &attach, sizeof attach) == 0;
    if (same && !m_grid->IsEmpty())
        return *m_grid;
    m_gridTemplate = m_template;
    m_gridFrame = m_frame;
    m_gridAnimation = m_animation;
    m_gridWorld = attach;
    std::vector<Vec3> corners;
    const int32_t count = m_template ? m_template->GetTriangleCount() : 0;
    corners.reserve(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
        Vec3 c[3];
        GetTriangleCorners(i, c);
        // Corners go in as 2, 1, 0, the same reversed order that CollectTriangles writes directly,
        // so both of its paths agree on winding.
        for (int k = 2; k >= 0; --k)
            corners.push_back(c[k] * attach);
    }
    m_grid->Build(std::move(corners), kGridCell);
    return *m_grid;
}

void CModelObject::QuerySphere(const Vec3& position, const Vec3& /*previous*/, float radius,
                               std::vector<LevelContact>& result)
{
    // Written this way, the test rejects a NaN radius as well as zero and negative ones.
    if (!m_template || !IsRenderable() || !(radius > 0.0f))
        return;
    const Vec3 reach(radius, radius, radius);
    // The grid is asked for the sphere's bounding box: centre 100 and radius 30 give 70 to 130 on
    // an axis. The exact test then decides, and contacts are appended to what the caller already
    // has.
    TriangleGrid().ForEachNear(position - reach, position + reach, [&](int32_t, const Vec3* corners) {
        LevelContact contact;
        if (SphereTriangleContact(position, radius, corners, contact.point, contact.normal, contact.depth))
            result.push_back(contact);
    });
}

void CModelObject::CollectTriangles(const CFrustum& volume, std::vector<Vec3>& out)
{
    if (!m_template)
        return;
    const Matrix4 world = GetWorldMatrix();
    const Vec3 scale = world.GetScale();
    m_worldCentre = m_template->GetBoxCenter() * world;
    // The largest axis scale keeps the sphere around the whole model: radius 10 with scales 1, 3
    // and 2 becomes 30. RenderMesh reads the stored centre and radius.
    m_worldRadius = m_template->GetRadius() * std::max({scale.x, scale.y, scale.z});
    if (volume.TestSphere(m_worldCentre, m_worldRadius) == kFrustumOutside)
        return;
    // From 256 triangles on, the grid rejects parts by their boxes. A mesh of 255 or fewer is
    // added whole once its sphere is not outside.
    if (m_template->GetTriangleCount() >= kGridTriangles) {
        TriangleGrid().ForEachKept(
            [&](const Vec3& lo, const Vec3& hi) { return volume.TestBox(lo, hi) != kFrustumOutside; },
            [&](int32_t, const Vec3* corners) { out.insert(out.end(), corners, corners + 3); });
        return;
    }
    const Matrix4 attach = GetAttachMatrix();
    const int32_t count = m_template->GetTriangleCount();
    // Three corners per triangle are added after the existing ones, so results from several
    // objects can share one list.
    out.reserve(out.size() + static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
        Vec3 c[3];
        GetTriangleCorners(i, c);
        for (int k = 2; k >= 0; --k)
            out.push_back(c[k] * attach);
    }
}
