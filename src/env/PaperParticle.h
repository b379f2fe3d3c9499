#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

class CDecal;

// One sheet of paper or leaf of a CFlyingPapers. Never in a level: its owner moves and
// draws it. It lies dead until placed, is put on the ground by its first update, then
// drifts under gravity, drag and the wind's fields.
class CPaperParticle : public CSceneObject {
public:
    // Radius of the sphere that keeps a sheet out of the level.
    static constexpr float kRadius = 15.0f;
    // Longest step of one update.
    static constexpr float kMaxStep = 10.0f;
    // Beyond this distance from the camera a sheet counts down towards its death.
    static constexpr float kOutOfRange = 2500.0f;

    explicit CPaperParticle(CDecal* decal);
    ~CPaperParticle() override;

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/) override { return true; }
    bool InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/) override { return true; }
    bool Update(qimScene* /*scene*/) override { return true; }
    // Projects the shared decal at the sheet's place and draws it; 1.
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // Alive and waiting to be put on the ground below the position.
    void Place(const Vec3& position);
    // Dead, at rest at the origin; the spin sign and the response factors stay.
    void Reset();
    // One step of the sheet; the forward vector is not used.
    void Update(qimScene* scene, const Vec3& camera, const Vec3& forward);
    // Counts an update spent out of range; the eleventh in a row resets the sheet.
    bool CountOutOfRange();

    bool IsAlive() const { return m_alive; }
    bool IsGroundingPending() const { return m_groundingPending; }
    const Vec3& GetPosition() const { return m_position; }
    const Vec3& GetVelocity() const { return m_velocity; }
    const Vec3& GetStep() const { return m_step; }
    const Vec3& GetResponse() const { return m_response; }
    float GetTimeStep() const { return m_timeStep; }
    float GetSpinAngle() const { return m_spinAngle; }
    int32_t GetSpinSign() const { return m_spinSign; }
    int32_t GetCountdown() const { return m_countdown; }
    CDecal* GetDecal() const { return m_decal; }

private:
    void Ground(qimScene* scene);

    int32_t m_spinSign = 1;
    float m_timeStep = 0.0f;
    Vec3 m_response;
    float m_spinIncrement = 0.0f;
    float m_spinAngle = 0.0f;
    Vec3 m_velocity;
    int32_t m_countdown = -1;
    Vec3 m_step;
    Vec3 m_position;
    CDecal* m_decal = nullptr;
    bool m_alive = false;
    bool m_groundingPending = false;
};
