#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/BoundingBox.h"
#include "scene/SceneObject.h"

// One convex primitive of a ".col" file in world space: planes (x, y, z = normal into
// the solid, w = d; n.X >= d inside) with one enable byte each, and its box.
class CConvexPrimitive {
public:
    CConvexPrimitive();

    void AddPlane(const Vec4& plane, uint8_t enabled);
    // Moves the planes and the box by m: each plane's point n d is transformed as a point,
    // its normal by m's rotation and scale (renormalised), d recomputed.
    void Transform(const Matrix4& m);

    std::vector<Vec4> planes;
    std::vector<uint8_t> enabled;
    BoundingBox box; // empty until set
};

// A node of the box tree: two children, or a leaf that owns its primitive.
struct CColliderNode {
    std::unique_ptr<CColliderNode> left;
    std::unique_ptr<CColliderNode> right;
    Vec3 min;
    Vec3 max;
    Vec3 centre;
    std::unique_ptr<CConvexPrimitive> primitive;
    bool available = true;
};

// Static collision geometry from the level's model objects: the ".col" primitives named
// after each model's template, in world space, in a tree of boxes that answers sphere
// queries. Built once, when it is created; later objects are not included.
class CTreeCollider : public CSceneObject {
public:
    CTreeCollider();
    ~CTreeCollider() override;

    // Loads the primitives of every model object in the level and builds the tree.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) override { return 1; }
    // Contacts of the sphere with the primitives whose boxes it reaches.
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    // Appends the file's primitives moved by the matrix; false when the file is missing
    // (silently) or refused (with a log line).
    static bool LoadColFile(const std::string& path, std::vector<std::unique_ptr<CConvexPrimitive>>& out,
                            const Matrix4& matrix);
    // Pairs nearest boxes bottom-up, leaves preferred as partners; null for no primitives.
    static std::unique_ptr<CColliderNode> BuildTree(std::vector<std::unique_ptr<CConvexPrimitive>> primitives);
    // Appends the primitives of the subtree whose boxes meet the box (touching counts).
    static void QueryNode(const CColliderNode* node, const Vec3& lo, const Vec3& hi,
                          std::vector<const CConvexPrimitive*>& out);

    const CColliderNode* GetRoot() const { return m_root.get(); }
    void SetTree(std::unique_ptr<CColliderNode> root) { m_root = std::move(root); }

private:
    std::unique_ptr<CColliderNode> m_root;
};

// Makes a tree collider over the level's model objects, inserts it into the level as a
// static object and flushes the level's pending objects; null without a scene or level.
CTreeCollider* InsertTreeCollider(qimScene* scene, CLoadedLevel* level);
