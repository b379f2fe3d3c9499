#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <ode/common.h>

#include "physics/Vehicle.h"

class CDecal;
struct KRV_DECAL_T;


// Wheel order: back left, back right, front left, front right.
enum CarWheel : int32_t { kWheelBL = 0, kWheelBR = 1, kWheelFL = 2, kWheelFR = 3, kWheelCount = 4 };

// Control modes of a car.
enum CarControl : int32_t { kControlPlayer = 0, kControlHeld = 1, kControlDriven = 2 };

// Actor records between cars, characters and traffic (OnCommand code 1). Requests that
// answer write into the same record.
struct ActorRecord {
    uint32_t type = 0;
    Vec3 position;
    float value = 0.0f;
};

enum CarRecordType : uint32_t {
    kRecordTarget = 1,
    kRecordThrottle = 2,
    kRecordVelocity = 3,
    kRecordMaxSpeed = 4,
    kRecordSteeringLock = 5,
    kRecordHold = 6,
    kRecordSpawn = 7,
    kRecordWheelLinkFR = 9,
    kRecordWheelLinkBL = 12,
    kRecordUserFlags = 13,
    kRecordAddUserFlags = 14,
    kRecordDistance = 18,
};

// Per-model numbers of a car; CarSettings may replace them at the build.
struct CarTuning {
    float spareFactor = 1.0f;
    float steeringLock = 0.7f;
    float motorForce = 20.0f;
    float maxSpeed = 45.0f;
    float defaultMaxSpeed = 45.0f;
    float wheelDrop = 20.0f;
    float suspensionTravel = 30.0f;
    float bodyMass = 0.5f;
    float suspensionStiffness = 1.0f;
    float cameraDistance = 0.0f;
    float firstPersonOffset = 0.0f;
    float wheelFriction = 700.0f;
    float wheelInset = 0.0f;
    float wheelMass = 1.0f;
};

// The per-model table: the tuning and engine sound of a template name (any other name
// gets the defaults). The camera distance and first-person offset need the radius.
void CarModelTuning(const std::string& templateName, float radius, CarTuning& tuning, std::string& engineSound);

// The drivable car: a vehicle whose body is a sphere set from the model's ".col" file,
// with four wheels on hinge-2 joints and its doors, hood, boot and light covers.
class CCar : public CVehicle {
public:
    CCar();
    ~CCar() override;

    // The factory's maker.
    static CSceneObject* CreateInstance();

