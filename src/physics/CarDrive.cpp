// The car's frame: wake-up, grip, drawn wheels, control, drive and debris.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>

#include "env/Weather.h"
#include "level/SphereContact.h"
#include "physics/Car.h"
#include "physics/CarSound.h"
#include "render/PMTemplate.h"
#include "render/ShadowManager.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The rows are the object's axes in world space: 0 is the side, 1 is up, and forward is minus row
// 2. Any scale stays in the length, so callers normalise where they need a direction.
Vec3 RowAxis(const Matrix4& m, int row) { return Vec3(m.m[row][0], m.m[row][1], m.m[row][2]); }

// The quaternion's rotation, normalised so that a grown spin never scales the part.
Matrix4 SpinMatrix(Quaternion q)
{
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length also ends up here, along with zero and
    // overflowed ones.
    if (!(n > 1e-12f) || !std::isfinite(n))
        return Matrix4::Identity();
    q = Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
    return Matrix4(q);
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

} // namespace

bool CCar::KeyHeld(qimScene* scene, char id) const
{
    // Without a scene or tracker the key counts as not held. The cast to an unsigned byte stops a
    // negative char from spreading its sign into the query flags.
    CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    return keys && keys->GetStatus(CComboTracker::kQueryHeld | static_cast<uint8_t>(id));
}

// ---------------------------------------------------------------------------------
// Steering.

float CCar::SteeringGain(float speed, float maxSpeed)
{
    if (speed < 20.0f)
        return 1.0f;
    // A car without a top speed steers as at full speed.
    if (!(maxSpeed > 0.0f))
        return 0.0f;
    // The gain falls with the share of top speed, and more steeply above 40. With a top speed of
    // 200, a speed of 30 gives 0.55, while 50 gives a negative value that is raised to 0.
    const float g = speed > 40.0f ? 1.0f - 5.0f * speed / maxSpeed : 1.0f - 3.0f * speed / maxSpeed;
    return std::max(g, 0.0f);
}

void CCar::SetSteeringAngle(float angle)
{
    // Allows the full lock, unlike SteerBy, whose limit shrinks with speed.
    const float lock = m_tuning.steeringLock;
    steeringAngle = Clamp(angle, -lock, lock);
    ApplySteering();
}

void CCar::SteerBy(float delta)
{
    steeringAngle += delta;
    const float r = m_tuning.maxSpeed > 0.0f ? Clamp(speed / m_tuning.maxSpeed, 0.0f, 1.0f) : 1.0f;
    // At rest the keys reach 90 percent of the lock, at top speed only 18 percent. A car without a
    // top speed gets the narrow limit.
    const float limit = (1.0f - 0.8f * r) * m_tuning.steeringLock * 0.9f;
    steeringAngle = Clamp(steeringAngle, -limit, limit);
    if (std::fabs(steeringAngle) < 0.01f)
        steeringAngle = 0.01f;
    ApplySteering();
}

void CCar::ApplySteering()
{
    // Before the joints exist only the stored angle changes.
    if (!m_built)
        return;
    for (int32_t w : {kWheelFL, kWheelFR}) {
        dxJoint* joint = m_joints[w];
        const dReal a = dJointGetHinge2Angle1(joint);
        dJointSetHinge2Param(joint, dParamHiStop, m_tuning.steeringLock);
        dJointSetHinge2Param(joint, dParamLoStop, -m_tuning.steeringLock);
        // The joint is steered by speed, not by setting its angle: the further it is from the
        // wanted angle, the faster it turns, so an error of 0.1 asks for a speed of 1. The angle
        // is therefore reached over several physics steps, and this must be called again to follow
        // it.
        dJointSetHinge2Param(joint, dParamVel, (steeringAngle - a) * 10.0);
    }
}

float CCar::DistanceToTarget()
{
    // Measured from the middle of the front axle, with height ignored, so a target on a slope
    // above or below counts by its ground distance.
    const Vec3 c = (m_wheelLinks[kWheelFL] + m_wheelLinks[kWheelFR]) * 0.5f * GetWorldMatrix();
    const float dx = targetPoint.x - c.x;
    const float dz = targetPoint.z - c.z;
    distanceToTarget = std::sqrt(dx * dx + dz * dz);
    return distanceToTarget;
}

