#pragma once
#include <cstdint>
#include <string>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CPMTemplate;

// The scene object built from a mesh template: the base of figures, cars, characters,
// rigid assemblies and the editor's palette items. Declared here; its body comes with
// the model objects.
class CModelObject : public CSceneObject {
public:
    CModelObject();
    ~CModelObject() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override;
    CModelObject* AsModelObject() override { return this; }

    // Calls the script function "<script name>_<event>"(handle, argument) when the
    // scripts define it; answers whether the call succeeded.
    virtual bool CallScriptEvent(qimScene* scene, const char* eventName, float argument);
    virtual Matrix4 GetWorldMatrix();
    virtual void SetLocalMatrix(const Matrix4& matrix);
    virtual Matrix4 GetAttachMatrix();
    virtual bool FindHelper(const char* name, Vec3& position, bool raw);

    void SetTemplate(CPMTemplate* pmTemplate);
    CPMTemplate* GetTemplate() const;

    const Matrix4& GetLocalMatrix() const { return m_local; }
    // Local matrix = Scaling(scale) x Rotation(rotation) x Translation(position).
    void SetPositionRotation(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    void SetAnimation(int32_t animation, float frame)
    {
        m_animation = animation;
        m_frame = frame;
    }
    int32_t GetAnimation() const { return m_animation; }
    float GetFrame() const { return m_frame; }

protected:
    Matrix4 m_local = Matrix4::Identity();
    CPMTemplate* m_template = nullptr;
    int32_t m_animation = 0;
    float m_frame = 0.0f;
};
