#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class qimTexture;
class CForceField;

// The cubic Hermite curve from p0 (s = 0, tangent t0) to p1 (s = 1, tangent t1).
Vec3 HermitePoint(const Vec3& p0, const Vec3& t0, const Vec3& p1, const Vec3& t1, float s);

// The end-of-game tornado: 200 smoke particles spiralling up a swaying funnel, drawn as
// camera-facing sprites with short trails, over an endless vortex in the scene's force
// fields that lifts light objects. The arena script drives it: the hook tornado_Update
// runs every frame, and the strings "pos" ("x y z", the funnel's foot) and "clr" (a
// brightness added to the smoke's grey) move and tint it. Console: "ts" shows or hides it.
class CMyrrowenTornado : public CSceneObject {
public:
    static constexpr int32_t kParticleCapacity = 1000;
    static constexpr int32_t kParticleCount = 200; // of the capacity, the ones in use
    static constexpr int32_t kTrailSprites = 4;
    static constexpr int32_t kTrianglesPerFrame = kParticleCount * kTrailSprites * 2;

    struct Particle {
        Vec3 position;
        float s = 0.0f;            // height along the funnel, 0 at the foot, 1 at the top
        float angle = 0.0f;        // around the curve, radians
        float angularSpeed = 0.0f; // radians per frame
        float extraRadius = 0.0f;  // world units beyond the funnel's radius
    };

    CMyrrowenTornado();
    ~CMyrrowenTornado() override;

    static CSceneObject* CreateInstance();

    bool ReleaseDeviceObjects() override { return true; }
    // After a device reset the particles are placed anew.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Radii, the vortex in the scene's force fields and the smoke texture from the
    // level's "Textures\sprite\" folder.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Calls the script hook tornado_Update with the tornado's handle.
    bool Update(qimScene* scene) override;
    // 0 while hidden, else 1. A frame that places the particles draws nothing; the others
    // move them and queue 800 trail sprites.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    bool NeedsPlacing() const { return m_needsPlacing; }
    const Vec3& GetPosition() const { return m_position; }
    int32_t GetBrightness() const { return m_brightness; }
    const Particle& GetParticle(int32_t index) const { return m_particles[static_cast<size_t>(index)]; }
    const Vec3& GetPreviousPosition(int32_t index) const { return m_previous[static_cast<size_t>(index)]; }
    // The scene's copy of the vortex, null once the force fields have dropped it.
    CForceField* GetVortexField(qimScene* scene) const;
    uint32_t GetVortexFieldId() const { return m_vortexId; }
    qimTexture* GetTexture() const { return m_texture; }
    // The funnel's centre line at s for the curve of the last drawn frame.
    Vec3 CurvePoint(float s) const;

    // The grey of a trail sprite: 5 k + floor(15 (sin angle + 1)) + brightness, in 0..255.
    static uint32_t SpriteGrey(int32_t k, float angle, int32_t brightness);

private:
    void ReadProperties(qimScene* scene);
    void BuildCurve();
    void PlaceParticles();
    void MoveParticles();
    void QueueSprites(qimScene* scene);

    bool m_enabled = true;
    bool m_needsPlacing = false;
    std::array<Particle, kParticleCapacity> m_particles{};
    std::array<Vec3, kParticleCapacity> m_previous{};
    float m_bottomRadius = 0.0f;
    float m_topRadius = 50.0f;
    Vec3 m_position;
    // The curve: foot, top and the tangents there.
    Vec3 m_curveStart;
    Vec3 m_curveEnd;
    Vec3 m_startTangent;
    Vec3 m_endTangent;
    uint32_t m_vortexId = 0;
    qimTexture* m_texture = nullptr;
    int32_t m_brightness = 0;
    std::string m_refusedPosition; // the last "pos" text refused, logged once
};