void CCar::ResetApproach(bool passed)
{
    targetPassed = passed;
    Vec3 p = (m_wheelLinks[kWheelFL] + m_wheelLinks[kWheelFR]) * 0.5f;
    // Forward is minus Z, so this point lies 150 units ahead of the front axle. ControlDriven uses
    // it as the start of the stretch on which the target may be passed.
    p.z -= 150.0f;
    previousPoint = p * GetWorldMatrix();
}

CVehicle* CCar::BurstWheel(int32_t wheel)
{
    // Only the collision shape shrinks, which lets the car sag on that corner; Respawn restores
    // the radius from m_wheelRadii.
    if (CRigidPart* part = GetWheelPart(wheel))
        part->GetShape().radius = 0.1f;
    return GetWheel(wheel);
}

void CCar::Respawn()
{
    for (int32_t w = 0; w < kWheelCount; ++w) {
        if (CRigidPart* part = GetWheelPart(w))
            part->GetShape().radius = m_wheelRadii[w];
    }
    for (CVehicle* part : m_partList) {
        part->FreeTriangleFlags();
        part->SetGlassQueue(true);
        part->SetGlassGeometry(true);
        part->SetBlack(false);
        part->SetFadeDirection(0);
        // Brings back parts that came off. The home matrix is relative to the home parent, so the
        // two belong together; a part without a home parent keeps its place.
        if (part->homeParent) {
            part->SetLocalMatrix(part->homeLocal);
            part->SetParent(part->homeParent);
        }
        part->state.latchEnabled = true;
    }
    SetFadeDirection(1);
    // Health above zero takes Update out of its wreck branch again.
    SetHealth(100.0f);
}

// ---------------------------------------------------------------------------------
// The frame.

bool CCar::Update(qimScene* scene)
{
    if (!m_built || !scene)
        return CVehicle::Update(scene);
    const float dt = scene->GetFrameTime();
    CRigidPart* body = GetBodyPart();

    // 1. Wake-up near the camera.
    const Vec3 toCamera = GetWorldMatrix().GetTranslation() - scene->GetCameraPosition();
    // The limit is 15000 units squared. A sleeping or missing body is woken only when the car is
    // both visible and that near.
    if (IsRenderable() && (!body->body || !dBodyIsEnabled(body->body)) && Dot(toCamera, toCamera) < 225000000.0f)
        EnableBodies();

    // 2. Motion; a car at rest has no direction.
    const Vec3 v = GetVelocity();
    speed = v.Length();
    const Vec3 u = speed > 0.0f ? v * (1.0f / speed) : Vec3();

    // 3. Driver memory.
    if (m_driver) {
        // The previous driver is remembered until the car has stood without one for more than 30,
        // counted in frame time.
        driverlessTime = 0.0f;
    } else {
        driverlessTime += dt;
        if (driverlessTime > 30.0f)
            m_previousDriver = nullptr;
    }

    // 4. Alarm remote.
    if (remotePending != 0 && GetHealth() > 0.0f)
        UpdateRemote(scene);

    // 5. Grip.
    if (controlMode != kControlPlayer) {
        // A hit while slide is set takes all grip away until the timer runs out; further hits
        // start the 0.5 again.
        if (body->hitPartner && slide)
            lostGripTimer = 0.5f;
        lostGripTimer -= dt;
        for (int32_t w = 0; w < kWheelCount; ++w)
            GetWheelPart(w)->friction =
                lostGripTimer > 0.0f ? 0.0f : m_tuning.wheelFriction * (handbrake ? 0.4f : 1.0f);
    } else {
        // A starting value for all four wheels. Later in the frame ControlPlayer lowers it for the
        // back wheels that touch the ground, while the front ones keep it.
        for (int32_t w = 0; w < kWheelCount; ++w)
            GetWheelPart(w)->friction = 4.0f * m_tuning.wheelFriction;
    }

    // 6.
    const bool result = CVehicle::Update(scene);
    // Cleared only after the grip step has read it, so that one recorded hit does not restart the
    // slide timer frame after frame.
    body->hitPartner = nullptr;

    // 7. Wrecked: the parts fly.
    if (GetHealth() <= 0.0f) {
        // Health is tested after the base update, so damage dealt there wrecks the car in the same
        // frame. A wreck gets no control, drive or wheel placement.
        SetSkidding(scene, false);
        if (cameraFollow)
            UpdateCamera(scene);
        UpdateDebris(scene);
        return result;
    }

    // 8.
    scene->GetActorRegistry()->Add(this, true);
    if (engineRunning)
        MoveSound(scene, kCarChannel, GetWorldMatrix().GetTranslation(), m_carIndex);

    // 9-10.
    PlaceWheels();
    // ControlPlayer raises this flag for any skidding back wheel. SetSkidding must come after it,
    // because ControlPlayer compares with the skidding state of the frame before.
    m_skidThisFrame = false;
    if (controlMode != kControlPlayer)
        ControlDriven(scene);
    else
        ControlPlayer(scene, u);

    // 11.
    SetSkidding(scene, controlMode == kControlPlayer && m_skidThisFrame);
    UpdateSkidSound(scene);

    // 12-13.
    const Vec3 acceleration = v - previousVelocity;
    // The difference is a change per frame, not divided by time. v was read before the base
    // update, so both values come from the same point of their frames.
    previousVelocity = v;
    bool brake = handbrake;
    if (!brake) {
        // Braking means that the wheels turn more than 2 faster than the throttle asks, in either
        // direction: 10 against 0 brakes, and so does -10 against 0. For the player the down key
        // must be held too, so coasting does not light the brake lights.
        brake = (wheelSpeed > 0.0f && wheelSpeed - 2.0f > throttle) || (wheelSpeed < 0.0f && throttle > wheelSpeed + 2.0f);
        if (controlMode == kControlPlayer)
            brake = brake && KeyHeld(scene, 'D');
    }
    HandPartsState(scene, acceleration, brake);

    // 15.
    if (cameraFollow)
        UpdateCamera(scene);
    // Cleared last, since the skid test, the anti-roll push and the motor all read these flags
    // earlier in the frame.
    for (int32_t w = 0; w < kWheelCount; ++w)
        GetWheelPart(w)->onGround = false;
    return result;
}

