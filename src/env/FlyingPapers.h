#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "level/LevelRecords.h"
#include "scene/SceneObject.h"

class CDecal;
class CPaperParticle;

// Sheets of paper and leaves that lie around the camera and fly in the wind: a fixed
// pool of 10 papers and 5 leaves, each kind drawn through one shared decal. A dead sheet
// is dropped again 1500 units ahead of the camera, at most one per update. The console
// word "tpu" freezes and hides them.
class CFlyingPapers : public CSceneObject {
public:
    static constexpr int32_t kPaperCount = 10;
    static constexpr int32_t kLeafCount = 5;
    // How far from the camera a dead sheet is dropped again.
    static constexpr float kRespawnDistance = 1500.0f;

    CFlyingPapers();
    ~CFlyingPapers() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Materials, the two decals and the sheets; true.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    // Every sheet; 1, or 0 without drawing while disabled.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    // The sheets, papers first.
    const std::vector<std::unique_ptr<CPaperParticle>>& GetSheets() const { return m_sheets; }
    CDecal* GetPaperDecal() const { return m_paperDecal.get(); }
    CDecal* GetLeafDecal() const { return m_leafDecal.get(); }

private:
    // Tries to drop one dead sheet ahead of the camera; true when one was placed.
    static bool TryPlace(CPaperParticle& sheet, const Vec3& camera, const Vec3& forward);

    std::vector<std::unique_ptr<CPaperParticle>> m_sheets;
    KRV_DECAL_T m_paperDesc{};
    std::unique_ptr<CDecal> m_paperDecal;
    KRV_DECAL_T m_leafDesc{};
    std::unique_ptr<CDecal> m_leafDecal;
    bool m_enabled = true;
};
