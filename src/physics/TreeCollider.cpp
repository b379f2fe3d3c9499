/*
 * Gathers the convex collision volumes of a level's models into a binary tree of bounding boxes
 * and tests spheres against it. InitialUpdate reads each model's .col file through LoadColFile,
 * which places the volumes in the world, and BuildTree joins them pair by pair under one root.
 * QuerySphere walks the tree to find the volumes near the sphere and leaves the exact test to
 * SphereVsBrush. InsertTreeCollider does the whole set-up and must run once the models are in the
 * level, because later ones are not picked up.
 */
#include "physics/TreeCollider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/PackStream.h"
#include "level/SphereContact.h"
#include "level/SphereVsBrush.h"
#include "physics/ColFile.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace {

// Squared centre distances to inner nodes count this much more: leaves pair first.
constexpr float kInnerNodeWeight = 1000.0f;

Vec3 Middle(const Vec3& a, const Vec3& b)
{
    return (a + b) * 0.5f;
}

bool BoxesMeet(const Vec3& aMin, const Vec3& aMax, const Vec3& bMin, const Vec3& bMax)
{
    // Boxes that only touch count as meeting.
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

} // namespace

// The box starts inside out, with min above max, so it meets no query box until it is set.
CConvexPrimitive::CConvexPrimitive() : box(Vec3(FLT_MAX, FLT_MAX, FLT_MAX), Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX)) {}

void CConvexPrimitive::AddPlane(const Vec4& plane, uint8_t enable)
{
    // Both vectors grow together because an index means the same plane in each. QuerySphere passes
    // them on as bare arrays with a single count.
    planes.push_back(plane);
    enabled.push_back(enable);
}

void CConvexPrimitive::Transform(const Matrix4& m)
{
    // Normals follow the inverse transpose, so a scale that is not uniform keeps every
    // point on its side; for rotation and uniform scale it is m's own rotation.
    Matrix4 linear = m;
    linear.SetTranslation(Vec3());
    Matrix4 inverse = linear;
    const Matrix3 normals = inverse.Invert() ? Matrix3(inverse.Transposed()) : Matrix3(linear);
    for (Vec4& plane : planes) {
        const Vec3 n(plane.x, plane.y, plane.z);
        // For a unit normal, n * w is a point on the plane. Moving that point and turning the
        // normal gives the new distance: normal (0, 1, 0) with w = 5 under a uniform scale of 2
        // sends (0, 5, 0) to (0, 10, 0), so w becomes 10. Without the normalising, w would no
        // longer be a distance.
        const Vec3 point = (n * plane.w) * m;
        const Vec3 turned = (n * normals).Normalized();
        plane = Vec4(turned.x, turned.y, turned.z, Dot(point, turned));
    }
    box.SetTransformed(box.min, box.max, m);
}

CTreeCollider::CTreeCollider() = default;

CTreeCollider::~CTreeCollider() = default;

bool CTreeCollider::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    std::vector<std::unique_ptr<CConvexPrimitive>> primitives;
    for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
        CSceneObject* object = level->GetObject(i);
        CModelObject* model = object ? object->AsModelObject() : nullptr;
        if (model && model->GetTemplate())
            LoadColFile(model->GetTemplate()->GetName() + ".col", primitives, model->GetWorldMatrix());
    }
    // Taken now because the move below gives the vector away.
    const auto count = static_cast<int32_t>(primitives.size());
    m_root = BuildTree(std::move(primitives));
    LogMessage(scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : GetLogConsole(), "CTreeCollider: %d convex primitives", count);
    return true;
}

bool CTreeCollider::LoadColFile(const std::string& path, std::vector<std::unique_ptr<CConvexPrimitive>>& out,
                                const Matrix4& matrix)
{
    // A model without a collision file adds nothing, silently.
    PackStream* probe = PackStreamOpen(path.c_str(), "rb");
    if (!probe)
        return false;
    PackStreamClose(probe);
    ColFile file;
    if (!file.Read(path))
        return false;
    for (const ColPrimitive& source : file.primitives) {
        auto primitive = std::make_unique<CConvexPrimitive>();
        primitive->box.Set(source.boxMin, source.boxMax);
        for (std::size_t k = 0; k < source.planes.size(); ++k)
            primitive->AddPlane(source.planes[k], source.enabled[k]);
        // The model's matrix is applied once, on loading, so a model that moves later leaves its
        // volumes behind.
        primitive->Transform(matrix);
        out.push_back(std::move(primitive));
    }
    return true;
}

