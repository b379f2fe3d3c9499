#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <ode/common.h>
#include <ode/contact.h>

#include "core/BoundingBox.h"
#include "core/Maths.h"

class qimScene;
class CSceneObject;
class CLoadedLevel;
class CPMTemplate;
class CContactList;

// Physics units are render units times this; positions read back from the bodies are
// divided by it.
inline constexpr float kPhysicsScale = 0.01f;

enum RigidShapeType : int32_t {
    ShapeBox = 1,
    ShapeSphere = 3,
    ShapeSphereSet = 4,
};

// How a part is built from its model's bounding box.
enum PartKind : int32_t {
    PartKindBox = 0,          // box, the body keeps the library's default mass
    PartKindBoxPlain = 1,     // the same
    PartKindBoxMass = 2,      // box with its mass spread over the box
    PartKindSphereCorner = 3, // sphere round the scaled box diagonal
    PartKindSphereHeight = 4, // sphere of half the box height
    PartKindStatic = 5,       // box without a body
};

// One sphere of a sphere-set part, made from one convex primitive of a ".col" file.
struct ColSphere {
    Vec3 localCentre;   // render units, body space
    float radius = 0.0f; // physics units
    Vec3 centre;         // physics units
    Vec3 previousCentre; // physics units
};

// The collision shape of a part.
class CRigidShape {
public:
    float radius = 0.0f;     // physics units; a sphere set's bounding radius
    float radiusCopy = 0.0f; // physics units
    Vec3 localMin, localMax; // render units
    Vec3 worldMin, worldMax; // render units
    Vec3 previousCentre;     // physics units
    float volume = 0.0f;     // of the local box, render units cubed
    std::vector<ColSphere> spheres;
    Matrix3 rotation;        // the body rotation with the scale divided out
    Vec3 centre;             // physics units
    Matrix4 previousTransform;
};

// One buffered contact and whether its two bodies attach in swapped order.
struct ContactRecord {
    dContact contact{};
    bool swap = false;
};

// The contacts of one tested pair in one step: close contacts merge, and the rest become
// contact joints of the given world and group.
class CContactList {
public:
    CContactList(dxWorld* world, dxJointGroup* contactGroup, int32_t maxContacts, float mergeDistance);
    virtual ~CContactList();

    CContactList(const CContactList&) = delete;
    CContactList& operator=(const CContactList&) = delete;

    // Merges the contact into the first record within the merge distance, else appends it
    // with the current swap flag. Positions and depths are in physics units.
    void AddContact(const dContact& contact);
    // One contact joint per record, attached to the two bodies (swapped where the record
    // says so); nothing when both are null.
    void CreateJoints(dxBody* first, dxBody* second);

    void SetSwap(bool swap) { m_swap = swap; }
    bool GetSwap() const { return m_swap; }
    const std::vector<ContactRecord>& Records() const { return m_records; }
    int32_t Count() const { return static_cast<int32_t>(m_records.size()); }
    float GetMergeDistance() const { return m_mergeDistance; }
    int32_t GetMaxContacts() const { return m_maxContacts; }

    // A bouncing contact with null geometry handles; position and depth in physics units,
    // the normal pointing out of the solid.
    static dContact MakeBounceContact(const Vec3& position, const Vec3& normal, float depth, float mu,
                                      float bounce, float bounceVelocity);

private:
    std::vector<ContactRecord> m_records;
    bool m_swap = false;
    dxJointGroup* m_group = nullptr;
    dxWorld* m_world = nullptr;
    int32_t m_maxContacts = 0;
    float m_mergeDistance = 0.0f;
};

// A rigid body part: a body in the level's physics world (none for a static part), a
// collision shape, and the render transform of the scene object that owns it.
class CRigidPart {
public:
    // A static box part with an empty box and no body.
    CRigidPart();
    // A part shaped from the model's bounding box by kind; static for PartKindStatic.
    CRigidPart(CLoadedLevel* level, const CPMTemplate* model, const Matrix4& transform, float mass, int32_t kind);
    CRigidPart(CLoadedLevel* level, const Vec3& boxMin, const Vec3& boxMax, const Matrix4& transform, float mass,
               int32_t kind);
    virtual ~CRigidPart();