void CCar::UpdateDebris(qimScene* scene)
{
    const float dt = scene->GetFrameTime();
    CLoadedLevel* level = scene->GetCurrentLevel();
    for (CVehicle* part : m_partList) {
        part->state.lightsOn = false;
        part->state.brakeLightTimer = 0.0f;
        // The car can be in its own part list; its lights go out like the others, but it does not
        // fly.
        if (part == this)
            continue;
        part->debrisTime += dt;
        if (part->debrisTime > 2.0f)
            part->SetFadeDirection(-1);
        const Vec3 old = part->GetWorldMatrix().GetTranslation();
        // The velocity is a step per frame, and gravity takes 10 from it each frame after the
        // move. Only debrisTime runs on frame time.
        Vec3 p = old + part->debrisVelocity;
        part->debrisVelocity.y -= 10.0f;
        if (level) {
            std::vector<LevelContact> hits;
            const float radius = part->GetTemplate() ? part->GetTemplate()->GetRadius() * 0.5f : 0.0f;
            level->QuerySphere(p, old, radius, hits);
            if (!hits.empty()) {
                // A bounce keeps an eighth of the speed and turns the vertical part round: (8,
                // -80, 0) becomes (1, 10, 0). The part is then pushed out along each contact's
                // normal by its depth.
                part->debrisVelocity = part->debrisVelocity * 0.125f;
                part->debrisVelocity.y = -part->debrisVelocity.y;
                for (const LevelContact& hit : hits)
                    p = p + hit.normal * hit.depth;
            }
        }
        Quaternion& q = part->debrisSpin;
        // The spin is fed by plain addition, so the quaternion loses unit length and keeps
        // growing; SpinMatrix has to normalise it before use.
        q = Quaternion(q.x + part->debrisVelocity.x, q.y + part->debrisVelocity.y, q.z + part->debrisVelocity.z,
                       q.w + part->debrisVelocity.x);
        Matrix4 pose = SpinMatrix(q);
        pose.SetTranslation(p);
        part->SetLocalMatrix(pose);
    }
}

