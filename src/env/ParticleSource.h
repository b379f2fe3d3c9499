#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maths.h"
#include "env/ParticleSystemDesc.h"
#include "scene/SceneObject.h"

class CModelObject;
class qimTexture;

// One live particle, in the source's local space.
struct Particle {
    static constexpr int32_t kTrailPoints = 16;

    float angle = 0.0f; // the quad's turn in the view plane, radians
    float distance = 0.0f; // travelled so far
    float width = 0.0f;
    float height = 0.0f;
    Vec3 position;
    Vec3 trail[kTrailPoints]; // the newest last among the first trace-count points
    Vec3 velocity; // units per second
    bool dead = false;
};

// A particle emitter described by a ".psf" file: fire, smoke, sparks, exhausts and the
// board's selection glow. Its particles are drawn as camera-facing quads (with optional
// trails, or as jagged bolts from the source's origin) in the scene's sorted queue.
class CParticleSource : public CSceneObject {
public:
    // Live particles a source keeps at most; emission beyond it is dropped (logged once).
    static constexpr std::size_t kMaxParticles = 10000;
    static constexpr float kForever = 3.402823466e+38f;

    CParticleSource();
    ~CParticleSource() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Advances by the scene's frame time.
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // Code -1: "pps <rate>" and "uwmode <0|1>".
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    CParticleSource* AsParticleSource() override { return this; }

    // Reads the description (cached by path), loads the sprite texture and sets the
    // colour; false when the file cannot be opened.
    bool LoadDescription(qimScene* scene, const char* file);
    // The bare texture name: the part after the last '\' or '/', cut at its last '.'.
    static std::string StripTextureName(std::string_view name);

    // One frame of dt seconds: timers, emission, motion, auto-removal, the update hook.
    void Advance(qimScene* scene, float dt);
    // Emits for dt seconds at the description's rate (whole seconds first, one at a time).
    void Emit(qimScene* scene, float dt);
    // The description's initial burst.
    void EmitBurst(qimScene* scene);
    // A new particle from the description (and the creation hook); false at the cap.
    bool CreateParticle(qimScene* scene);
    void UpdateParticle(qimScene* scene, Particle& particle, float dt) const;
    // Moves every particle, then drops the dead ones, keeping the order.
    void UpdateParticles(qimScene* scene, float dt);
    void FreeParticles();

    // World matrix = Scaling(scale) x Rotation(rotation) x Translation(position).
    void SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    void SetTransform(const Matrix4& matrix) { m_transform = matrix; }
    // The emitter's world matrix, read and written whole by the transform functions.
    Matrix4& Transform() { return m_transform; }
    const Matrix4& GetTransform() const { return m_transform; }

    ParticleSystemDesc& Desc() { return m_desc; }
    const ParticleSystemDesc& Desc() const { return m_desc; }
    int32_t GetRate() const { return m_desc.rate; }
    void SetRate(int32_t rate) { m_desc.rate = rate; }
    // ARGB word the particles are tinted with.
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }
    const Vec3& GetEmissionPoint() const { return m_emissionPoint; }
    void SetEmissionPoint(const Vec3& point) { m_emissionPoint = point; }
    float GetCarry() const { return m_carry; }

    void SetStartDelay(float seconds) { m_startDelay = seconds; }
    void SetActiveTime(float seconds) { m_activeTime = seconds; }
    void SetLifetime(float seconds) { m_lifetime = seconds; }
    float GetStartDelay() const { return m_startDelay; }
    float GetActiveTime() const { return m_activeTime; }
    float GetLifetime() const { return m_lifetime; }
    void SetAutoRemove(bool on) { m_autoRemove = on; }
    bool GetAutoRemove() const { return m_autoRemove; }

    // Only handed to the creation function; a parent that has gone reads as none.
    void SetParent(CSceneObject* parent);
    CSceneObject* GetParent() const;

    void SetChargeParams(bool on, float width, float jitter);
    bool IsCharge() const { return m_charge; }
    // The count is kept in 0..16, the trail's length.
    void SetTraceParams(bool on, qimTexture* texture, int32_t count, float width);
    bool IsTrace() const { return m_trace; }
    int32_t GetTraceCount() const { return m_traceCount; }
    void SetUnderwater(bool on) { m_underwater = on; }
    bool IsUnderwater() const { return m_underwater; }
    void SetDrawInReflections(bool on) { m_drawInReflections = on; }
    bool GetDrawInReflections() const { return m_drawInReflections; }

    qimTexture* GetSpriteTexture() const { return m_sprite; }
    const std::vector<Particle>& GetParticles() const { return m_particles; }
    std::vector<Particle>& Particles() { return m_particles; }

    void SetCreationFunction(const std::string& name) { m_creationFunction = name; }
    void SetUpdateFunction(const std::string& name) { m_updateFunction = name; }
    const std::string& GetCreationFunction() const { return m_creationFunction; }
    const std::string& GetUpdateFunction() const { return m_updateFunction; }

private:
    void SetDefaults();
    void LoadSpriteTexture(qimScene* scene);
    void QueueRemoval(qimScene* scene);
    int32_t QueueBolt(qimScene* scene, const Vec3& p, const Vec3& c, int32_t kind, uint32_t color);
    void QueueQuad(qimScene* scene, qimTexture* texture, int32_t kind, uint32_t color, const Vec3 (&corners)[4],
                   float v0, float v1);

    Matrix4 m_transform = Matrix4::Identity();
    Vec3 m_emissionPoint;
    ParticleSystemDesc m_desc;
    uint32_t m_color = 0xFF000000u;
    float m_carry = 0.0f;
    float m_startDelay = 0.0f;
    float m_activeTime = kForever;
    float m_lifetime = kForever;
    bool m_autoRemove = true;
    qimTexture* m_sprite = nullptr;
    qimTexture* m_traceTexture = nullptr;
    uint32_t m_parentHandle = 0;
    bool m_charge = false;
    float m_chargeWidth = 10.0f;
    float m_chargeJitter = 20.0f;
    bool m_trace = false;
    int32_t m_traceCount = 1;
    float m_traceWidth = 0.0f;
    bool m_underwater = false;
    bool m_drawInReflections = true;
    bool m_capLogged = false;
    std::vector<Particle> m_particles;
    std::string m_creationFunction;
    std::string m_updateFunction;
};
