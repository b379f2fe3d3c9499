#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/SceneObject.h"

// One member of a flock: its steering state and the model object it moves.
struct CFlockMember {
    float pitch = 0.0f; // radians, -0.8 .. 0.8
    float yaw = 0.0f;
    float yawRate = 0.0f; // radians per update
    Vec3 target;
    float steer = 0.0f; // 0.7 .. 1.0: the share of the target against the group
    float timer = 0.0f; // seconds until a new target
    Vec3 alignment;
    Vec3 attraction;
    int32_t neighbours = 0;
    Vec3 scale;
    Vec3 position;
    Vec3 heading; // forward, as long as the model's z scale
    float speed = 0.1f; // units per second, 50 .. 400 once steering
    uint32_t object = 0; // the model object's handle; the level owns the object
};

// A school or swarm of model objects below height 0. Members pull together, turn with
// the group and wander after private targets, stay in a 5000 square around the camera
// and are pushed out of the level. The flock draws nothing: it sets its members' local
// matrices, in their parents' frame. Scripts add members with the text command
// "Add <function>".
class CFlock : public CSceneObject {
public:
    static constexpr int32_t kMaxMembers = 64;
    // Pairs farther apart than this do not see each other.
    static constexpr float kRange = 700.0f;
    static constexpr float kWrapHalf = 2500.0f;
    static constexpr float kWrapSize = 5000.0f;
    static constexpr float kCollisionRadius = 100.0f;

    CFlock();
    ~CFlock() override;

    bool Update(qimScene* scene) override;
    // Text commands only: "Add <function>" calls the global and makes a member of the
    // model object whose handle it returns.
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    // Makes a member of the model object; false when the flock is full.
    bool AddMember(CModelObject* object);
    int32_t GetMemberCount() const { return static_cast<int32_t>(m_members.size()); }
    CFlockMember& GetMember(int32_t index) { return *m_members[static_cast<size_t>(index)]; }

    // The weight of a pair at that distance: 1 at 0, falling to 0 at the range.
    static float PairWeight(float distance);
    // Moves a coordinate into the square around the camera's coordinate.
    static float Wrap(float value, float centre);

private:
    void Steer(CFlockMember& member, float dt);
    void Move(qimScene* scene, CFlockMember& member, float dt);

    std::vector<std::unique_ptr<CFlockMember>> m_members;
};