void CCar::PlaceWheels()
{
    const Matrix4 world = GetWorldMatrix();
    const Vec3 down = -RowAxis(world, 1).Normalized();
    const Vec3 side = RowAxis(world, 0).Normalized();
    // With the translation removed, the inverse turns world directions into the car's frame.
    Matrix4 rotation = world;
    rotation.SetTranslation(Vec3());
    const Matrix4 inverse = rotation.GetRigidInverse();
    for (int32_t w = 0; w < kWheelCount; ++w) {
        CVehicle* wheel = m_wheels[w];
        if (!wheel->IsRenderable())
            continue;
        const CRigidPart* part = GetWheelPart(w);
        Matrix4 pose = part->GetRenderMatrix();
        const Vec3 anchor = m_wheelLinks[w] * world;
        // Only the drop along the car's down axis is kept, within the suspension travel, so
        // sideways slack in the joint is not drawn. With a travel of 30, a drop of 42 is shown as
        // 30.
        const float c = Clamp(Dot(pose.GetTranslation() - anchor, down), 0.0f, m_tuning.suspensionTravel);
        Vec3 centre = anchor + down * c;
        if (w == kWheelBL || w == kWheelBR) {
            const Vec3 z = (RowAxis(pose, 2).Normalized() * Matrix3(inverse));
            const float h = Clamp(z.z, -1.0f, 1.0f);
            // A back wheel's roll is recovered from its Z axis in the car's frame and put on the
            // car's own pose, which hides any other tilt. The arc cosine covers half a turn, so
            // the sign of y picks the half: z = (0, -1, 0) gives 270 degrees. The clamp stops
            // rounding from producing a NaN.
            const float spin = z.y >= 0.0f ? std::acos(h) : 2.0f * kPi - std::acos(h);
            pose = Matrix4::RotationX(-spin) * world;
        }
        if (w == kWheelBR || w == kWheelFR)
            centre = centre + side * m_tuning.wheelInset;
        else
            centre = centre - side * m_tuning.wheelInset;
        pose.SetTranslation(centre);
        // This half turn is about the wheel's own Y axis, so the centre set just before does not
        // move.
        if (w == kWheelBR || w == kWheelFR)
            pose = Matrix4::RotationY(kPi) * pose;
        wheel->SetLocalMatrix(pose);
    }
}

void CCar::HandPartsState(qimScene* scene, const Vec3& acceleration, bool brake)
{
    // Four steps per unit of time, lit on the odd ones: 1.3 gives step 5 and light, 1.6 gives step
    // 6 and dark.
    const bool blink = (static_cast<int32_t>(scene->GetTime() * 4.0f) & 1) != 0;
    for (CVehicle* wheel : m_wheels) {
        if (wheel->IsRenderable())
            wheel->SetFadeLevel(GetFadeLevel());
    }
    qimShadowManager* shadows = scene->GetShadowManager();
    for (CVehicle* part : m_partList) {
        part->SetFadeLevel(GetFadeLevel());
        part->speed = speed;
        part->state.lightsOn = remotePending != 0 ? blink : lightsOn;
        part->state.sirenOn = sirenOn;
        part->state.engineRunning = engineRunning;
        part->SetLightId(GetLightId());
        // Restarted on every braking frame and not cleared on the others, so the lights can
        // outlast the braking.
        if (brake)
            part->state.brakeLightTimer = 0.5f;
        part->state.carAcceleration = acceleration;
        part->SetShadowId(GetShadowId());
        // A negative id means that the car holds no shadow slot.
        if (GetShadowId() >= 0 && shadows)
            shadows->AttachCaster(GetShadowId(), 0, part);
    }
}

