#pragma once
#include <cstdint>
#include <vector>

#include "core/BoundingBox.h"
#include "core/Maths.h"

class qimScene;
class CSceneObject;
class CContactList;
struct dxBody;
struct dxWorld;
struct dxJointGroup;

// A rigid body part over the physics world; a static part has no body.
class CRigidPart {
public:
    virtual ~CRigidPart();
    // Adds the contacts of the two parts to the list; whether they touch.
    virtual bool CollideWithPart(CRigidPart* other, CContactList& contacts);
    // Told of contacts with another part; plain parts ignore it.
    virtual bool OnContact(qimScene* scene, CRigidPart* other, CContactList& contacts);
    virtual void GetBounds(BoundingBox& box);

    dxBody* body = nullptr;
    bool dynamic = false;
    // The deepest contact since the depth was last read.
    Vec3 hitPoint;
    float hitDepth = 0.0f;
    CSceneObject* hitPartner = nullptr;
};

// The contact buffer of one tested pair.
class CContactList {
public:
    CContactList(dxWorld* world, dxJointGroup* contactGroup, int32_t maxContacts, float mergeDistance);
    ~CContactList();

    // One contact joint per buffered contact, attached to the two bodies.
    void CreateJoints(dxBody* first, dxBody* second);
};
