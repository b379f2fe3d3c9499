#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "render/LevelOfDetail.h"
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

    // Extra transforms by bone name (exact), applied when the object is posed.
    void SetBoneTransform(const std::string& bone, const Matrix4& matrix) { m_boneTransforms[bone] = matrix; }
    const std::map<std::string, Matrix4>& GetBoneTransforms() const { return m_boneTransforms; }

    // The object's own normals; turning them on recomputes them at once when a template
    // is set.
    void SetGenNormals(bool on);
    bool GetGenNormals() const { return m_genNormals; }

    // Per-instance arrays the template keeps current. They exist between
    // CreateDeviceObjects and ReleaseDeviceObjects: working positions (x, y, z, 1) per
    // template vertex, face normals per triangle, vertex normals, and one
    // level-of-detail list per batch.
    std::vector<Vec4>& GetWorkVertices() { return m_workVertices; }
    std::vector<Vec3>& GetFaceNormals() { return m_faceNormals; }
    std::vector<Vec3>& GetVertexNormals() { return m_vertexNormals; }
    std::vector<std::vector<LodEntry>>& GetLodLists() { return m_lodLists; }

    // The animation and whole frame the working positions were last posed for (-1: none).
    int32_t GetPosedAnimation() const { return m_posedAnimation; }
    int32_t GetPosedFrame() const { return m_posedFrame; }
    void SetPosed(int32_t animation, int32_t frame)
    {
        m_posedAnimation = animation;
        m_posedFrame = frame;
    }

    // Level-of-detail state the renderer writes after a draw; the countdown (0..8) spreads
    // list rebuilds over the frames.
    float GetLastLodFactor() const { return m_lastLodFactor; }
    void SetLastLodFactor(float factor) { m_lastLodFactor = factor; }
    int32_t GetLastVertexLimit() const { return m_lastVertexLimit; }
    void SetLastVertexLimit(int32_t limit) { m_lastVertexLimit = limit; }
    int32_t GetFrameCountdown() const { return m_frameCountdown; }
    void SetFrameCountdown(int32_t countdown) { m_frameCountdown = countdown; }
    float GetLodThreshold() const { return m_lodThreshold; }
    void SetLodThreshold(float threshold) { m_lodThreshold = threshold; }

protected:
    int32_t m_frameCountdown = 0;
    float m_lastLodFactor = -1.0f;
    Matrix4 m_local = Matrix4::Identity();
    std::map<std::string, Matrix4> m_boneTransforms;
    CPMTemplate* m_template = nullptr;
    int32_t m_animation = 0;
    int32_t m_posedAnimation = -1;
    float m_frame = 0.0f;
    int32_t m_posedFrame = -1;
    std::vector<Vec4> m_workVertices;
    std::vector<Vec3> m_faceNormals;
    std::vector<Vec3> m_vertexNormals;
    std::vector<std::vector<LodEntry>> m_lodLists;
    int32_t m_lastVertexLimit = 0;
    float m_lodThreshold = 1.0f;
    bool m_genNormals = false;
};