void CCar::ControlDriven(qimScene* scene)
{
    CRigidPart* body = GetBodyPart();
    if (CLevelController* controller = scene->GetLevelController()) {
        if (CSceneObject* player = controller->GetControlledObject()) {
            if (CModelObject* model = player->AsModelObject()) {
                const Vec3 d = model->GetWorldMatrix().GetTranslation() - GetWorldMatrix().GetTranslation();
                // True within 400 units of the controlled model. If there is no such model, the
                // flag keeps its last value.
                body->includeAttachments = Dot(d, d) < 160000.0f;
            }
        }
    }
    handbrake = false;
    const Vec3 v = GetVelocity();
    bool steered = false;
    if (controlMode == kControlDriven) {
        const float g = SteeringGain(speed, m_tuning.maxSpeed);
        const Matrix4 world = GetWorldMatrix();
        Vec3 front = (m_wheelLinks[kWheelFL] + m_wheelLinks[kWheelFR]) * 0.5f;
        // Since forward is minus Z, a negative lookAhead moves the steering point ahead of the
        // axle.
        front.z += lookAhead;
        const Vec3 e = front * world;
        Vec3 d = targetPoint - e;
        d.y = 0.0f;
        distanceToTarget = d.Length();
        const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
        // Guards both divisions below. A car that hardly moves, or stands on its target, gets its
        // wheels straightened instead.
        if (distanceToTarget > 0.0f && horizontal > 0.1f) {
            d = d * (1.0f / distanceToTarget);
            const Vec3 n = Vec3(v.x, 0.0f, v.z) * (1.0f / horizontal);
            // Along the last approach direction, the target is passed once it lies between the
            // previous point and the current one: 10, 12, 15 counts as passed. This must run
            // before approach is overwritten.
            const float pe = Dot(e, approach), pt = Dot(targetPoint, approach), po = Dot(previousPoint, approach);
            if ((po <= pt && pt <= pe) || (po >= pt && pt >= pe))
                targetPassed = true;
            approach = d;
            Vec3 f = -RowAxis(world, 2);
            f.y = 0.0f;
            f = f.Normalized();
            const float c = Dot(f, d);
            float angle = 0.0f;
            // Nearly aligned means straight ahead, which also keeps a cosine rounded above 1 away
            // from the arc cosine.
            if (c < 0.99999f) {
                const float k = Cross(d, n).y;
                // The size comes from where the car faces, the side from where it moves. A target
                // beside or behind has no useful small angle, so half the lock is used, scaled by
                // the gain.
                const float size = c > 0.0f ? std::acos(c) * g : g * m_tuning.steeringLock * 0.5f;
                angle = k >= 0.0f ? -size : size;
            }
            SetSteeringAngle(angle);
            steered = true;
        }
    }
    if (!steered)
        SetSteeringAngle(0.0f);
    Drive(scene, controlMode);
}

