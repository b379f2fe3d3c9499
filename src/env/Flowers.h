#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CFlowerMesh;
class CLevelDescription;
struct KRV_FACE_T;

// One plant on the level's grass.
struct FlowerInstance {
    enum Shape : uint8_t { kBlade = 0, kDaisy = 1 };

    Vec3 position;
    float heightScale = 1.0f; // 0.7 .. 1.0
    float yawSin = 0.0f;
    float yawCos = 1.0f;
    Shape mesh = kBlade;
};

// Nearby plants that sway together; three groups of falling density with distance.
struct FlowerCluster {
    static constexpr int kGroups = 3;

    Vec3 centre;
    std::vector<uint32_t> groups[kGroups];
    Quaternion previous, target, current;
    float t = 1.0f;
    float speed = 1.0f;
};

// The flowers and grass around the camera; made with the scene's device objects. The
// placement comes from the level's grass faces and is cached in a ".gcf" file beside
// the level file.
class CFlowerSubsystem : public CSceneObject {
public:
    // Squared draw and fade distances of the three groups.
    static constexpr float kFar[FlowerCluster::kGroups] = {3000.0f, 1500.0f, 900.0f};
    static constexpr float kNear[FlowerCluster::kGroups] = {2500.0f, 900.0f, 500.0f};
    // Clusters this close are drawn whatever the view direction.
    static constexpr float kAlwaysVisible = 150.0f;

    CFlowerSubsystem();
    ~CFlowerSubsystem() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // The ".gcf" cache. Read answers true only for a whole, consistent file; a refused
    // file leaves what was read so far.
    bool ReadFlowerClusters(const std::string& path);
    bool WriteFlowerClusters(const std::string& path) const;
    // Scatters flowers over the description's grass faces and clusters them.
    void BuildFlowerClusters(const CLevelDescription& description);
    // The cache beside the level file: extension replaced by ".gcf", file name lower-cased.
    static std::string CachePath(const std::string& levelFile);

    std::vector<FlowerInstance>& GetFlowers() { return m_flowers; }
    std::vector<FlowerCluster>& GetClusters() { return m_clusters; }
    const std::vector<uint32_t>& GetVisibleClusters() const { return m_visible; }
    CFlowerMesh& GetMesh(FlowerInstance::Shape shape) const { return shape == FlowerInstance::kBlade ? *m_blade : *m_daisy; }
    bool IsDrawing() const { return m_draw; }

private:
    // The three random draws of a new plant: mesh, yaw, height scale.
    static void DrawShape(FlowerInstance& flower);
    void ClusterFlowers();
    int32_t DrawGroup(gfx::Device* device, qimScene* scene, const FlowerCluster& cluster, int group);

    std::vector<FlowerInstance> m_flowers;
    std::vector<FlowerCluster> m_clusters;
    std::unique_ptr<CFlowerMesh> m_daisy;
    std::unique_ptr<CFlowerMesh> m_blade;
    std::vector<uint32_t> m_visible;
    bool m_draw = true;
    uint32_t m_frame = 0;
};

// Even-odd crossing test in the (x, z) plane.
bool PointInPolygon(const Vec3& point, const std::vector<Vec3>& polygon);
// The face's area; its unit normal (from the first three vertices) goes to normal.
float FaceAreaNormal(const KRV_FACE_T& face, const CLevelDescription& description, Vec3& normal);
// Slerp of unit quaternions along the shorter arc, not renormalised.
Quaternion QuaternionSlerp(const Quaternion& a, Quaternion b, float t);
