// The octree level's collision: the collision octree, rigid parts against the brushes
// and the floor grids, and sphere queries.
#include <cstdio>

#include "editor/FloorGrid.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "level/SphereVsBrush.h"
#include "physics/RigidPart.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// Merge distance of the level's contact lists, physics units.
constexpr float kLevelMergeDistance = 1.0f;
constexpr int32_t kLevelMaxContacts = 10;

// Inclusive on every side, so a node or brush that the query box only touches is still looked at.
bool Overlaps(const KRV_VEC3_T& min, const KRV_VEC3_T& max, const Vec3& lo, const Vec3& hi)
{
    return min.x <= hi.x && max.x >= lo.x && min.y <= hi.y && max.y >= lo.y && min.z <= hi.z && max.z >= lo.z;
}

} // namespace

void COctreeLevel::BuildCollisionTree()
{
    m_collisionNodes.clear();
    m_stack.clear();
    m_marked.clear();
    m_grids.clear();
    // Forces the next Update to collect the floor grids again, since the list was just emptied.
    m_gridVersion = -1;
    const CLevelDescription& d = *m_description;
    const uint32_t brushes = d.primitives ? d.primitiveCount : 0;
    // One byte per brush, 0 between queries. m_marked lists the bytes that are set, and as a brush
    // enters it once per query, the reserved room is enough.
    m_marks.assign(brushes, 0);
    m_marked.reserve(brushes);
    m_planes.clear();
    if (d.planes) {
        m_planes.reserve(d.planeCount);
        // Planes keep their file index, so a primitive's startPlaneIdx can be used on m_planes
        // directly.
        for (uint32_t i = 0; i < d.planeCount; ++i) {
            const float* p = d.planes[i].plane;
            m_planes.emplace_back(p[0], p[1], p[2], p[3]);
        }
    }
    // One node per render node, index for index; the render build kept the valid children
    // and listed each leaf's brushes.
    m_collisionNodes.resize(m_nodes.size());
    m_stack.reserve(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        COctreeCollisionNode& node = m_collisionNodes[i];
        node.record = m_nodes[i].record;
        node.brushes = m_nodes[i].brushes;
        for (int c = 0; c < 8; ++c) {
            // The index carries a link over from the render tree to the same position in this one.
            // Taking the address is sound because the vector already has its final size.
            if (const CLevelOctreeNode* child = m_nodes[i].children[c])
                node.children[c] = &m_collisionNodes[static_cast<std::size_t>(child->index)];
        }
    }
}

CLoadedLevel* COctreeLevel::OwnLevel(qimScene* scene) const
{
    // The level this geometry belongs to: its world holds the bodies that collide here.
    return m_level ? m_level : (scene ? scene->GetCurrentLevel() : nullptr);
}

// Leaves in m_stack the nodes that the box lo..hi reaches, for ForEachBrushIn to pop from the
// back. An empty tree gives an empty stack.
void COctreeLevel::CollectNodes(const Vec3& lo, const Vec3& hi)
{
    m_stack.clear();
    if (m_collisionNodes.empty())
        return;
    // Pre-order walk, children in slot order. The nodes form a tree, so every node is
    // visited at most once and the stack never outgrows the node count.
    std::vector<COctreeCollisionNode*> pending{&m_collisionNodes[0]};
    while (!pending.empty() && m_stack.size() < m_collisionNodes.size()) {
        COctreeCollisionNode* node = pending.back();
        pending.pop_back();
        // Dropping a node drops its whole subtree, which relies on children lying inside their
        // parent's box.
        if (!Overlaps(node->record->min, node->record->max, lo, hi))
            continue;
        // A node of size 0 is not collected, but its children are still walked.
        if (node->record->size != 0)
            m_stack.push_back(node);
        // Pushed from slot 7 down so that slot 0 is popped first.
        for (int c = 7; c >= 0; --c) {
            if (node->children[c])
                pending.push_back(node->children[c]);
        }
    }
}

// True the first time a brush is met in a query, false for a repeat or an index out of range. A
// caller that gets true may therefore index the primitives with it.
bool COctreeLevel::MarkBrush(uint32_t brush)
{
    if (brush >= m_marks.size() || m_marks[brush])
        return false;
    m_marks[brush] = 1;
    m_marked.push_back(brush);
    return true;
}

void COctreeLevel::ClearMarks()
{
    // Resets just the bytes that were set, so the cost follows the query and not the size of the
    // level. A mark left behind would hide its brush from the next query.
    for (uint32_t brush : m_marked)
        m_marks[brush] = 0;
    m_marked.clear();
}

