#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "physics/ConstraintParticles.h"
#include "render/LevelOfDetail.h"
#include "scene/SceneObject.h"

class CPMTemplate;
class CFrustum;
class CTriangleGrid;
struct LevelContact;

// The scene object built from a mesh template: the base of figures, cars, characters,
// rigid assemblies and the editor's palette items. It keeps a local transform and one
// combined with its parent (optionally through a bone of the parent's animation), an
// animation and frame, a fade, the script name its events go to, and per-instance
// working vertices for posing, picking and triangle collection.
class CModelObject : public CSceneObject {
public:
    CModelObject();
    // Detaches the children (each keeps its world placement as its local matrix) and
    // leaves the parent.
    ~CModelObject() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    // Script event "InitialUpdate"(0).
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Script event "Update"(0); nothing (false) while the parent is not updatable.
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // Script event "SwitchLevel"(1 entering, else 0).
    void SwitchLevel(qimScene* scene, bool entering) override;
    // Nearest triangle along start..end whose flag is 0; the point, normal and triangle
    // index go into hit (its distance is the caller's).
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override;
    using CSceneObject::CollectTriangles;
    // Appends three corners per template triangle in world space when the world bounding
    // sphere is not outside the volume; refreshes that sphere. A large mesh gives only
    // the triangles of its grid columns that reach into the volume.
    void CollectTriangles(const CFrustum& volume, std::vector<Vec3>& out);
    // A static model is solid from the front of its triangles: a sphere that reaches a
    // triangle, or has sunk behind it by less than its radius, is pushed out along the
    // triangle's normal. Nothing while the model is hidden.
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) override;
    CModelObject* AsModelObject() override { return this; }
    // The object's triangles without materials at matrix (projected shadows); 0 when its
    // last world bounding sphere lies outside the frustum.
    int32_t RenderMesh(gfx::Device* device, qimScene* scene, const Matrix4& matrix, const CFrustum& frustum);

    // Calls "<script name>_<event>"(handle, argument) when the scripts define it; answers
    // whether the call ran and succeeded.
    virtual bool CallScriptEvent(qimScene* scene, const char* eventName, float argument);
    // The combined matrix with a parent, else the local matrix.
    virtual Matrix4 GetWorldMatrix();
    virtual void SetLocalMatrix(const Matrix4& matrix);
    // The matrix children attach to.
    virtual Matrix4 GetAttachMatrix();
    // The first helper named name (ignoring case): in template space when raw, else
    // through GetAttachMatrix. False without a template or a match.
    virtual bool FindHelper(const char* name, Vec3& position, bool raw);

    void SetTemplate(CPMTemplate* pmTemplate);
    CPMTemplate* GetTemplate() const;

    // Transforms and links.
    const Matrix4& GetLocalMatrix() const { return m_local; }
    // Local matrix = Scaling(scale) x Rotation(rotation) x Translation(position).
    void SetPositionRotation(const Vec3& position, const Vec3& scale, const Quaternion& rotation);
    // Leaves the old parent and joins the new one (null: none). Refused, with a log line,
    // when the new parent is the object itself or one of its descendants.
    bool SetParent(CModelObject* parent);
    CModelObject* GetParent() const { return m_parent; }
    void AddChild(CModelObject* child) { m_children.push_back(child); }
    const std::vector<CModelObject*>& GetChildren() const { return m_children; }
    // The solid mark: the parent body's collision covers this attachment (a part that
    // swings free). Models carry none; movable car parts answer theirs.
    virtual bool IsSolidAttachment() const { return false; }
    // Empty links to the parent itself, otherwise to that node of the parent's animation.
    void LinkWithBone(const std::string& bone);
    const std::string& GetParentBone() const { return m_parentBone; }
    int32_t GetParentBoneNode() const { return m_parentBoneNode; }
    // Refreshes the link, then leaves the parent keeping the attach matrix as local matrix.
    void Unlink();
    void MarkLinkDirty() { m_linkDirty = true; }
    bool IsLinkDirty() const { return m_linkDirty; }
    // Recomputes the combined matrix when the object has a parent and is dirty.
    void UpdateBoneLink();
    void UpdateLinkedChildren();

    // Animation.
    void SetAnimation(int32_t animation, float frame)
    {
        m_animation = animation;
        m_frame = frame;
    }
    void SetAnimationID(int32_t animation) { m_animation = animation; }
    int32_t GetAnimationID() const { return m_animation; }
    int32_t GetAnimation() const { return m_animation; }
    // Keeps the former frame as the previous one; refreshes the children's links.
    void SetFrame(float frame);
    float GetFrame() const { return m_frame; }
    float GetPrevFrame() const { return m_prevFrame; }

    // Script name: the prefix of the object's script events.
    void SetUpdateFunction(const char* name) { m_scriptName = name ? name : ""; }
    const std::string& GetUpdateFunction() const { return m_scriptName; }
    bool IsRenderEventEnabled() const { return m_renderEvent; }

    // Fade: a positive direction fades in, a negative one out, 0 holds.
    float GetFadeLevel() const { return m_fadeLevel; }
    void SetFadeLevel(float level) { m_fadeLevel = level; }
    int32_t GetFadeDirection() const { return m_fadeDirection; }
    void SetFadeDirection(int32_t direction) { m_fadeDirection = direction; }

    // Options.
    void EnableClipDistance(bool on) { m_clipByDistance = on; }
    bool IsClipDistanceEnabled() const { return m_clipByDistance; }
    float GetClipFactor() const { return m_clipFactor; }
    void SetClipFactor(float factor) { m_clipFactor = factor; }
    int32_t GetShadowId() const { return m_shadowId; }
    void SetShadowId(int32_t id) { m_shadowId = id; }
    int32_t GetLightId() const { return m_lightId; }
    void SetLightId(int32_t id) { m_lightId = id; }
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }
    // The material variant the static-buffer path draws with (1: the paint map).
    int32_t GetSkin() const { return m_skin; }
    void SetSkin(int32_t index) { m_skin = index; }
    bool GetMirrored() const { return m_mirrored; }
    void SetMirrored(bool on) { m_mirrored = on; }
    bool GetCaustics() const { return m_caustics; }
    void SetCaustics(bool on) { m_caustics = on; }
    bool GetReflection() const { return m_reflection; }
    void SetReflection(bool on) { m_reflection = on; }
    bool GetGlassQueue() const { return m_glassQueue; }
    void SetGlassQueue(bool on) { m_glassQueue = on; }
    bool GetGlassGeometry() const { return m_glassGeometry; }
    void SetGlassGeometry(bool on) { m_glassGeometry = on; }
    bool GetBlack() const { return m_black; }
    void SetBlack(bool on) { m_black = on; }
    bool GetClipped() const { return m_clipped; }
    void SetClipped(bool on) { m_clipped = on; }
    bool GetCollisionMesh() const { return m_collisionMesh; }
    void SetCollisionMesh(bool on) { m_collisionMesh = on; }
    const Vec3& GetLightColor() const { return m_lightColor; }
    int32_t GetActorWord() const { return m_actorWord; }
    void SetActorWord(int32_t value) { m_actorWord = value; }

    // Triangle flags: a non-zero flag hides the triangle from picking and from the queued
    // glass. 1 outside the template's triangles, 0 before any flag was set.
    uint8_t GetTriangleFlag(int32_t index) const;
    void SetTriangleFlag(int32_t index, uint8_t value);
    void FreeTriangleFlags() { m_triangleFlags.clear(); }

    // World bounding sphere, refreshed by the renderer and by CollectTriangles.
    const Vec3& GetWorldCentre() const { return m_worldCentre; }
    float GetWorldRadius() const { return m_worldRadius; }
    void SetWorldSphere(const Vec3& centre, float radius)
    {
        m_worldCentre = centre;
        m_worldRadius = radius;
    }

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
    // Each list's indexed form, one per batch beside the lists.
    std::vector<LodCorners>& GetLodCorners() { return m_lodCorners; }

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

    // The particles and bones that move the vertices while they are enabled.
    CConstraintParticles& GetConstraintParticles() { return m_constraintParticles; }