    CRigidPart(const CRigidPart&) = delete;
    CRigidPart& operator=(const CRigidPart&) = delete;

    // A dynamic sphere of the radius (render units).
    void InitSphere(CLoadedLevel* level, float radius, const Matrix4& transform, float mass);
    // A dynamic sphere set, one sphere per primitive of the ".col" file. A file that is
    // missing or refused leaves no spheres and no mass; false then.
    bool InitFromColFile(CLoadedLevel* level, const std::string& path, const Matrix4& transform, float mass,
                         const Vec3* bodyOffset = nullptr);

    // Makes the body (none when static) in the level's world and places it.
    void CreateBody(CLoadedLevel* level, const Matrix4& transform, bool makeStatic);
    // Radius in physics units; nothing without a body.
    void SetSphereMass(float radius, float mass);
    // Box in render units; nothing without a body.
    void SetBoxMass(const Vec3& boxMin, const Vec3& boxMax, float mass);
    // Places the part; a body keeps no rotation, only the position and the scale.
    void SetTransform(const Matrix4& transform);
    // Reads the body's pose into the render transform, the shape and the world box.
    void SyncFromBody();

    // A resting convex plane set in render units (normals into the solid, n.X >= d inside);
    // enable may be null. Only spheres and sphere sets collide. Returns 0.
    virtual int32_t CollideWithPlanes(const Vec4* planes, int32_t count, CContactList& contacts,
                                      const uint8_t* enable);
    // Adds the contacts of the two parts; the number found.
    virtual int32_t CollideWithPart(CRigidPart* other, CContactList& contacts);
    virtual float ReservedPartQuery() { return 0.0f; }
    // Told of contacts with another part; plain parts ignore it.
    virtual bool OnContact(qimScene* scene, CRigidPart* other, CContactList& contacts);
    virtual bool GetBounds(BoundingBox& box);
    virtual bool GetLocalBounds(BoundingBox& box);

    const Matrix4& GetRenderMatrix() const { return m_render; }
    CRigidShape& GetShape() { return m_shape; }
    const CRigidShape& GetShape() const { return m_shape; }
    int32_t GetShapeType() const { return m_shapeType; }
    const Vec3& GetScale() const { return m_scale; }
    bool IsStatic() const { return m_static; }

    dxBody* body = nullptr;
    // Contact joints with other parts attach to this part's body.
    bool dynamic = true;
    // The level's geometry attaches its contact joints to this part's body.
    bool levelCollision = true;
    // Contacts whose outward normal has y > 0.5 get the normal (0, 1, 0).
    bool flatGround = false;
    // Bounds and box collisions also cover the owner's solid attached children.
    bool includeAttachments = false;
    // The boxes (owner's model space, render units) of the owner's attached children that
    // are drawn and marked solid; none unless includeAttachments is set.
    std::vector<BoundingBox> SolidAttachmentBoxes() const;
    // Set by any contact whose outward normal has y > 0.5; cleared by the owner.
    bool onGround = false;
    float friction = 300.0f;
    CSceneObject* owner = nullptr;
    // The deepest contact (render units) until a reader clears the depth, and the owner
    // of the last other part that touched this one.
    Vec3 hitPoint;
    float hitDepth = 0.0f;
    CSceneObject* hitPartner = nullptr;
    CSceneObject* secondPartner = nullptr;

private:
    void Reset();
    void BuildFromBox(CLoadedLevel* level, const Vec3& boxMin, const Vec3& boxMax, const Matrix4& transform,
                      float mass, int32_t kind);
    void DestroyBody();
    void NoteDepth(const Vec3& point, float depth);
    int32_t CollideSphereWithBox(CRigidPart* boxPart, const Vec3& boxMin, const Vec3& boxMax,
                                 CContactList& contacts);
    int32_t CollideSphereWithPart(CRigidPart* other, CContactList& contacts);

    bool m_static = false;
    CRigidShape m_shape;
    int32_t m_shapeType = ShapeBox;
    Vec3 m_scale = Vec3(1.0f, 1.0f, 1.0f);
    Vec3 m_offset;
    bool m_hasOffset = false;
    Matrix4 m_render = Matrix4::Identity();
    Matrix4 m_staticTransform = Matrix4::Identity();
};
