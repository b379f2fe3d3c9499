#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "scene/SceneObject.h"

struct KRV_AI_PATH_T;
struct KRV_TELEPORT_T;

// A polyline of a level file that actors can follow. The loader makes one per AI path
// record; the points are read from the record's key range at the first initialisation.
class CAIPath : public CSceneObject {
public:
    explicit CAIPath(int32_t recordIndex);

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // False without a level description; true otherwise, also when the record index or
    // its keys lie outside the description (the path then has no points).
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    // Draws nothing.
    int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) override { return 1; }
    CAIPath* AsAIPath() override { return this; }

    bool AddPoint(const Vec3& point, int32_t value);

    int32_t GetRecordIndex() const { return m_recordIndex; }
    int32_t GetWidth() const { return m_width; }
    const KRV_AI_PATH_T* GetRecord() const { return m_record; }
    const std::vector<Vec3>& GetPoints() const { return m_points; }
    const std::vector<int32_t>& GetPointValues() const { return m_values; }

private:
    int32_t m_recordIndex = -1;
    int32_t m_width = 10;
    const KRV_AI_PATH_T* m_record = nullptr;
    std::vector<Vec3> m_points;
    std::vector<int32_t> m_values;
};

// One teleport record of a level file, kept for the scripts and the game.
class CTeleport : public CSceneObject {
public:
    explicit CTeleport(int32_t recordIndex);

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/) override { return ReleaseDeviceObjects(); }
    // Keeps the record of its index; none when the index lies outside the description.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) override { return 0; }
    CTeleport* AsTeleport() override { return this; }

    int32_t GetRecordIndex() const { return m_recordIndex; }
    const KRV_TELEPORT_T* GetRecord() const { return m_record; }

private:
    int32_t m_recordIndex = -1;
    const KRV_TELEPORT_T* m_record = nullptr;
};