// Works in rounds: a new inner node is unavailable until the current round is used up, which helps
// to keep the tree from growing down one side. With leaves A to D and A nearest to B, the list
// goes from C, D, AB to AB, CD; then a new round begins and these two join. An empty list gives a
// null root, and a single primitive becomes the root itself.
std::unique_ptr<CColliderNode> CTreeCollider::BuildTree(std::vector<std::unique_ptr<CConvexPrimitive>> primitives)
{
    std::vector<std::unique_ptr<CColliderNode>> list;
    for (std::unique_ptr<CConvexPrimitive>& primitive : primitives) {
        auto leaf = std::make_unique<CColliderNode>();
        leaf->min = primitive->box.min;
        leaf->max = primitive->box.max;
        leaf->centre = Middle(leaf->min, leaf->max);
        leaf->primitive = std::move(primitive);
        list.push_back(std::move(leaf));
    }
    const auto makeAllAvailable = [&list] {
        for (std::unique_ptr<CColliderNode>& node : list)
            node->available = true;
    };
    const auto firstAvailable = [&list] {
        return std::find_if(list.begin(), list.end(), [](const auto& node) { return node->available; });
    };

    while (!list.empty()) {
        auto first = firstAvailable();
        if (first == list.end()) {
            makeAllAvailable();
            first = list.begin();
        }
        std::unique_ptr<CColliderNode> taken = std::move(*first);
        list.erase(first);
        if (list.empty())
            return taken;

        std::size_t partner = list.size();
        float best = FLT_MAX;
        for (std::size_t j = 0; j < list.size(); ++j) {
            const CColliderNode& candidate = *list[j];
            if (!candidate.available)
                continue;
            const Vec3 d = candidate.centre - taken->centre;
            float value = Dot(d, d);
            // A leaf 30 away scores 900 and so beats an inner node only 1 away, which scores 1000.
            if (!candidate.primitive)
                value *= kInnerNodeWeight;
            // The first available candidate is taken outright, so a partner is found even if its
            // value overflows to infinity. On a tie the earlier one stays.
            if (partner == list.size() || value < best) {
                partner = j;
                best = value;
            }
        }
        // The taken node was the last available one of its round. It goes to the back and a new
        // round starts: with three leaves, C returns to the list behind AB, and the two then join.
        if (partner == list.size()) {
            makeAllAvailable();
            taken->available = true;
            list.push_back(std::move(taken));
            continue;
        }
        auto inner = std::make_unique<CColliderNode>();
        inner->available = false;
        inner->right = std::move(list[partner]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(partner));
        inner->left = std::move(taken);
        // The box is the union of both children's boxes, so a query that misses it can skip the
        // whole branch.
        inner->min = Vec3(std::min(inner->left->min.x, inner->right->min.x),
                          std::min(inner->left->min.y, inner->right->min.y),
                          std::min(inner->left->min.z, inner->right->min.z));
        inner->max = Vec3(std::max(inner->left->max.x, inner->right->max.x),
                          std::max(inner->left->max.y, inner->right->max.y),
                          std::max(inner->left->max.z, inner->right->max.z));
        inner->centre = Middle(inner->min, inner->max);
        list.push_back(std::move(inner));
    }
    return nullptr;
}

void CTreeCollider::QueryNode(const CColliderNode* node, const Vec3& lo, const Vec3& hi,
                              std::vector<const CConvexPrimitive*>& out)
{
    if (!node || !BoxesMeet(node->min, node->max, lo, hi))
        return;
    QueryNode(node->left.get(), lo, hi, out);
    QueryNode(node->right.get(), lo, hi, out);
    // BuildTree gives primitives to leaves only, so each one is reported at most once.
    if (node->primitive)
        out.push_back(node->primitive.get());
}

void CTreeCollider::QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                                std::vector<LevelContact>& result)
{
    if (!m_root)
        return;
    const Vec3 reach(radius, radius, radius);
    std::vector<const CConvexPrimitive*> near;
    // The search box surrounds position alone; previous only goes on to the brush test and does
    // not widen the search.
    QueryNode(m_root.get(), position - reach, position + reach, near);
    for (const CConvexPrimitive* primitive : near) {
        SphereVsBrush(position, previous, radius, primitive->planes.data(),
                      static_cast<int32_t>(primitive->planes.size()), result, primitive->enabled.data());
    }
}

void CTreeCollider::OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) {}

CTreeCollider* InsertTreeCollider(qimScene* scene, CLoadedLevel* level)
{
    if (!scene || !level)
        return nullptr;
    auto* collider = new CTreeCollider();
    // The tree is built before the collider joins the level, so the scan does not meet the
    // collider itself.
    collider->InitialUpdate(scene, level);
    scene->InsertObject(collider, level, true);
    level->AddStaticObject(collider);
    level->FlushPendingObjects(scene);
    return collider;
}
