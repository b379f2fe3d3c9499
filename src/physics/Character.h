#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "physics/RigidAssembly.h"

class CCar;
class CRoad;
class CRoadNetwork;
class qimTexture;
struct ActorRecord;

// One animation slot of a character: the template's animation, how it plays and how the
// model is turned and raised while it plays.
struct CharacterAnimSlot {
    int32_t animation = -1;
    int32_t carryAnimation = -1;
    int32_t frameCount = 0;
    int32_t hitFrame = 0;
    int32_t startFrame = 0;
    float yawOffset = 0.0f;      // radians
    float verticalOffset = 0.0f; // render units
    bool loop = true;
};

// The 24 animation slots a character plays, looked up by name in its template with
// fallbacks and per-model adjustments.
class CCharacterAnimSet {
public:
    static constexpr int32_t kSlotCount = 24;

    // Fills the slots from the template; a null template leaves every slot empty.
    void Build(CPMTemplate* pmTemplate);

    CharacterAnimSlot slots[kSlotCount];
    std::string thumbnail;
    bool runFellBack = false; // the run slot plays the walk animation
};

// Animation states of a character.
enum CharacterState : int32_t {
    kCharIdle = 0,
    kCharWalk = 1,
    kCharWalkBack = 2,
    kCharRun = 3,
    kCharRunBack = 4,
    kCharStepLeft = 5,
    kCharStepRight = 6,
    kCharJump = 7,
    kCharJumpHigh = 8,
    kCharLanding = 9,
    kCharInAir = 10,
    kCharTalk = 11,
    kCharAttack = 12,
    kCharAttackClose = 13,
    kCharFallBack = 14,
    kCharFallFront = 15,
    kCharDodge = 16,
    kCharDodgeMirrored = 17,
    kCharPizza = 18,
    kCharCustom = 19,
};

// Moods of a character.
inline constexpr int32_t kMoodNeutral = 0;
inline constexpr int32_t kMoodHate = -20;
inline constexpr int32_t kMoodAfraid = -101;

// The pedestrian, driver, passenger and animal actor: a rigid assembly of one sphere,
// drawn as an animated model whose animation follows a small state machine, moved by
// forces on its body, able to ride in a car, to be damaged and to die.
class CCharacter : public CRigidAssembly {
public:
    static constexpr int32_t kControlBehaviour = 4;

    CCharacter();
    ~CCharacter() override;

    // The factory's maker.
    static CSceneObject* CreateInstance();

    // Scene object.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    // Gives up its seat and leaves the actor lists before the parts go.
    bool OnRemove(qimScene* scene) override;
    CCharacter* AsCharacter() override { return this; }
    Matrix4 GetAttachMatrix() override;
    // The body: one sphere of the body radius and half the body mass.
    bool AddPart(qimScene* scene, CLoadedLevel* level) override;
    bool BuildBody(qimScene* scene, CLoadedLevel* level) { return AddPart(scene, level); }

    virtual void SetAnimState(int32_t state);
    virtual void Think(qimScene* scene);
    virtual void UpdateDisplayMatrix();
    // True when the damage was applied.
    virtual bool Damage(qimScene* scene, float amount, const Vec3& point);
    virtual bool GetIdleWalk() const { return idleWalk; }
    virtual void AcquireShadow(qimScene* scene);
    virtual void UpdateShadow(qimScene* scene);
    virtual void OnAnimationEnd();
    virtual bool EnterCar(qimScene* scene, CCar* car, CRoadNetwork* network, bool passenger);
    virtual void LeaveCar(qimScene* scene);
    virtual bool ReservedCharacterQuery() { return false; }
    virtual void SteerAndMove(qimScene* scene);
    virtual int32_t BeginDialog(qimScene* scene);
    virtual int32_t EndDialog();

    // Target heading towards the point (away from it when toward is false).
    void FaceTowards(const Vec3& point, bool toward);
    CCar* GetVehicle() const { return m_car; }
    // Text commands (the words of one line) and binary records.
    void HandleTextCommand(qimScene* scene, const char* text);
    void HandleRecord(qimScene* scene, ActorRecord& record);

