#pragma once
#include <cstdint>
#include <list>

#include "render/VertexTypes.h"
#include "scene/SceneObject.h"

// One free triangle: three render-queue vertices, the seconds it has left, its level
// material and its velocity in units per second.
struct MovableTriangle {
    VertexPNT2 vertices[3];
    float lifetime = 0.0f;
    uint32_t material = 0xFFFF;
    Vec3 velocity;
};

// Glass shards: free triangles that fall under gravity for a short life and are drawn
// through the depth-sorted render queue. Other objects find it by its name "MovableTris"
// and add triangles to it.
class CMovableTris : public CSceneObject {
public:
    static constexpr const char* kName = "MovableTris";
    // Downward acceleration in units per second squared.
    static constexpr float kGravity = 500.0f;

    CMovableTris();
    ~CMovableTris() override;

    // Appends a copy at the end of the list.
    void AddTriangle(const MovableTriangle& triangle);
    // Moves every triangle, then removes the first whose life has run out (at most one).
    bool Update(qimScene* scene) override;
    // Queues every triangle; 0.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // No commands: text is read and ignored.
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    const std::list<MovableTriangle>& GetTriangles() const { return m_triangles; }
    int32_t GetCount() const { return static_cast<int32_t>(m_triangles.size()); }

private:
    std::list<MovableTriangle> m_triangles;
};