protected:
    // Frees the attached children where they are drawn now (their attach matrix from
    // this object). A class whose attach matrix is its own calls it in its destructor.
    void FreeChildren();

    // Corner positions of template triangle i in template space: the working vertices
    // when they exist, else the template's own positions.
    void GetTriangleCorners(int32_t triangle, Vec3 corners[3]) const;

    int32_t m_frameCountdown = 0;
    float m_lastLodFactor = -1.0f;
    CConstraintParticles m_constraintParticles;
    Matrix4 m_local = Matrix4::Identity();
    Matrix4 m_combined = Matrix4::Identity();
    std::map<std::string, Matrix4> m_boneTransforms;
    bool m_linkDirty = true;
    CModelObject* m_parent = nullptr;
    std::vector<CModelObject*> m_children;
    std::string m_parentBone;
    int32_t m_parentBoneNode = -1;
    int32_t m_parentBoneAnimation = -1;
    int32_t m_actorWord = 0;
    bool m_clipByDistance = true;
    float m_clipFactor = 20.0f;
    std::string m_scriptName;
    int32_t m_animation = 0;
    int32_t m_posedAnimation = -1;
    float m_frame = 0.0f;
    int32_t m_posedFrame = -1;
    float m_fadeLevel = 1.0f;
    int32_t m_fadeDirection = 1;
    float m_prevFrame = -1.0f;
    CPMTemplate* m_template = nullptr;
    std::vector<Vec4> m_workVertices;
    uint32_t m_color = 0xFFFFFFFF;
    int32_t m_skin = 0;
    std::vector<uint8_t> m_triangleFlags; // empty until the first SetTriangleFlag
    std::vector<Vec3> m_faceNormals;
    std::vector<Vec3> m_vertexNormals;
    std::vector<std::vector<LodEntry>> m_lodLists;
    std::vector<LodCorners> m_lodCorners;
    int32_t m_lastVertexLimit = 0;
    Vec3 m_worldCentre;
    float m_worldRadius = 0.0f;
    // The world-space triangles of the pose they were taken in, for region queries.
    const CTriangleGrid& TriangleGrid();
    std::unique_ptr<CTriangleGrid> m_grid;
    Matrix4 m_gridWorld;
    const CPMTemplate* m_gridTemplate = nullptr;
    float m_gridFrame = -1.0f;
    int32_t m_gridAnimation = -1;
    float m_lodThreshold = 1.0f;
    int32_t m_shadowId = -1;
    int32_t m_lightId = -1;
    bool m_genNormals = false;
    bool m_caustics = false;
    bool m_renderEvent = true;
    bool m_mirrored = false;
    bool m_reflection = false;
    bool m_glassQueue = true;
    bool m_glassGeometry = true;
    bool m_black = false;
    bool m_clipped = false;
    bool m_collisionMesh = false;
    Vec3 m_lightColor{1.0f, 1.0f, 1.0f};
};