    const CCharacterAnimSet& GetAnimSet() const { return m_anims; }
    int32_t GetAnimState() const { return m_state; }
    int32_t GetSlot() const { return m_slot; }
    float GetAnimSpeed() const { return m_animSpeed; }
    bool IsAnimationFinished() const { return m_finished; }
    const Matrix4& GetDisplayMatrix() const { return m_display; }
    float GetHeading() const { return m_heading; }
    float GetTargetHeading() const { return m_targetHeading; }
    bool IsOnGround() const { return m_onGround; }
    bool IsLeavingCar() const { return m_leaving; }
    qimTexture* GetShadowTexture() const { return m_shadowTexture; }
    // The body's centre in render units (the local position when there is no body).
    Vec3 GetPosition() const;

    // Animation.
    bool mirror = false;
    bool carrying = false;
    // Placement.
    float turnRate = 3.14159265f / 30.0f;
    float bodyRadius = 40.0f;
    float bodyMass = 1.0f;
    float modelScale = 1.0f;
    float seatedScale = 1.0f;
    float movementScale = 1.0f;
    float speedScale = 1.5f;
    bool angleLock = false;
    // Car.
    bool keepCar = false;
    bool autoLeave = true;
    bool passenger = false;
    // Behaviour.
    int32_t controlMode = kControlBehaviour;
    float behaviourSpeed = 0.0f;
    int32_t mood = kMoodNeutral;
    int32_t courage = 0;
    float attackRange = 500.0f;
    float attackRangeCopy = 500.0f;
    float closeAttackRange = 100.0f;
    float lungeFactor = 0.0f;
    float damagePerHit = 0.0f;
    bool canAttack = true;
    bool strike = false;
    bool checkFelony = true;
    bool idleWalk = false;
    bool wandering = false;
    float wanderTimer = 0.0f;
    bool moveToTarget = false;
    bool run = false;
    bool hurry = false;
    Vec3 targetPoint;
    Vec3 moveTarget;
    Vec3 wanderTarget;
    float avoidTimer = 0.0f;
    // Roads.
    CRoadNetwork* roadNetwork = nullptr;
    CRoad* currentRoad = nullptr;
    CRoad* previousRoad = nullptr;
    CRoad* nextRoad = nullptr;
    int32_t lane = 0;
    int32_t nextLane = 0;
    bool direction = false;
    bool side = false;
    float waitTimer = 0.0f;
    float roadTimers[2] = {0.0f, 0.0f};
    float stopTimer = 0.0f;
    float blockTimer = 0.0f;

private:
    void AdvanceFrame(float dt);
    void Spawn(qimScene* scene, const Vec3& point, float heading);
    void Move(qimScene* scene, const Vec3& point, float value);
    void Enable(bool on);
    void ResetRoads();
    void NearestRoadTo(const Vec3& point, bool alsoPrevious);
    float FrameTime(qimScene* scene) const;
    void ThinkOnFoot(qimScene* scene, CSceneObject* player, float felony, float distance);
    void ThinkDriving(qimScene* scene, CSceneObject* player);
    void Wander(qimScene* scene);
    void PickWanderTarget(qimScene* scene);

    CCharacterAnimSet m_anims;
    int32_t m_state = 0;
    int32_t m_slot = 0;
    float m_frame = 0.0f;
    float m_previousFrame = -1.0f;
    float m_animSpeed = 30.0f;
    bool m_finished = false;
    bool m_onGround = true;
    float m_heading = 0.0f;
    float m_targetHeading = 0.0f;
    Matrix4 m_display = Matrix4::Identity();
    qimTexture* m_shadowTexture = nullptr;
    CCar* m_car = nullptr;
    bool m_leaving = false;
    float m_leaveTimer = 0.0f;
    CModelObject* m_door = nullptr;
    float m_doorTimer = 0.0f;
    bool m_jumped = false;
    bool m_fallPushed = false;
    bool m_fallDone = false;
    float m_strikeTimer = 0.0f;
    float m_touchTimer = -1.0f; // a pursuer's touch waiting to back off; -1 none
    float m_stuckTimer = 0.0f;
};