const Vec4* COctreeLevel::BrushPlanes(uint32_t brush, int32_t& count)
{
    const KRV_PRIMITIVE_T& record = m_description->primitives[brush];
    const uint32_t first = record.startPlaneIdx;
    const uint32_t planes = record.numPlanes;
    count = 0;
    // Comparing with the planes left avoids a sum that could wrap: with 100 planes, a brush
    // starting at 98 with 3 planes fails because 3 > 2. The pointer returned lasts until the
    // collision tree is built again.
    if (planes == 0 || first >= m_planes.size() || planes > m_planes.size() - first)
        return nullptr;
    count = static_cast<int32_t>(planes);
    return &m_planes[first];
}

bool COctreeLevel::Update(qimScene* scene)
{
    CLoadedLevel* level = OwnLevel(scene);
    // The list is gathered again only when the level's object list version has moved, so most
    // calls cost one comparison.
    if (level && static_cast<int64_t>(level->GetObjectListVersion()) != m_gridVersion) {
        m_gridVersion = level->GetObjectListVersion();
        m_grids.clear();
        level->CollectGrids(m_grids);
    }
    return true;
}

int32_t COctreeLevel::CollideObject(qimScene* scene, CRigidPart* part)
{
    if (!part)
        return 0;
    BoundingBox box;
    part->GetBounds(box);
    CLoadedLevel* level = OwnLevel(scene);
    CContactList contacts(level ? level->GetWorld() : nullptr, level ? level->GetContactGroup() : nullptr,
                          kLevelMaxContacts, kLevelMergeDistance);

    int32_t sum = 0;
    // Brushes are tested against spheres only; a part of another shape collides just with the
    // floor grids below. Both add to the same contact list.
    if (m_description && part->GetShapeType() == ShapeSphere) {
        ForEachBrushIn(box.min, box.max, [&](const Vec4* planes, int32_t count) {
            sum += part->CollideWithPlanes(planes, count, contacts, nullptr);
        });
    }
    for (CSceneObject* object : m_grids) {
        if (CFloorGrid* grid = object ? object->AsGrid() : nullptr)
            sum += grid->CollideObject(part, contacts);
    }
    ClearMarks();

    // The part hears of its contacts before joints are made from them. Without levelCollision it
    // is still told, but gets no joints.
    if (sum != 0)
        part->OnContact(scene, nullptr, contacts);
    if (part->levelCollision)
        contacts.CreateJoints(part->body, nullptr);
    return sum;
}

// Calls visit once per brush whose box meets lo..hi, even if several nodes list it. The marks stay
// set afterwards, so the caller has to run ClearMarks before the next walk.
void COctreeLevel::ForEachBrushIn(const Vec3& lo, const Vec3& hi,
                                  const std::function<void(const Vec4*, int32_t)>& visit)
{
    CollectNodes(lo, hi);
    while (!m_stack.empty()) {
        const COctreeCollisionNode* node = m_stack.back();
        m_stack.pop_back();
        for (uint32_t brush : node->brushes) {
            if (!MarkBrush(brush))
                continue;
            const KRV_PRIMITIVE_T& record = m_description->primitives[brush];
            // A node can be hit while the brush lies elsewhere in it. The brush is already marked
            // by now, so other nodes do not repeat this test.
            if (!Overlaps(record.min, record.max, lo, hi))
                continue;
            int32_t count = 0;
            if (const Vec4* planes = BrushPlanes(brush, count))
                visit(planes, count);
        }
    }
}

void COctreeLevel::QuerySphere(const Vec3& position, const Vec3& /*previous*/, float radius,
                               std::vector<LevelContact>& result)
{
    // The previous position is not used: Query passes the current centre for both ends of the
    // movement.
    Query(position, radius, result);
}

int32_t COctreeLevel::Query(const Vec3& position, float radius, std::vector<LevelContact>& result)
{
    if (!m_description || m_collisionNodes.empty())
        return 0;
    const Vec3 reach(radius, radius, radius);
    const Vec3 lo = position - reach;
    const Vec3 hi = position + reach;
    ForEachBrushIn(lo, hi, [&](const Vec4* planes, int32_t count) {
        SphereVsBrush(position, position, radius, planes, count, result, nullptr);
    });
    // Counted before the marks are cleared. This is the number of distinct brushes met, including
    // those their own box ruled out, and not the number of contacts.
    const auto tested = static_cast<int32_t>(m_marked.size());
    ClearMarks();
    return tested;
}
