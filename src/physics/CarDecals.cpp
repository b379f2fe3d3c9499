// The car's decals: a shadow under it and the cone its headlights throw ahead.
#include <cmath>
#include <string>

#include "core/SettingParsers.h"
#include "level/LevelRecords.h"
#include "physics/Car.h"
#include "platform/gfx/GfxMaths.h"
#include "render/Decal.h"
#include "render/DeviceMatrix.h"
#include "render/Material.h"
#include "render/PMTemplate.h"
#include "render/ShadowManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr float kPi = 3.14159265358979f;

platform::gfx::Vector3 ToVector3(const Vec3& v) { return {v.x, v.y, v.z}; }

} // namespace

// One function-local counter serves all cars and is not reset here, so the decal names built from
// it differ from car to car.
int32_t& CCar::DecalCounter()
{
    static int32_t counter = 0;
    return counter;
}

// Each decal goes before the record it was built on. The pointers are nulled so that a second call
// does nothing and Render's null tests skip the decals.
void CCar::DeleteDecals()
{
    delete m_coneDecal;
    delete m_coneRecord;
    delete m_shadowDecal;
    delete m_shadowRecord;
    m_coneDecal = m_shadowDecal = nullptr;
    m_coneRecord = m_shadowRecord = nullptr;
}

void CCar::MakeDecal(gfx::Device* device, qimScene* scene, const std::string& name, const char* texture,
                     const char* stage, CDecal*& decal, KRV_DECAL_T*& record)
{
    // The reference parameters are the car's own members, so freeing the old pair first lets
    // device objects be created again without a leak.
    delete decal;
    delete record;
    decal = nullptr;
    record = nullptr;
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (level && level->FindMaterialIndex(name) < 0) {
        scene->LoadTexture(".\\textures\\", texture);
        auto* material = new CMaterial;
        material->SetStage(0, stage, scene->FindTexture(texture));
        // A false return leaves the material with this function, which must then free it.
        if (!scene->AddLevelMaterial(material, level, name))
            delete material;
    }
    // The 1 by 1 size is only a start value: DrawDecal writes the real size before each build.
    record = new KRV_DECAL_T;
    CDecal::InitDecalRecord(*record);
    record->matID = CDecal::kNoMaterial;
    record->width = 1;
    record->height = 1;
    decal = new CDecal(record, name);
    decal->SetRenderable(false);
    decal->SetMatrix(Matrix4::Identity());
    decal->CreateDeviceObjects(device, scene);
}

bool CCar::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    if (scene) {
        // The cone takes the old count and the shadow the advanced one. With the counter at 4 this
        // car gets lightcone#4 and carshadow#5, and the next car lightcone#5 and carshadow#6.
        const int32_t n = DecalCounter()++;
        MakeDecal(device, scene, "lightcone#" + std::to_string(n), "sprite\\lightcone", "lightcone", m_coneDecal,
                  m_coneRecord);
        if (ParseUInt(scene->GetProperty("MaxDecaledShadows"), 0) == 0)
            MakeDecal(device, scene, "carshadow#" + std::to_string(DecalCounter()), "shadow\\car", "carshadow",
                      m_shadowDecal, m_shadowRecord);
    }
    const bool result = CVehicle::CreateDeviceObjects(device, scene);
    // HandPartsState passes this id on to the car's parts each frame.
    if (scene && scene->GetShadowManager())
        SetShadowId(scene->GetShadowManager()->AllocShadow());
    return result;
}

void CCar::DrawDecal(gfx::Device* device, qimScene* scene, CDecal* decal, KRV_DECAL_T* record, float width,
                     float depth, const Vec3& centre, float forwardWeight, float range)
{
    const float radius = GetTemplate()->GetRadius();
    const Vec3 toCamera = centre - scene->GetCameraPosition();
    // Range is a squared distance: 16000000 means 4000 units and 64000000 means 8000, measured
    // roughly from the edge of the car's bounding sphere.
    if (Dot(toCamera, toCamera) - radius * radius >= range)
        return;
    record->width = static_cast<int32_t>(width);
    record->height = static_cast<int32_t>(depth);
    const Matrix4 world = GetWorldMatrix();
    const Vec3 forward = -Vec3(world.m[2][0], world.m[2][1], world.m[2][2]);
    // The ray points almost straight down and is 500 long. On a level car a weight of 0.1 tilts it
    // about 5.7 degrees forward; with no tilt it would be parallel to the look-at's up vector,
    // which leaves the view matrix undefined.
    const Vec3 d = (forward * forwardWeight + Vec3(0, -1, 0)).Normalized() * 500.0f;
    const Matrix4 look =
        FromDeviceMatrix(platform::gfx::MatrixLookAtLH(ToVector3(centre), ToVector3(centre + d), {0.0f, 1.0f, 0.0f}));
    // Inverting the view matrix turns it into a placement in the world; the 270 degree turn about
    // X is applied before it, in the decal's own space.
    decal->SetMatrix(Matrix4::RotationX(1.5f * kPi) * look.GetRigidInverse());
    if (decal->BuildGeometry(d, scene))
        decal->Render(device, scene);
}

int32_t CCar::Render(gfx::Device* device, qimScene* scene)
{
    const CPMTemplate* model = GetTemplate();
    if (scene && model && !scene->IsReflectionPass() && !scene->IsWaterPass()) {
        const Vec3 size = model->GetBoxMax() - model->GetBoxMin();
        const Matrix4 world = GetWorldMatrix();
        if (m_shadowDecal) {
            // The offset is added in model space, so the projection starts above the car's box
            // along the car's own up axis, even on a slope.
            const Vec3 centre = (model->GetBoxCenter() + Vec3(0, 100, 0)) * world;
            DrawDecal(device, scene, m_shadowDecal, m_shadowRecord, size.x * 1.6f, size.z * 1.2f, centre, 0.01f,
                      16000000.0f);
        }
        if (m_coneDecal && lightsOn && GetHealth() > 0.0f) {
            const Vec3 forward = -Vec3(world.m[2][0], world.m[2][1], world.m[2][2]).Normalized();
            // The cone starts four radii ahead of the raised centre, so a car of radius 200 throws
            // it from 800 units in front.
            const Vec3 eye = (model->GetBoxCenter() + Vec3(0, 200, 0)) * world + forward * (4.0f * model->GetRadius());
            DrawDecal(device, scene, m_coneDecal, m_coneRecord, size.x * 8.0f, model->GetRadius() * 6.0f, eye, 0.1f,
                      64000000.0f);
        }
    }
    return CVehicle::Render(device, scene);
}
