#pragma once
#include <cstdint>
#include <string>

#include "core/MaterialDesc.h"
#include "scene/SceneObject.h"

class qimTexture;

// The values of the description "default" when no script defines it: white diffuse,
// ambient 0.15, no specular or emission, power 0, automatic lighting off.
void MakeDefaultMaterialDesc(MaterialDesc& desc);

// What the renderers bind before they draw a batch: seven texture stages, each a name
// and the texture found under it, and the named description that gives the device
// material and the mip settings. The material owns neither its textures (the scene's
// texture table does) nor its description (the scene's material table does).
class CMaterial : public CSceneObject {
public:
    enum Stage : int32_t {
        kStageBase = 0,
        kStageDetail = 1,
        kStageBump = 2,
        kStageLightmap = 3,
        kStageEnvironment = 4,
        kStageReflection = 5,
        kStagePaint = 6,
        kStageCount = 7,
    };

    // Pass kinds of Apply.
    enum PassKind : int32_t { kPassLevel = 0, kPassMesh = 1 };

    CMaterial();
    // Copies the description pointer and every stage (the lightmap copies of the loader).
    CMaterial(const CMaterial& source);
    CMaterial& operator=(const CMaterial&) = delete;
    ~CMaterial() override;

    CMaterial* Clone() const { return new CMaterial(*this); }

    // A texture given with the name is kept through device loss; without one the name
    // is looked up again by CreateDeviceObjects. False for a stage outside 0..6.
    bool SetStage(int32_t stage, const std::string& name, qimTexture* texture);
    qimTexture* GetStageTexture(int32_t stage) const;
    // Empty for a stage outside 0..6.
    const std::string& GetStageName(int32_t stage) const;
    bool IsStageDirect(int32_t stage) const;

    // Stores the description; a non-null one renames the environment, reflection and
    // paint stages after its maps and forgets their textures.
    void SetMaterialDesc(MaterialDesc* desc);
    MaterialDesc* GetMaterialDesc() const { return m_desc; }

    // Forgets the textures of the stages that were looked up by name.
    bool ReleaseDeviceObjects() override;
    // Looks those stages up again in the scene's texture table.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;

    // Sets the device up for drawing with this material. Pass kind 0 draws level
    // geometry (base and lightmap), any other kind meshes (base, or bump map with the
    // base on stage 1 bound by the caller). keepBase keeps the base on stage 0 even with
    // a bump map; variant 1 prefers the paint map to the base.
    bool Apply(gfx::Device* device, int32_t kind, bool keepBase, int32_t variant);

    // Added to every description's mip-map bias; nothing changes it.
    static float TextureLodBiasOffset() { return 0.0f; }

private:
    struct StageSlot {
        qimTexture* texture = nullptr;
        std::string name;
        bool direct = false;
    };

    static bool ValidStage(int32_t stage) { return stage >= 0 && stage < kStageCount; }

    StageSlot m_stages[kStageCount];
    MaterialDesc* m_desc = nullptr;
};