    // Scene object.
    bool SetUpdatable(bool updatable) override;
    // The headlight cone and car shadow decals (named from a process-wide counter).
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool SetRenderable(bool renderable) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    bool OnRemove(qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    CCar* AsCar() override { return this; }
    // "Driver_outpt" and "Passenger_outpt" (not raw) give the exit points in world space.
    bool FindHelper(const char* name, Vec3& position, bool raw) override;
    // The build: body, movable parts, wheels and joints. False when a wheel link is
    // missing; such a car is never driven.
    bool AddPart(qimScene* scene, CLoadedLevel* level) override;
    bool Build(qimScene* scene, CLoadedLevel* level) { return AddPart(scene, level); }
    bool IsBuilt() const { return m_built; }

    // Driving.
    void Drive(qimScene* scene, int32_t mode);
    // The share of the steering a driven car uses at a body speed.
    static float SteeringGain(float speed, float maxSpeed);
    void SetSteeringAngle(float angle);
    void SteerBy(float delta);
    void ApplySteering();
    float DistanceToTarget();
    void ResetApproach(bool passed);
    bool IsTargetPassed() const { return targetPassed; }
    void Respawn();
    CVehicle* BurstWheel(int32_t wheel);
    CVehicle* FindPartByKind(int32_t kind) const;
    void ResetDoors();

    // Seats.
    CSceneObject* GetDriver() const { return m_driver; }
    CSceneObject* GetPreviousDriver() const { return m_previousDriver; }
    CSceneObject* GetPassenger() const { return m_passenger; }
    void SetPassenger(CSceneObject* passenger) { m_passenger = passenger; }
    // The old driver, who becomes the previous driver when it changes.
    CSceneObject* SetDriver(CSceneObject* driver);
    bool GetDriverExit(Vec3& out);
    bool GetPassengerExit(Vec3& out);

    // Sounds and the alarm remote.
    void StartEngine(qimScene* scene);
    void StopEngine(qimScene* scene);
    void SetSiren(qimScene* scene, bool on);
    void SetSkidding(qimScene* scene, bool on);
    void Horn(qimScene* scene);
    void SetRemote(bool arm, bool silent);
    void NewSecurityCode();
    const char* GetArmingCode() const { return m_armingCode; }
    const char* GetDisarmingCode() const { return m_disarmingCode; }
    // The engine or siren pitch and gain, and the hearing range; part of Drive.
    void UpdateEngineSound(qimScene* scene);
    // The skid channel's volume for one frame.
    void UpdateSkidSound(qimScene* scene);
    // The pending arm or disarm for one frame.
    void UpdateRemote(qimScene* scene);

    // Commands and the camera.
    void HandleTextCommand(qimScene* scene, const char* text);
    void HandleRecord(qimScene* scene, ActorRecord& record);
    void HandleConsole(qimScene* scene, const std::vector<std::string>& words);
    void Spawn(qimScene* scene, const Vec3& position, float heading);
    void ExplodeParts(qimScene* scene);
    void BreakGlass(qimScene* scene, const Vec3& point);
    void StartCameraTransition(float duration, const float* yaw0, const float* yaw1, const float* pitch0,
                               const float* pitch1);
    void UpdateCamera(qimScene* scene);
    // The template's file title: "concept" for "models\concept".
    std::string GetTitle() const;

    const std::string& GetEngineSound() const { return m_engineSound; }
    const CarTuning& GetTuning() const { return m_tuning; }
    CarTuning& Tuning() { return m_tuning; }
    int32_t GetCarIndex() const { return m_carIndex; }
    dxJoint* GetJoint(int32_t wheel) const { return wheel >= 0 && wheel < kWheelCount ? m_joints[wheel] : nullptr; }
    CVehicle* GetWheel(int32_t wheel) const { return wheel >= 0 && wheel < kWheelCount ? m_wheels[wheel] : nullptr; }
    CRigidPart* GetWheelPart(int32_t wheel) const;
    CRigidPart* GetBodyPart() const { return m_parts.empty() ? nullptr : m_parts.front(); }
    const Vec3& GetWheelLink(int32_t wheel) const { return m_wheelLinks[wheel & 3]; }
    const std::vector<CVehicle*>& GetPartList() const { return m_partList; }
    bool HasSiren() const { return m_hasSiren; }
    // The driving speed as the car last measured it (physics units per second).
    float GetSpeed() const { return speed; }
    float GetWheelSpeed() const { return wheelSpeed; }
    Vec3 GetVelocity() const;

    // The process-wide count of cars made; it names their sound channels.
    static int32_t& CarCounter();
    // The process-wide count of decals named.
    static int32_t& DecalCounter();
    CDecal* GetConeDecal() const { return m_coneDecal; }
    CDecal* GetShadowDecal() const { return m_shadowDecal; }

    // Drive and control state (read and written by drivers, commands and traffic).
    int32_t controlMode = kControlDriven;
    float steeringAngle = 0.0f;
    float throttle = 0.0f;
    float wheelSpeed = 0.0f;
    float motorForceTarget = 0.0f;
    float motorForce = 0.0f;
    float lastCameraDistanceSq = 0.0f;
    float cameraYaw = 0.0f;
    float cameraPitch = 0.0f;
    float driverlessTime = 0.0f;
    Vec3 previousVelocity;
    float distanceToTarget = 0.0f;
    Vec3 previousPoint;
    bool cameraFollow = false;
    bool lightsOn = false;
    bool drivingEnabled = false;
    bool engineRunning = false;
    bool handbrake = false;
    bool sirenOn = false;
    bool targetPassed = false;
    float sirenTimer = 0.0f;
    float sirenPitch = 1.0f;
    float sirenTargetPitch = 0.0f;
    bool firstPerson = false;
    bool lockToSurface = false;
    float lostGripTimer = 0.0f;
    float cameraIdleTime = 0.0f;
    bool slide = true;
    bool skidding = false;
    float skidVolume = 0.0f;
    bool alarmArmed = false;
    int32_t remotePending = 0;
    float remoteTimer = 0.0f;
    float lookAhead = 0.0f;
    float outOfControl = 0.0f;
    Vec3 cameraPosition;
    bool cameraTransition = false;
    float transitionTimer = 0.0f;
    float transitionDuration = 0.0f;
    float yawFrom = 0.0f, yawTo = 0.0f;
    float pitchFrom = 0.0f, pitchTo = 0.0f;
    Vec3 targetPoint;
    Vec3 approach;
    Vec3 driverExit;
    Vec3 passengerExit;

private:
    void ControlDriven(qimScene* scene);
    void ControlPlayer(qimScene* scene, const Vec3& direction);
    void UpdateDebris(qimScene* scene);
    void PlaceWheels();
    void HandPartsState(qimScene* scene, const Vec3& acceleration, bool brake);
    bool KeyHeld(qimScene* scene, char id) const;
    void RunCarSettings(qimScene* scene, const std::string& templateName);
    void MakeDecal(gfx::Device* device, qimScene* scene, const std::string& name, const char* texture,
                   const char* stage, CDecal*& decal, KRV_DECAL_T*& record);
    void DrawDecal(gfx::Device* device, qimScene* scene, CDecal* decal, KRV_DECAL_T* record, float width,
                   float depth, const Vec3& centre, float forwardWeight, float range);
    void DeleteDecals();
    void DestroyJoints();

    std::string m_engineSound = "Sounds\\car\\med.wav";
    CarTuning m_tuning;
    CSceneObject* m_driver = nullptr;
    CSceneObject* m_previousDriver = nullptr;
    CSceneObject* m_passenger = nullptr;
    int32_t m_carIndex = 0;
    dxJoint* m_joints[kWheelCount] = {};
    CVehicle* m_wheels[kWheelCount] = {};
    Vec3 m_wheelLinks[kWheelCount];
    float m_wheelRadii[kWheelCount] = {};
    bool m_hasSiren = false;
    bool m_built = false;
    char m_armingCode[6] = {};
    char m_disarmingCode[6] = {};
    std::vector<CVehicle*> m_partList;
    bool m_skidThisFrame = false;
    KRV_DECAL_T* m_coneRecord = nullptr;
    CDecal* m_coneDecal = nullptr;
    KRV_DECAL_T* m_shadowRecord = nullptr;
    CDecal* m_shadowDecal = nullptr;
};
