/*
 * Keeps a fixed set of paper and leaf sheets blowing around the camera. InitialUpdate makes one
 * decal per kind and the sheets that share it, with both kinds in m_sheets. Update then revives
 * dead sheets ahead of the camera and updates each sheet, and Render draws them. The device calls
 * only pass on to the two decals and do nothing before these exist.
 */
#include "env/FlyingPapers.h"

#include <string>

#include "core/Log.h"
#include "core/Random.h"
#include "env/ForceFields.h"
#include "env/PaperParticle.h"
#include "render/Decal.h"
#include "render/Material.h"
#include "scene/Scene.h"

namespace {

constexpr int kPlacementTries = 6;

KRV_DECAL_T SheetDescription(int32_t width, int32_t height)
{
    KRV_DECAL_T desc{};
    desc.matID = 0xFFFF;
    desc.flags = 0;
    desc.width = width;
    desc.height = height;
    desc.tile_s = 1.0f;
    desc.tile_t = 1.0f;
    desc.offset_x = 0.0f;
    desc.offset_y = 0.0f;
    desc.diffuse = 0xFFFFFFFFu;
    desc.linkage = 0xFFFF;
    desc.keyID = 0;
    desc.keysAmount = 0;
    return desc;
}

// The sprite's level material, the decal on it and its sheets.
std::unique_ptr<CDecal> MakeKind(qimScene* scene, CLoadedLevel* level, const char* sprite, const KRV_DECAL_T* desc,
                                 int32_t count, std::vector<std::unique_ptr<CPaperParticle>>& sheets)
{
    // Without a scene the material is skipped, but the decal and sheets are still made.
    if (scene) {
        auto* material = new CMaterial();
        scene->LoadTexture(".\\Textures\\Sprite\\", sprite, -1);
        material->SetStage(CMaterial::kStageBase, sprite, nullptr);
        if (!scene->AddLevelMaterial(material, level, sprite))
            delete material; // the level has it already (or there is no level)
    }
    auto decal = std::make_unique<CDecal>(desc, sprite);
    decal->SetSizeCull(false); // a sheet is drawn at any distance
    decal->InitialUpdate(scene, level);
    for (int32_t i = 0; i < count; ++i) {
        // The sheet is given a plain pointer to the decal; returning the unique_ptr moves
        // ownership but not the object, so the address stays good.
        auto sheet = std::make_unique<CPaperParticle>(decal.get());
        sheet->InitialUpdate(scene, level);
        sheet->Reset();
        sheets.push_back(std::move(sheet));
    }
    return decal;
}

} // namespace

CFlyingPapers::CFlyingPapers() = default;

CFlyingPapers::~CFlyingPapers() = default;

bool CFlyingPapers::ReleaseDeviceObjects()
{
    if (m_paperDecal)
        m_paperDecal->ReleaseDeviceObjects();
    if (m_leafDecal)
        m_leafDecal->ReleaseDeviceObjects();
    return true;
}

bool CFlyingPapers::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    if (m_paperDecal)
        m_paperDecal->CreateDeviceObjects(device, scene);
    if (m_leafDecal)
        m_leafDecal->CreateDeviceObjects(device, scene);
    return true;
}

bool CFlyingPapers::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    // Old sheets go before the assignments below destroy the decals they were made with.
    m_sheets.clear();
    m_paperDesc = SheetDescription(50, 50);
    m_paperDecal = MakeKind(scene, level, "paper_fly", &m_paperDesc, kPaperCount, m_sheets);
    m_leafDesc = SheetDescription(100, 50);
    m_leafDecal = MakeKind(scene, level, "leaf_fly", &m_leafDesc, kLeafCount, m_sheets);
    return true;
}

bool CFlyingPapers::TryPlace(CPaperParticle& sheet, const Vec3& camera, const Vec3& forward)
{
    for (int i = 0; i < kPlacementTries; ++i) {
        const float x = static_cast<float>(Rand15() % 20001 - 14000);
        const float z = static_cast<float>(Rand15() % 20001 - 14000);
        // Only the direction of the draw counts: a placed sheet starts kRespawnDistance away,
        // level with the camera.
        const Vec3 direction = Vec3(x, 0.0f, z).Normalized();
        // The cosine is clamped, so a direction straight behind never reads as ahead.
        if (CWindEffect::IsAheadOfCamera(direction, forward)) {
            sheet.Place(camera + direction * kRespawnDistance);
            return true;
        }
    }
    // Six misses leave the sheet unplaced; a later Update can try again.
    return false;
}

bool CFlyingPapers::Update(qimScene* scene)
{
    if (!m_enabled || !scene)
        return true;
    if (m_paperDecal)
        m_paperDecal->Update(scene);
    if (m_leafDecal)
        m_leafDecal->Update(scene);

    Matrix4 cameraToWorld = scene->GetMatrix(2);
    const Vec3 camera = cameraToWorld.GetTranslation();
    // Without its translation the matrix only turns the z axis, giving a direction and not a
    // point.
    cameraToWorld.SetTranslation(Vec3());
    const Vec3 forward = Vec3(0.0f, 0.0f, 1.0f) * cameraToWorld;
    // Candidate directions in TryPlace are horizontal, so they are compared with a flattened
    // forward; the sheets get the full one.
    const Vec3 flatForward = Vec3(forward.x, 0.0f, forward.z).Normalized();

    // At most one sheet is placed per call, which spreads out the arrivals. A failed try leaves
    // the flag clear, so the next dead sheet gets its own six attempts.
    bool placed = false;
    for (const auto& sheet : m_sheets) {
        if (!sheet->IsAlive() && !placed)
            placed = TryPlace(*sheet, camera, flatForward);
        sheet->Update(scene, camera, forward);
    }
    return true;
}

int32_t CFlyingPapers::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_enabled)
        return 0;
    for (const auto& sheet : m_sheets)
        sheet->Render(device, scene);
    // A plain 1 for an enabled effect, not a triangle count.
    return 1;
}

void CFlyingPapers::OnCommand(qimScene* scene, int32_t code, void* data)
{
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args)
        return;
    CConsoleLines* console = scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
    if (args->words[0] == "tpu") {
        // Render tests the same flag, so the command hides the sheets as well as freezing them;
        // switched on again, they carry on from where they were.
        m_enabled = !m_enabled;
        LogMessage(console, "%s", m_enabled ? "Papers update ON" : "Papers update OFF");
    } else if (args->words[0] == "help") {
        LogMessage(console, "%s", "tpu - toggle paper update");
    }
}