void CCar::ControlPlayer(qimScene* scene, const Vec3& u)
{
    const float dt = scene->GetFrameTime();
    GetBodyPart()->includeAttachments = true;
    // Damage costs at most half the power: health 100 gives 1 and health 50 gives 0.75. At a top
    // speed of 200 the latter allows 150 forward and 75 in reverse.
    const float power = 0.005f * GetHealth() + 0.5f;
    const bool up = KeyHeld(scene, 'U');
    const bool down = KeyHeld(scene, 'D') && !cameraTransition;
    bool throttled = false;
    if (engineRunning && !cameraTransition && drivingEnabled) {
        if (up) {
            throttle = power * m_tuning.maxSpeed;
            throttled = true;
        } else if (down) {
            throttle = -power * m_tuning.maxSpeed * 0.5f;
            throttled = true;
        }
    }
    if (!up && throttle > 0.0f)
        throttle = 0.0f;
    if (!down && throttle < 0.0f)
        throttle = 0.0f;

    // Back-wheel skids.
    const bool wasSkidding = skidding;
    const CWeather* weather = scene->GetWeather();
    const bool wet = weather && weather->GetMaxRainDrops() >= 51;
    CScriptHost* host = scene->GetScriptHost();
    for (int32_t w : {kWheelBL, kWheelBR}) {
        CVehicle* wheel = m_wheels[w];
        CRigidPart* part = GetWheelPart(w);
        // Wheels skipped here keep the fourfold friction set in Update.
        if (wheel->GetParent() || !wheel->IsRenderable() || !part->onGround)
            continue;
        const Matrix4 wheelWorld = wheel->GetWorldMatrix();
        Vec3 c = wheelWorld.GetTranslation();
        // The shape's radius is in units a hundred times larger than the world's, so 0.35 becomes
        // 35. This moves the hook's point from the hub to the ground.
        c.y -= 100.0f * part->GetShape().radius;
        const Vec3 x = RowAxis(wheelWorld, 0).Normalized();
        float h = host->GetLuaNumber("skid");
        if (wet)
            h *= 0.8f;
        // Steering lowers the threshold, down to zero at full lock, so a car in a tight turn
        // breaks away sooner.
        if (m_tuning.steeringLock > 0.0f)
            h *= 1.0f - std::fabs(steeringAngle) / m_tuning.steeringLock;
        // The dot product is the share of motion along the axle: 0 when rolling straight, 1 when
        // sliding sideways. Above speed 10, too large a share or the handbrake causes a skid; with
        // h at 0.5, skid1 at 1 and speed 25 the limit is 0.3. The second case is wheelspin when
        // pulling away from near rest. The handbrake value is still that of the frame before, as
        // its key is read further down.
        const bool skids =
            (speed > 10.0f && (std::fabs(Dot(x, u)) > h - host->GetLuaNumber("skid1") * speed * 0.008f || handbrake)) ||
            (throttled && std::fabs(speed) < 4.0f && std::fabs(speed) < std::fabs(throttle) && m_tuning.maxSpeed >= 50.0f);
        const float handbrakeFactor = handbrake ? 0.1f : 1.0f;
        if (skids) {
            part->friction = m_tuning.wheelFriction * handbrakeFactor * 0.05f;
            m_skidThisFrame = true;
            // wasSkidding belongs to the whole car, so both back wheels compare with the same
            // earlier state.
            if (!wasSkidding)
                CallScriptHook(scene, "wheel_SkidOn", {HookArg::Object(this), w, c.x, c.y, c.z});
            CallScriptHook(scene, "wheel_Skid", {HookArg::Object(this), w, c.x, c.y, c.z});
        } else {
            part->friction = m_tuning.wheelFriction * handbrakeFactor * (wet ? 0.2f : 0.7f);
            if (wasSkidding)
                CallScriptHook(scene, "wheel_SkidOff", {HookArg::Object(this), w, c.x, c.y, c.z});
        }
    }

    // Handbrake.
    if (KeyHeld(scene, 'O')) {
        handbrake = true;
        // Without gas the wheels are stopped at once, and full motor force holds them there.
        if (!throttled) {
            throttle = wheelSpeed = 0.0f;
            motorForce = motorForceTarget = m_tuning.motorForce;
        }
    } else {
        handbrake = false;
    }
    // The driven mode is passed so that Drive reaches its motor code; controlMode still selects
    // the player's formulas inside it.
    Drive(scene, kControlDriven);

    // Steering keys.
    const bool steerInput = drivingEnabled && !cameraTransition;
    bool right = steerInput && KeyHeld(scene, 'R');
    bool left = steerInput && KeyHeld(scene, 'L');
    outOfControl = Clamp(outOfControl - dt * 0.5f, 0.0f, 1.0f);
    float step = dt * 3.0f * host->GetLuaNumber("steer");
    if (outOfControl > 0.0f) {
        step *= outOfControl * 6.0f;
        // The factor is six pi, so the forced side changes each time outOfControl falls by a
        // sixth: 0.75 pulls right, 0.9 left. The pull weakens as the value fades.
        if (std::sin(18.849556f * outOfControl) > 0.0f)
            right = true;
        else
            left = true;
    }
    // With no input the wheels return to the centre, and the max and min stop them from
    // overshooting it.
    if (!left && !right) {
        if (steeringAngle > 0.0f)
            steeringAngle = std::max(0.0f, steeringAngle - step);
        else
            steeringAngle = std::min(0.0f, steeringAngle + step);
        SetSteeringAngle(steeringAngle);
    }
    if (right)
        SteerBy(step);
    if (left)
        SteerBy(-step);
}

