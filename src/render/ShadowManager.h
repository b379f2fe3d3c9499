#pragma once
// Soft shadows of dynamic objects: objects ask for a shadow id while allocation is open
// and attach themselves as casters every frame; the nearest shadows within two budgets
// are drawn from the light into textures of their own and laid on the world, either as
// decals cut out of the level or as projected textures.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Maths.h"
#include "level/LevelRecords.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"

class CDecal;
class CDecalShadow;
class CModelObject;
class qimTexture;

// Kinds of shadow a caster asks for.
enum ShadowKind : int32_t { kShadowDecaled = 0, kShadowProjected = 1 };

struct ShadowAllocation {
    int32_t id = 0;
    int32_t kind = kShadowDecaled;
    int32_t slot = -1; // the slot holding the shadow this frame
};

// One shadow id's frame: its casters, their bounding sphere and the light it is cast by.
struct ShadowState {
    std::vector<ShadowCaster> casters;
    Vec3 centre;
    float radius = 0.0f;
    float cameraDistance = 0.0f; // squared
    int32_t id = -1;             // its allocation
    Vec3 direction;
    float strength = 0.0f;
};

struct DecalShadowSlot {
    DecalShadowSlot();
    ~DecalShadowSlot();
    KRV_DECAL_T description;
    std::unique_ptr<CDecal> decal;
    std::unique_ptr<qimTexture> texture;
};

struct ProjectedShadowSlot {
    ProjectedShadowSlot();
    ~ProjectedShadowSlot();
    std::unique_ptr<CDecalShadow> projector;
    std::unique_ptr<qimTexture> texture;
};

class qimShadowManager : public CSceneObject {
public:
    // Budgets beyond this are taken as this.
    static constexpr uint32_t kMaxBudget = 32;

    qimShadowManager(uint32_t decaledBudget, uint32_t projectedBudget);
    ~qimShadowManager() override;

    // A budget setting (unsigned, default 0); a larger value than kMaxBudget is logged
    // and capped.
    static uint32_t ReadBudget(qimScene* scene, const char* key);

    // The next shadow id while allocation is open, else -1.
    int32_t AllocShadow();
    // Adds the object with its world matrix as a caster of the shadow; an id that was
    // never handed out or a null object is refused with a log line.
    void AttachCaster(int32_t id, int32_t kind, CModelObject* object);
    // Closes allocation and reports how many ids were handed out.
    void FinishAllocation(qimScene* scene);
    void SetShadowDirection(const Vec3& direction) { m_direction = direction.Normalized(); }
    void SetShadowColour(const Vec4& colour) { m_colour = colour; }
    qimTexture* GetRampTexture() const { return m_ramp.get(); }

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Empties the casters; reads the blur settings every 32nd call.
    bool Update(qimScene* scene) override;
    // Picks the frame's shadows and draws their textures; the triangles drawn.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // Lays the frame's shadows onto the world (after the objects are drawn).
    void UpdateShadows(gfx::Device* device, qimScene* scene);
    int32_t BlurShadowTexture(gfx::Device* device, int32_t samples);
    int32_t DrawShadowCasters(gfx::Device* device, qimScene* scene, const ShadowState& state);

    // The maths of a frame, kept apart for tests.
    // Grows the sphere (centre, radius) to hold the sphere (c, r).
    static void MergeSphere(Vec3& centre, float& radius, const Vec3& c, float r);
    // Bends the direction towards a point light that reaches the sphere; a light at the
    // centre gives no direction of its own and is ignored.
    static Vec3 BendTowardsLight(const Vec3& direction, const Vec3& centre, float radius, const Vec3& lightPosition,
                                 float lightRange);
    // Forces the direction down to y <= -0.25, then normalises it.
    static Vec3 ClampDownwards(Vec3 direction);
    // Texture factors: decaled shadows keep an alpha of at least 50 times the fade.
    static uint32_t DecaledShadowFactor(float strength, float fade);
    static uint32_t ProjectedShadowFactor(float strength);

    int32_t GetAllocationState() const { return m_allocation; }
    const std::vector<ShadowAllocation>& GetAllocations() const { return m_allocations; }
    const std::vector<ShadowState>& GetStates() const { return m_states; }
    const std::vector<ShadowState*>& GetDecaledList() const { return m_decaled; }
    const std::vector<ShadowState*>& GetProjectedList() const { return m_projected; }
    const std::vector<DecalShadowSlot>& GetDecalSlots() const { return m_decalSlots; }
    const std::vector<ProjectedShadowSlot>& GetProjectedSlots() const { return m_projectedSlots; }
    bool IsBlurAvailable() const { return m_blurAvailable; }
    bool IsBlurDecaled() const { return m_blurDecaled; }
    bool IsBlurProjected() const { return m_blurProjected; }
    const Vec3& GetShadowDirection() const { return m_direction; }

private:
    bool CreateBlurObjects(gfx::Device* device, const gfx::RenderToSurfaceDesc& desc);
    bool CreateRamp(gfx::Device* device);
    // A cleared texture of the shadow size wrapped for the engine; null (reported) on failure.
    qimTexture* CreateShadowTexture(gfx::Device* device, const gfx::RenderToSurfaceDesc& desc);
    bool CreateDecalSlot(gfx::Device* device, qimScene* scene, int32_t index, const gfx::RenderToSurfaceDesc& desc);
    void FitState(gfx::Device* device, qimScene* scene, ShadowState& state);
    // Draws one shadow texture into slot texture `texture`.
    int32_t DrawShadowTexture(gfx::Device* device, qimScene* scene, ShadowState& state, qimTexture* texture,
                              bool blur, bool border);
    void ResetDecalSlot(DecalShadowSlot& slot);

    std::vector<ShadowAllocation> m_allocations;
    std::vector<DecalShadowSlot> m_decalSlots;
    std::vector<ProjectedShadowSlot> m_projectedSlots;
    std::vector<ShadowState> m_states;
    std::vector<ShadowState*> m_decaled;
    std::vector<ShadowState*> m_projected;
    int32_t m_allocation = 0;
    Vec3 m_direction;
    Vec4 m_colour;
    std::unique_ptr<qimTexture> m_ramp;
    bool m_blurAvailable = false;
    gfx::Ref<gfx::Texture> m_scratch;
    gfx::Ref<gfx::VertexBuffer> m_quad;
    bool m_blurDecaled = false;
    bool m_blurProjected = false;
    int32_t m_settingsCounter = 0;
};
