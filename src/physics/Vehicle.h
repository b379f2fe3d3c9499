#pragma once
#include <cstdint>
#include <vector>

#include "physics/RigidAssembly.h"

class CParticleSource;
class qimTexture;

// What a piece of a car is; commands find doors by these values.
enum VehiclePartKind : int32_t {
    kPartWheel = 0,
    kPartBody = 1,
    kPartHood = 2,
    kPartBoot = 3,
    kPartLeftDoor = 4,
    kPartRightDoor = 5,
};

// A light flare read from a helper: model-space position, the billboard's two extra
// parameters and its size factor.
struct LightFlare {
    Vec3 position;
    float u = 0.0f;
    float v = 0.0f;
    float scale = 1.0f;
};

// The lights of a vehicle and the hinge of a movable part. Angles in radians, the
// angular velocity in radians per frame.
struct VehicleState {
    std::vector<LightFlare> headlights;
    std::vector<LightFlare> backlights;
    std::vector<LightFlare> sirens;
    float brakeLightTimer = 0.0f;
    Vec3 carAcceleration;
    float closedAngle = 0.0f;
    float openAngle = 0.0f;
    float angle = 0.0f;
    float angularVelocity = 0.0f;
    bool swingSign = true;
    bool latchEnabled = true;
    bool latched = true;
    bool closingBias = true;
    bool rotateAboutY = false;
    bool leftSide = false;
    bool lightsOn = false;
    bool engineRunning = false;
    bool foldingDoor = false;
    bool frontLights = false;
    bool sirenOn = false;

    // Swings toward shut.
    void Close();
    // Swings toward open; the opening sound when the part starts from shut or closing.
    void Open(qimScene* scene, CModelObject* part);
    // Whether the angle lies more than a fifth of the hinge range away from open.
    bool IsAwayFromOpen() const;
    void ResetClosed();
};

// The rigid assembly every piece of a car is made of: wheels, movable body parts and the
// car itself. It carries the light flares, up to two exhausts and the hinge that lets a
// part swing open and shut on its car.
class CVehicle : public CRigidAssembly {
public:
    static constexpr int32_t kMaxExhausts = 2;
    static constexpr float kExhaustRange = 3000.0f;

    CVehicle();
    ~CVehicle() override;

    // Flares and exhausts from the template's helpers, then the assembly's set-up.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // The flare scale written after a helper's prefix: 1 when it does not read above 0.
    static float FlareScale(const char* text);
    // Reads the flares and creates the exhaust sources from the template's helpers.
    void BuildFlares(qimScene* scene, CLoadedLevel* level);
    // The exhausts for one frame: emission near the camera while the engine runs.
    void UpdateExhausts(qimScene* scene);
    // The hinge for one frame; only a part linked to a car and not flying loose swings.
    void UpdateHinge(qimScene* scene);

    CParticleSource* GetExhaust(int32_t i) const { return i >= 0 && i < kMaxExhausts ? m_exhausts[i] : nullptr; }

    VehicleState state;
    int32_t partKind = kPartWheel;
    float debrisTime = 0.0f;
    float speed = 0.0f;
    bool solidWhenFree = true;
    // The model's solid mark: the car body's collision covers this attachment.
    bool solid = false;
    bool IsSolidAttachment() const override { return solid; }
    Vec3 debrisVelocity;
    Quaternion debrisSpin;
    CModelObject* homeParent = nullptr;
    Matrix4 homeLocal = Matrix4::Identity();

protected:
    CParticleSource* m_exhausts[kMaxExhausts] = {};
    Vec3 m_exhaustOffsets[kMaxExhausts];
    qimTexture* m_flareTexture = nullptr;

private:
    void RenderFlares(qimScene* scene);
};