void CCar::Drive(qimScene* scene, int32_t mode)
{
    if (!m_built)
        return;
    UpdateEngineSound(scene);

    // Anti-roll: a car on one wheel of a pair is pushed down on the others.
    if (controlMode == kControlPlayer || lockToSurface) {
        const bool bl = GetWheelPart(kWheelBL)->onGround, br = GetWheelPart(kWheelBR)->onGround;
        const bool fl = GetWheelPart(kWheelFL)->onGround, fr = GetWheelPart(kWheelFR)->onGround;
        if (bl != br || fl != fr) {
            for (int32_t w = 0; w < kWheelCount; ++w) {
                CRigidPart* part = GetWheelPart(w);
                if (!part->onGround && part->body)
                    dBodyAddForce(part->body, 0, -200, 0);
            }
        }
    }

    const Matrix4 attach = GetAttachMatrix();
    // The up axis must keep a height of at least 0.5, a tilt of 60 degrees. Beyond that, or when
    // held, zero motor force leaves the wheels to roll freely.
    const float upY = RowAxis(attach, 1).Normalized().y;
    if (mode == kControlHeld || upY < 0.5f) {
        for (dxJoint* joint : m_joints)
            dJointSetHinge2Param(joint, dParamFMax2, 0);
        return;
    }
    if (mode != kControlDriven)
        return;
    const float b = throttle;
    // These are references to members, so the wheel speed and force carry over from frame to
    // frame.
    float& w = wheelSpeed;
    float& F = motorForceTarget;
    float& f = motorForce;
    const float M = m_tuning.motorForce;
    const float dt = scene ? scene->GetFrameTime() : 0.0f;
    const bool player = controlMode == kControlPlayer;
    if (std::fabs(b) > 0.0001f) {
        if (!player) {
            const float ratio = m_tuning.steeringLock > 0.0f ? std::fabs(steeringAngle) / m_tuning.steeringLock : 0.0f;
            if (ratio > 0.75f && w > m_tuning.maxSpeed / 2.0f)
                throttle = b * (1.0f - 0.25f * ratio);
            // Slowing closes a sixteenth of the gap per frame, speeding up a 128th: from 100
            // towards 36 the step is -4, from 0 towards 128 it is 1. The least step of 0.5 and the
            // snap below let the speed arrive instead of creeping or swinging round the target.
            float step = b < w ? (b - w) / 16.0f : (b - w) / 128.0f;
            if (step > -0.5f && step < 0.5f)
                step = step < 0.0f ? -0.5f : 0.5f;
            w += step;
            if (std::fabs(w - b) < 1.0f)
                w = b;
            F = b < w ? 10.0f * M : M;
            f = F;
            // Both front wheels down give h = 4 and a factor of 1; both in the air give 2 and
            // 0.875. For forward speeds m blends this in, reaching full effect at 20.
            const float h = (GetWheelPart(kWheelFL)->onGround ? 3.0f : 2.0f) + (GetWheelPart(kWheelFR)->onGround ? 1.0f : 0.0f);
            const float m = std::min(1.0f, 0.05f * w);
            w = w * (1.0f - m + (h / 16.0f + 0.75f) * m);
        } else {
            w += (b - w) / 64.0f;
            F = M;
            f += (M - f) / 2.0f;
        }
    } else if (!player) {
        // The force eases towards the target left by the last frame; the doubled target set below
        // counts from the next one.
        f += (F - f) / 8.0f;
        float step = b < w ? (b - w) / 32.0f : (b - w) / 128.0f;
        if (std::fabs(step) < 0.5f)
            step = b < w ? -0.5f : 0.5f;
        w += step;
        if (std::fabs(w - b) < 1.0f)
            w = b;
        F = 2.0f * M;
    } else {
        // The player's coasting runs on frame time, losing 10 per unit and stopping exactly at
        // zero.
        const float fall = 10.0f * dt;
        w = w > 0.0f ? std::max(0.0f, w - fall) : std::min(0.0f, w + fall);
        F = M;
        f += (M - f) * (handbrake ? 0.5f : 0.25f);
    }
    w = Clamp(w, -m_tuning.maxSpeed, m_tuning.maxSpeed);
    for (int32_t j = 0; j < kWheelCount; ++j) {
        // Under the handbrake the front wheels are driven at 0.3 of the wheel speed with the full
        // motor force, while the back ones keep the normal speed and the eased force.
        if (handbrake && (j == kWheelFL || j == kWheelFR)) {
            dJointSetHinge2Param(m_joints[j], dParamVel2, 0.3 * w);
            dJointSetHinge2Param(m_joints[j], dParamFMax2, M);
        } else {
            dJointSetHinge2Param(m_joints[j], dParamVel2, w);
            dJointSetHinge2Param(m_joints[j], dParamFMax2, f);
        }
    }
}
