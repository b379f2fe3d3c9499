/*
 * Runs a figure that walks, fights, talks and rides in cars. Build maps the template's animations
 * to numbered slots, SetAnimState picks the slot for a state, and Update advances the frame, lets
 * behaviour think, pushes a physics sphere and ends finished animations. The sphere holds the
 * position, while m_display holds the turned and scaled matrix used for drawing and for attached
 * children. A rider has its bodies disabled and hangs on the car until LeaveCar sets it down.
 * Records and text commands come in through OnCommand and change the same state.
 */
#include "physics/Character.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>

#include "core/Log.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "core/AsciiCase.h"
#include "physics/Car.h"
#include "physics/RoadNetwork.h"
#include "render/PMTemplate.h"
#include "render/ShadowManager.h"
#include "render/VertexTypes.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;

// Brings an angle into the range from 0 up to but not including two pi; -pi/2 becomes 3 pi/2. A
// tiny negative angle can round to exactly two pi after the addition, and the last test turns that
// into 0.
float WrapAngle(float angle)
{
    angle = std::fmod(angle, kTwoPi);
    if (angle < 0.0f)
        angle += kTwoPi;
    return angle >= kTwoPi ? 0.0f : angle;
}

bool TemplateIs(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (EqualNoCase(name, candidate))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------
// Animation set.

void CCharacterAnimSet::Build(CPMTemplate* pmTemplate)
{
    // Starting from blank slots lets Build run again without leftovers, and leaves an empty set
    // when there is no template.
    for (CharacterAnimSlot& slot : slots)
        slot = CharacterAnimSlot();
    thumbnail.clear();
    runFellBack = false;
    if (!pmTemplate)
        return;
    auto find = [pmTemplate](const char* name) { return pmTemplate->LoadAnimation(name); };
    auto findOr = [&](const char* name, int32_t fallback) {
        const int32_t id = find(name);
        return id >= 0 ? id : fallback;
    };

    const int32_t idle = find("idle1");
    const int32_t walk = find("walk");
    slots[0].animation = idle;
    slots[0].carryAnimation = find("idlecarry");
    slots[1].animation = find("idle2");
    slots[2].animation = find("idle3");
    slots[3].animation = find("idle4");
    slots[4].animation = find("idle5");
    slots[5].animation = walk;
    slots[5].carryAnimation = find("walkcarry");
    slots[6].animation = find("walkback");
    slots[7].animation = find("run");
    // Without a run animation the walk stands in, and runFellBack makes SetAnimState play it at 60
    // frames a second instead of 30.
    if (slots[7].animation < 0) {
        slots[7].animation = walk;
        runFellBack = true;
    }
    slots[8].animation = find("runback");
    // Both side steps use the one animation; SetAnimState sets mirror for the left one.
    slots[9].animation = slots[10].animation = find("stepright");
    slots[11].animation = find("jump");
    slots[14].animation = find("talk");
    const bool talkFellBack = slots[14].animation < 0;
    if (talkFellBack)
        slots[14].animation = idle;
    // The fallback is an ordinary argument, so "shot" is looked up even when "attack" exists.
    slots[16].animation = findOr("attack", find("shot"));
    slots[17].animation = findOr("attackclose", find("hit"));
    slots[18].animation = find("fallback");
    slots[19].animation = find("fallfront");
    slots[20].animation = slots[21].animation = find("jumpside");
    slots[22].animation = find("pizzawaiter");
    slots[23].animation = find("pizzawaiter1");

    for (CharacterAnimSlot& slot : slots) {
        // A slot without an animation gets no frames, which AdvanceFrame copes with by holding the
        // start frame. The hit frame defaults to the middle, 15 of 30.
        slot.frameCount = slot.animation >= 0 ? pmTemplate->GetAnimationFrameCount(slot.animation) : 0;
        slot.hitFrame = slot.frameCount / 2;
    }
    // Falls do not loop, so the body stays down on the last frame. Their hit frame is that last
    // frame, and SteerAndMove starts damping the slide there.
    for (int i : {18, 19}) {
        slots[i].hitFrame = slots[i].frameCount - 1;
        slots[i].loop = false;
    }
    if (runFellBack)
        slots[7].yawOffset = slots[5].yawOffset;
    if (talkFellBack) {
        slots[14].yawOffset = slots[0].yawOffset;
        slots[14].verticalOffset = slots[0].verticalOffset;
    }

    const std::string& name = pmTemplate->GetName();
    if (TemplateIs(name, {"models\\boy", "models\\rush"})) {
        slots[18].hitFrame = slots[19].hitFrame = 21;
        // Slots 11, 12 and 13 take the same animation with different frame limits, so a single
        // jump sequence serves the jump, the time in the air and the landing.
        slots[11] = {slots[11].animation, -1, 22, 11, 3, kPi / 2.0f, 0.0f, false};
        slots[12] = {slots[11].animation, -1, 32, 16, 23, kPi / 2.0f, 0.0f, false};
        slots[13] = {slots[11].animation, -1, 23, 11, 22, kPi / 2.0f, 0.0f, false};
        for (int i : {0, 9, 10})
            slots[i].yawOffset = kPi;
        slots[6].verticalOffset = 0.0f;
        slots[8].verticalOffset = -35.0f;
    } else if (TemplateIs(name, {"models\\bom1", "models\\bom2", "models\\bom3"})) {
        for (int i : {0, 5, 14})
            slots[i].yawOffset = kPi / 2.0f;
    } else if (TemplateIs(name, {"models\\skatesaler"})) {
        slots[5].yawOffset = kPi / 2.0f;
    } else if (TemplateIs(name, {"models\\teen", "models\\toolsaler"})) {
        slots[5].yawOffset = kPi / 2.0f;
        slots[16].yawOffset = kPi;
    } else if (TemplateIs(name, {"models\\owner"})) {
        thumbnail = "Thumbnail\\owner";
    } else if (TemplateIs(name, {"models\\blackguy_with_bat"})) {
        thumbnail = "Thumbnail\\blackguy_with_bat";
        slots[16].hitFrame = 25;
    } else if (TemplateIs(name, {"models\\chinamafiose"})) {
        thumbnail = "Thumbnail\\chinamafiose";
    } else if (TemplateIs(name, {"models\\dog"})) {
        slots[16].hitFrame = 5;
    }
}

// ---------------------------------------------------------------------------------
// Construction and initialisation.

CCharacter::CCharacter()
{
    SetClassId(kClassCharacter);
}

CCharacter::~CCharacter()
{
    // While this is still a character: its children are placed by its own attach matrix,
    // not the base one the model's destructor would see.
    FreeChildren();
}

CSceneObject* CCharacter::CreateInstance()
{
    return new (std::nothrow) CCharacter;
}

float CCharacter::FrameTime(qimScene* scene) const
{
    return scene ? scene->GetFrameTime() : 0.0f;
}

Vec3 CCharacter::GetPosition() const
{
    // As long as a body exists it decides, even under a parent; the division turns physics units
    // back into world units. FaceTowards reads the local matrix for a parented character instead.
    if (!m_parts.empty() && m_parts.front()->body) {
        const dReal* p = dBodyGetPosition(m_parts.front()->body);
        return Vec3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])) *
               (1.0f / kPhysicsScale);
    }
    return GetLocalMatrix().GetTranslation();
}

bool CCharacter::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    const bool created = CRigidAssembly::CreateDeviceObjects(device, scene);
    AcquireShadow(scene);
    return created;
}

bool CCharacter::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    CPMTemplate* pmTemplate = GetTemplate();
    const std::string name = pmTemplate ? pmTemplate->GetName() : std::string();
    // The slots have to be built before UpdateDisplayMatrix below reads slot 0.
    m_anims.Build(pmTemplate);
    SetProperty("sex", "male");
    if (TemplateIs(name, {"models\\cop", "models\\bom1", "models\\bom2", "models\\bom3", "models\\owner"})) {
        modelScale = 1.15f;
        if (TemplateIs(name, {"models\\bom1", "models\\bom2", "models\\bom3"}))
            movementScale = 0.5f;
    } else if (TemplateIs(name, {"models\\worker"})) {
        modelScale = 1.07f;
    } else if (TemplateIs(name, {"models\\chboy", "models\\oldsaler", "models\\rush"})) {
        modelScale = 1.2f;
    } else if (TemplateIs(name, {"models\\skatesaler"})) {
        modelScale = 1.12f;
    } else if (TemplateIs(name, {"models\\medic"})) {
        modelScale = 0.55f;
    } else if (TemplateIs(name, {"models\\clown"})) {
        modelScale = 0.6f;
    } else if (TemplateIs(name, {"models\\chgirl", "models\\girl1", "models\\girl2"})) {
        SetProperty("sex", "female");
        modelScale = 1.2f;
    } else if (name == "cat" || name == "dog") {
        SetProperty("sex", "animal");
    }
    // Written directly, because SetAnimState ignores a request for the state it is already in.
    m_slot = 0;
    m_state = 0;
    m_frame = static_cast<float>(m_anims.slots[0].startFrame);
    UpdateDisplayMatrix();
    CRigidAssembly::InitialUpdate(scene, level);
    CallScriptHook(scene, "character_InitialUpdate", {HookArg::Object(this), HookArg(name)});
    // Read after the script hook, so a modelScale changed there carries over to the seat.
    seatedScale = TemplateIs(name, {"models\\worker"}) ? 0.9f : modelScale;
    if (pmTemplate)
        pmTemplate->UseStaticBuffers(false);
    // The textured square is a substitute for decaled shadows: the texture is fetched only when
    // the scene allows none, and Render draws the square only when the texture is set.
    if (scene && ParseInt(scene->GetProperty("MaxDecaledShadows"), 0) <= 0) {
        if (scene->LoadTexture(".\\Textures\\", "Shadow\\character"))
            m_shadowTexture = scene->FindTexture("Shadow\\character");
    }
    return true;
}

bool CCharacter::AddPart(qimScene* /*scene*/, CLoadedLevel* level)
{
    // Without level geometry no sphere is made and m_parts stays empty, which is why the other
    // methods test for that before touching a body.
    if (!level || !level->GetGeometry())
        return false;
    auto* part = new CRigidPart();
    part->InitSphere(level, bodyRadius, GetWorldMatrix(), bodyMass * 0.5f);
    part->owner = this;
    m_parts.push_back(part);
    return true;
}

bool CCharacter::OnRemove(qimScene* scene)
{
    // A deleted car has unlinked its riders: only a car that is still the parent is told.
    if (m_car && GetParent() == m_car) {
        if (m_car->GetDriver() == this)
            m_car->SetDriver(nullptr);
        if (m_car->GetPassenger() == this)
            m_car->SetPassenger(nullptr);
    }
    m_car = nullptr;
    if (scene)
        scene->GetActorRegistry()->Remove(this);
    // By now the car and the actor registry have dropped their pointers to this character, so
    // neither keeps one past the removal.
    return CRigidAssembly::OnRemove(scene);
}

// Children of a standing character follow m_display, which has the heading and scale, and not the
// matrix of the physics sphere. Children of a rider follow the car.
Matrix4 CCharacter::GetAttachMatrix()
{
    if (GetParent())
        return m_car ? m_car->GetWorldMatrix() : GetParent()->GetWorldMatrix();
    return m_display;
}

// ---------------------------------------------------------------------------------
// Animation.

void CCharacter::SetAnimState(int32_t state)
{
    if (state < 0 || state > kCharCustom || state == m_state)
        return;
    // A walker with somewhere to go keeps walking when its cycle ends, because the idle that
    // OnAnimationEnd asks for is refused here. To force idle, clear both flags first, as Spawn
    // does.
    if (state == kCharIdle && (wandering || moveToTarget))
        return;
    // Under a parent there is no walking, so the request becomes idle. That can equal the current
    // state, hence the second comparison below.
    if (GetParent() && (state == kCharWalk || state == kCharRun))
        state = kCharIdle;
    if (carrying && state != kCharIdle && state != kCharWalk)
        return;
    if (state == m_state)
        return;
    // Indexed by state, so the order must match the state constants, with kCharCustom last. Both
    // jumps share slot 11, and slot 15 is the one the anim command fills.
    static constexpr int32_t kSlots[] = {0, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 15};
    m_state = state;
    mirror = false;
    m_animSpeed = 30.0f;
    m_slot = kSlots[state];
    switch (state) {
    case kCharRun:
        if (m_anims.runFellBack)
            m_animSpeed = 60.0f;
        break;
    case kCharStepLeft:
    case kCharDodgeMirrored:
        mirror = true;
        break;
    case kCharTalk:
        wandering = false;
        break;
    // If slot 22 has no animation, 23 is used; if both have one, chance decides; if only 22 has
    // one, it stays.
    case kCharPizza:
        if (m_anims.slots[22].animation < 0)
            m_slot = 23;
        else if (m_anims.slots[23].animation >= 0)
            m_slot = Rand15() % 2 == 0 ? 22 : 23;
        break;
    default:
        break;
    }
    if (state == kCharDodge || state == kCharDodgeMirrored)
        m_animSpeed = 15.0f;
    m_frame = static_cast<float>(m_anims.slots[m_slot].startFrame);
    // Set before the first frame, so no frame of the new animation counts as already passed. The
    // two flags below let the one-time pushes in SteerAndMove happen again.
    m_previousFrame = -1.0f;
    m_finished = false;
    m_jumped = false;
    m_fallPushed = false;
}

// frameCount is the end of the range, not a length from startFrame. Time beyond the end is
// dropped: with 30 looping frames at 30 a second, frame 28 plus 0.1 s gives 31, which becomes the
// start frame with m_finished set. A negative speed plays backwards and ends below the start.
void CCharacter::AdvanceFrame(float dt)
{
    const CharacterAnimSlot& slot = m_anims.slots[m_slot];
    const float start = static_cast<float>(slot.startFrame);
    // A slot without frames holds at its start.
    const float last = std::max(start, static_cast<float>(slot.frameCount - 1));
    m_finished = false;
    m_previousFrame = m_frame;
    m_frame += dt * m_animSpeed;
    if (m_animSpeed >= 0.0f) {
        if (m_frame >= static_cast<float>(slot.frameCount)) {
            m_frame = slot.loop ? start : last;
            m_finished = true;
        }
    } else if (m_frame < start) {
        m_frame = slot.loop ? last : start;
        m_finished = true;
    }
}

// Movement states fall back to idle after one cycle, so walking lasts only while SetAnimState
// refuses the idle or something asks for the walk again. Jumps pass on to the air state, which
// ends on ground contact and not by its frames.
void CCharacter::OnAnimationEnd()
{
    switch (m_state) {
    case kCharWalk:
    case kCharWalkBack:
    case kCharRun:
    case kCharRunBack:
    case kCharStepLeft:
    case kCharStepRight:
    case kCharLanding:
    case kCharDodge:
    case kCharDodgeMirrored:
        SetAnimState(kCharIdle);
        break;
    case kCharJump:
    case kCharJumpHigh:
        SetAnimState(kCharInAir);
        break;
    case kCharFallBack:
    case kCharFallFront:
        // Only the living get up again.
        if (m_health > 0.0f)
            SetAnimState(kCharIdle);
        break;
    default:
        break;
    }
}

void CCharacter::UpdateDisplayMatrix()
{
    if (m_car)
        return;
    const CharacterAnimSlot& slot = m_anims.slots[m_slot];
    Vec3 position = GetWorldMatrix().GetTranslation();
    // The sphere's centre is one radius above the ground, while the model stands on its feet.
    if (!GetParent())
        position.y -= bodyRadius;
    Matrix4 display = Matrix4::Translation(position);
    // A locked angle leaves the plain translation: no heading, scale, mirroring or vertical
    // offset.
    if (!angleLock) {
        position.y += slot.verticalOffset;
        display = Matrix4::Scaling(mirror ? -modelScale : modelScale, modelScale, modelScale) *
                  Matrix4::RotationY(slot.yawOffset + m_heading) * Matrix4::Translation(position);
    }
    if (GetParent())
        SetLocalMatrix(display);
    else
        m_display = display;
    // The carry variant is used only where the slot has one; otherwise the normal animation plays
    // on while carrying.
    const int32_t animation = carrying && slot.carryAnimation >= 0 ? slot.carryAnimation : slot.animation;
    SetAnimation(animation, m_frame);
}

// Only sets the target; SteerAndMove does the turning. Heading 0 looks along +z, so a point
// straight along +x gives pi/2, and with toward false 3 pi/2.
void CCharacter::FaceTowards(const Vec3& point, bool toward)
{
    Vec3 target = point;
    // Under a parent the heading is relative to it, so the point is moved into the parent's space.
    // If the matrix cannot be inverted, the world point is used as it is.
    if (CModelObject* parent = GetParent()) {
        Matrix4 inverse = parent->GetWorldMatrix();
        if (inverse.Invert())
            target = point * inverse;
    }
    const Vec3 from = GetParent() ? GetLocalMatrix().GetTranslation() : GetPosition();
    const float dx = target.x - from.x;
    const float dz = target.z - from.z;
    float heading = std::atan2(dx, dz);
    if (!toward)
        heading += kPi;
    m_targetHeading = WrapAngle(heading);
}

// ---------------------------------------------------------------------------------
// Update.

bool CCharacter::Update(qimScene* scene)
{
    const float dt = FrameTime(scene);
    if (m_car && GetParent() != m_car) {
        // The car was deleted under its rider: it stands where it sat.
        m_car = nullptr;
        m_leaving = false;
        EnableBodies();
        SetAnimState(kCharIdle);
    }
    // Closes the door a second after the character has got out, for a leave that was asked to keep
    // the car.
    if (keepCar && m_door && !m_car) {
        m_doorTimer += dt;
        if (m_doorTimer > 1.0f) {
            if (CVehicle* door = dynamic_cast<CVehicle*>(m_door))
                door->state.Close();
            m_door = nullptr;
            m_doorTimer = 0.0f;
            keepCar = false;
        }
    }
    if (m_car) {
        LeaveCar(scene);
        // LeaveCar may just have cleared m_car, so it is tested again before thinking as a rider.
        if (m_car && controlMode == kControlBehaviour && !m_leaving)
            Think(scene);
        return CModelObject::Update(scene);
    }
    // The health test keeps the dead from being put back after Damage has removed them.
    if (m_health > 0.0f && !GetParent() && scene)
        scene->GetActorRegistry()->Add(this, true);
    if (m_health <= 0.0f) {
        // The dead lie still, but a fall plays out to its last frame first.
        DisableBodies();
        if ((m_state == kCharFallBack || m_state == kCharFallFront) && !m_fallDone) {
            AdvanceFrame(dt);
            m_fallDone = m_finished;
            UpdateDisplayMatrix();
        }
        return CModelObject::Update(scene);
    }
    // Runs first so that Think and SteerAndMove see the new frame. If they change the state,
    // SetAnimState clears m_finished, and the new animation is not ended by the old one's finish.
    AdvanceFrame(dt);
    if (controlMode == kControlBehaviour)
        Think(scene);
    SteerAndMove(scene);
    if (!GetParent()) {
        // The shadow is cast from m_display, so the matrix has to be rebuilt before UpdateShadow.
        UpdateDisplayMatrix();
        UpdateShadow(scene);
        if (m_finished)
            OnAnimationEnd();
        return CRigidAssembly::Update(scene);
    }
    if (m_finished)
        OnAnimationEnd();
    // Taken after OnAnimationEnd, which may have switched m_slot.
    const CharacterAnimSlot& slot = m_anims.slots[m_slot];
    SetAnimation(slot.animation, m_frame);
    const float s = modelScale;
    // Under a parent the heading and scale go into the local matrix, and only its translation is
    // kept from before.
    SetLocalMatrix(Matrix4::Scaling(mirror ? -s : s, s, s) * Matrix4::RotationY(slot.yawOffset + m_heading) *
                   Matrix4::Translation(GetLocalMatrix().GetTranslation()));
    return CModelObject::Update(scene);
}

void CCharacter::SteerAndMove(qimScene* scene)
{
    CRigidPart* part = m_parts.empty() ? nullptr : m_parts.front();
    if (part) {
        // Ground contact is read and cleared, so it counts for one call and has to be reported
        // again before the next.
        m_onGround = part->onGround;
        part->onGround = false;
    }
    // Both headings are below two pi, so one correction is enough to turn the shorter way: from
    // 6.0 to 0.2 the difference of -5.8 becomes about 0.48.
    float delta = m_targetHeading - m_heading;
    if (delta > kPi)
        delta -= kTwoPi;
    else if (delta < -kPi)
        delta += kTwoPi;
    // turnRate is an angle per call and is not scaled by time. At pi or more the turn is
    // immediate.
    if (turnRate >= kPi || std::fabs(delta) <= turnRate)
        m_heading = m_targetHeading;
    else
        m_heading += delta > 0.0f ? turnRate : -turnRate;
    m_heading = WrapAngle(m_heading);
    if (m_car || !part || !part->body)
        return;

    const float time = scene ? scene->GetTime() : 0.0f;
    // The walking direction sways by up to 0.1 radian either way, about once a second. m_heading
    // itself is untouched, so the model does not turn with it.
    const float w = m_heading + 0.1f * std::sin(6.0f * time);
    const Vec3 f(std::sin(w), 0.0f, std::cos(w));
    // A quarter turn from f: for heading 0, f points along +z and g along +x.
    const Vec3 g(std::sin(w + kPi / 2.0f), 0.0f, std::cos(w + kPi / 2.0f));
    Vec3 force;
    bool damp = true;
    const int frame = static_cast<int>(m_frame);
    const CharacterAnimSlot& slot = m_anims.slots[m_slot];
    part->flatGround = m_state == kCharIdle;
    switch (m_state) {
    case kCharWalk: force = f * 25.0f; break;
    case kCharWalkBack: force = f * -40.0f; break;
    case kCharRun: force = f * 60.0f; break;
    case kCharRunBack: force = f * -60.0f; break;
    case kCharStepLeft: force = g * -30.0f; break;
    case kCharStepRight: force = g * 30.0f; break;
    case kCharJump:
    case kCharJumpHigh:
        // Several calls can fall on frame 5, and m_jumped limits the upward push to one of them.
        if (frame == 5 && !m_jumped) {
            force = Vec3(0.0f, 100.0f, 0.0f);
            m_jumped = true;
        }
        // A high jump keeps its horizontal speed, since damping would soon stop it.
        damp = m_state != kCharJumpHigh;
        break;
    case kCharInAir:
        if (m_onGround)
            SetAnimState(kCharLanding);
        damp = false;
        break;
    case kCharAttack:
    case kCharAttackClose: force = f * (60.0f * lungeFactor); break;
    case kCharFallBack:
    case kCharFallFront:
        // One push per fall, along or against the heading. Damping waits until the hit frame, so
        // the body slides first.
        if (m_frame > 0.0f && !m_fallPushed) {
            force = f * (m_state == kCharFallBack ? -120.0f : 120.0f);
            m_fallPushed = true;
        }
        damp = m_frame >= static_cast<float>(slot.hitFrame);
        break;
    case kCharDodge:
    case kCharDodgeMirrored:
        // The dodge pushes on every call up to frame 9; at 15 frames a second from frame 0 that is
        // 0.6 s.
        if (m_frame <= 9.0f)
            force = g * (m_state == kCharDodge ? -100.0f : 100.0f);
        break;
    default:
        break;
    }
    // Relies on the states from kCharWalk to kCharJumpHigh being consecutive. Falls and dodges are
    // outside the test and push in the air as well.
    const bool needsGround = (m_state >= kCharWalk && m_state <= kCharJumpHigh) || m_state == kCharAttack ||
                             m_state == kCharAttackClose;
    if (needsGround && !m_onGround)
        force = Vec3();
    force *= movementScale;
    // ODE uses up the added force in its next step, so a walking character has to be pushed on
    // every update.
    if (force.x != 0.0f || force.y != 0.0f || force.z != 0.0f)
        dBodyAddForce(part->body, force.x, force.y, force.z);
    if (damp) {
        const dReal* v = dBodyGetLinearVel(part->body);
        // Horizontal speed is halved at a frame of 0.02 s and gone at 0.04 s or more; the lower
        // limit of 0 keeps a long frame from reversing it. Vertical speed is left to gravity and
        // jumps.
        const dReal k = std::max(0.0f, 1.0f - 25.0f * FrameTime(scene));
        dBodySetLinearVel(part->body, v[0] * k, v[1], v[2] * k);
    }
}

bool CCharacter::Damage(qimScene* scene, float amount, const Vec3& point)
{
    // No harm is done during a fall or after death, and the false return tells the caller so.
    if (m_state == kCharFallBack || m_state == kCharFallFront || m_health <= 0.0f)
        return false;
    const bool falls = m_anims.slots[18].animation >= 0 && m_anims.slots[19].animation >= 0;
    if (falls) {
        const Vec3 p = GetPosition();
        Vec3 d(p.x - point.x, 0.0f, p.z - point.z);
        Vec3NormalizeGetLength(d);
        const Vec3 facing(std::sin(m_heading), 0.0f, std::cos(m_heading));
        // A positive product means the point is behind the character, which then turns away from
        // it and falls forwards; otherwise it faces the point and falls backwards. Either way the
        // push in SteerAndMove leads away from the point.
        if (Dot(d, facing) > 0.0f) {
            FaceTowards(point, false);
            SetAnimState(kCharFallFront);
        } else {
            FaceTowards(point, true);
            SetAnimState(kCharFallBack);
        }
        // Turned at once, because the push follows m_heading and must not wait for a gradual turn.
        m_heading = m_targetHeading;
    }
    m_health -= amount;
    if (m_health > 0.0f) {
        CallScriptEvent(scene, "Damage", amount);
        return true;
    }
    CallScriptEvent(scene, "Die", amount);
    m_onGround = false;
    if (scene)
        scene->GetActorRegistry()->Remove(this);
    if (falls) {
        // Makes the hit frame the last one, where the dead body rests: a hit frame of 21 gives 22
        // frames and a final frame of 21. The cut stays until Build runs again.
        for (int i : {18, 19})
            m_anims.slots[i].frameCount = m_anims.slots[i].hitFrame + 1;
        m_health = 0.0f;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Drawing and shadows.

int32_t CCharacter::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_parts.empty()) {
        m_parts.front()->hitPartner = nullptr;
        m_parts.front()->secondPartner = nullptr;
    }
    if (m_car || GetParent())
        return CModelObject::Render(device, scene);
    // The model is drawn with m_display standing in for the local matrix. The real one must be put
    // back, as it carries the position from physics, and each swap marks the link dirty so that
    // the world matrix is worked out anew.
    const Matrix4 local = m_local;
    m_local = m_display;
    MarkLinkDirty();
    const int32_t drawn = CModelObject::Render(device, scene);
    m_local = local;
    MarkLinkDirty();
    if (!m_shadowTexture || !m_onGround || !scene)
        return drawn;
    // A square under the feet, 100 units wide and 5 above the ground.
    const Vec3 p = GetWorldMatrix().GetTranslation() - Vec3(0.0f, bodyRadius - 5.0f, 0.0f);
    const Vec3 corners[4] = {p + Vec3(-50.0f, 0.0f, -50.0f), p + Vec3(-50.0f, 0.0f, 50.0f),
                             p + Vec3(50.0f, 0.0f, 50.0f), p + Vec3(50.0f, 0.0f, -50.0f)};
    const float uv[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    // Both triangles share the diagonal from corner 0 to corner 2.
    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    scene->ReserveRenderItems(2);
    for (const auto& triangle : kTriangles) {
        VertexPNT2* v = scene->AddTexturedRenderItem(m_shadowTexture, 2, 0xFFFFFFFF);
        if (!v)
            break;
        for (int k = 0; k < 3; ++k) {
            v[k].position = corners[triangle[k]];
            v[k].normal = Vec3(0.0f, 1.0f, 0.0f);
            v[k].u = v[k].u2 = uv[triangle[k]][0];
            v[k].v = v[k].v2 = uv[triangle[k]][1];
        }
        scene->InsertQueuedTriangle();
    }
    return drawn + 2;
}

void CCharacter::AcquireShadow(qimScene* scene)
{
    if (scene && scene->GetShadowManager())
        SetShadowId(scene->GetShadowManager()->AllocShadow());
}

void CCharacter::UpdateShadow(qimScene* scene)
{
    if (!scene || !scene->GetShadowManager() || !IsRenderable() || GetShadowId() < 0)
        return;
    const Matrix4 local = m_local;
    // Same swap as in Render, so the shadow is cast by the displayed pose.
    m_local = m_display;
    MarkLinkDirty();
    scene->GetShadowManager()->AttachCaster(GetShadowId(), kShadowDecaled, this);
    m_local = local;
    MarkLinkDirty();
}

// ---------------------------------------------------------------------------------
// Cars.

bool CCharacter::EnterCar(qimScene* /*scene*/, CCar* car, CRoadNetwork* network, bool asPassenger)
{
    // A seat holds one character, and a taken one is refused before anything has changed.
    if (!car || (asPassenger ? car->GetPassenger() : car->GetDriver()))
        return false;
    Vec3 seat;
    if (!car->FindHelper(asPassenger ? "Passenger" : "Driver", seat, true))
        seat = Vec3();
    // Becomes a position relative to the car with the SetParent that follows; a missing helper
    // puts the rider at the default vector.
    SetPositionRotation(seat, Vec3(seatedScale, seatedScale, seatedScale), Quaternion());
    SetParent(car);
    if (CPMTemplate* pmTemplate = GetTemplate()) {
        int32_t seated = pmTemplate->LoadAnimation("passenger");
        if (seated < 0)
            seated = pmTemplate->LoadAnimation("driver");
        SetAnimation(seated, 0.0f);
    }
    EnableClipDistance(true);
    GetConstraintParticles().Enable(false);
    // Getting in restores full health.
    m_health = 100.0f;
    m_car = car;
    passenger = asPassenger;
    SetRenderable(true);
    SetUpdatable(true);
    if (network) {
        roadNetwork = network;
        // A road that is already known is kept; only a character without one takes the road
        // nearest to the car.
        if (!currentRoad)
            NearestRoadTo(car->GetWorldMatrix().GetTranslation(), true);
    }
    if (asPassenger)
        car->SetPassenger(this);
    else
        car->SetDriver(this);
    // From here on the car carries the character, so physics must not move it as well.
    DisableBodies();
    return true;
}

void CCharacter::LeaveCar(qimScene* scene)
{
    if (!m_car) {
        m_leaving = false;
        return;
    }
    if (!m_leaving)
        return;
    // Only a driver can bring the car to a halt. The seat is not left until the speed is below 1,
    // so a passenger waits for whoever drives.
    if (!passenger) {
        m_car->throttle = 0.0f;
        m_car->controlMode = kControlDriven;
    }
    if (m_car->GetSpeed() >= 1.0f)
        return;
    CVehicle* door = m_car->FindPartByKind(passenger ? kPartRightDoor : kPartLeftDoor);
    if (door) {
        door->state.Open(scene, door);
        // Remembered so that Update can close it later.
        if (keepCar)
            m_door = door;
    }
    // Counts only while the car is slow enough, and gives the door one second before the character
    // steps out.
    m_leaveTimer += FrameTime(scene);
    if (m_leaveTimer <= 1.0f)
        return;
    CCar* car = m_car;
    if (passenger)
        car->SetPassenger(nullptr);
    else
        car->SetDriver(nullptr);
    // Parent and car are cleared before Spawn: UpdateDisplayMatrix does nothing while m_car is
    // set, and SetAnimState turns a walk into idle under a parent.
    SetParent(nullptr);
    m_car = nullptr;
    m_leaving = false;
    m_leaveTimer = 0.0f;
    Vec3 exit = car->GetWorldMatrix().GetTranslation();
    car->FindHelper(passenger ? "Passenger_outpt" : "Driver_outpt", exit, false);
    EnableBodies();
    Spawn(scene, exit + Vec3(0.0f, 50.0f, 0.0f), m_heading);
    if (passenger) {
        FaceTowards(car->GetWorldMatrix().GetTranslation(), false);
        // Comes after Spawn, which sets idle. The passenger runs off facing away from the car,
        // while the driver walks.
        SetAnimState(kCharRun);
    } else {
        SetAnimState(kCharWalk);
    }
    if (roadNetwork)
        NearestRoadTo(exit, false);
}

// Returns -1 when there is no player to talk to, 0 when no script hook answers, and otherwise the
// first number the hook returns. The hook's name is the update function's with _BeginDialog added.
int32_t CCharacter::BeginDialog(qimScene* scene)
{
    CLevelController* controller = scene ? scene->GetLevelController() : nullptr;
    CSceneObject* player = controller ? controller->GetControlledObject() : nullptr;
    if (!player)
        return -1;
    if (CModelObject* model = player->AsModelObject())
        FaceTowards(model->GetWorldMatrix().GetTranslation(), true);
    SetAnimState(kCharTalk);
    if (GetUpdateFunction().empty())
        return 0;
    std::vector<HookResult> results;
    const std::string hook = GetUpdateFunction() + "_BeginDialog";
    if (!CallScriptHook(scene, hook.c_str(), {HookArg::Object(this)}, 1, &results) || results.empty())
        return 0;
    return static_cast<int32_t>(results.front().number);
}

int32_t CCharacter::EndDialog()
{
    SetAnimState(kCharIdle);
    return -1;
}

// ---------------------------------------------------------------------------------
// Commands.

void CCharacter::NearestRoadTo(const Vec3& point, bool alsoPrevious)
{
    if (!roadNetwork)
        return;
    Vec3 closest;
    CRoad* road = nullptr;
    roadNetwork->FindNearestRoad(point, closest, road);
    // If no road is found, the old one stays.
    if (!road)
        return;
    currentRoad = road;
    if (alsoPrevious)
        previousRoad = road;
}

void CCharacter::ResetRoads()
{
    roadTimers[0] = roadTimers[1] = 0.0f;
    stopTimer = blockTimer = waitTimer = 0.0f;
}

void CCharacter::Enable(bool on)
{
    if (on)
        EnableBodies();
    else
        DisableBodies();
    SetRenderable(on);
    SetUpdatable(on);
}

void CCharacter::Spawn(qimScene* scene, const Vec3& where, float heading)
{
    if (m_parts.empty() || !m_parts.front()->body)
        return;
    Vec3 point = where;
    if (scene) {
        // The level's surfaces only: models (the character itself among them) are no ground.
        PickResult hit;
        hit.skipModels = 1;
        // Looks from 500 above to 500 below for ground; without a hit the given point is used.
        if (scene->IntersectRay(hit, point + Vec3(0.0f, 500.0f, 0.0f), point - Vec3(0.0f, 500.0f, 0.0f)))
            point = hit.point;
    }
    // Setting both headings keeps the character from turning after it appears.
    m_heading = m_targetHeading = WrapAngle(heading);
    dxBody* body = m_parts.front()->body;
    // The centre is raised by the radius so that the sphere rests on the ground, then converted to
    // physics units.
    const Vec3 at = Vec3(point.x, point.y + bodyRadius, point.z) * kPhysicsScale;
    dBodySetPosition(body, at.x, at.y, at.z);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    // The order matters: the part takes over the body's new place, the local matrix takes it from
    // the part, and the display matrix is built from that.
    m_parts.front()->SyncFromBody();
    SetLocalMatrix(m_parts.front()->GetRenderMatrix());
    UpdateDisplayMatrix();
    wandering = angleLock = strike = false;
    canAttack = true;
    // Must be cleared before the next line, or the idle state would be refused.
    moveToTarget = false;
    SetAnimState(kCharIdle);
    CallScriptEvent(scene, "Spawn", 0.0f);
}

void CCharacter::Move(qimScene* /*scene*/, const Vec3& point, float value)
{
    moveToTarget = true;
    wandering = false;
    run = hurry = value > 0.0f;
    NearestRoadTo(point, false);
    // A driver stops near the point and aims its next roads at it.
    moveTarget = point;
    // A driver only gets the target; the walking animations are for characters on foot.
    if (m_car)
        return;
    SetAnimState(run ? kCharRun : kCharWalk);
}

void CCharacter::HandleRecord(qimScene* scene, ActorRecord& record)
{
    switch (record.type) {
    case 1:
        Move(scene, record.position, record.value);
        break;
    case 2:
        controlMode = kControlBehaviour;
        behaviourSpeed = record.value;
        break;
    case 3:
        if (m_parts.empty())
            break;
        // This record is a query answered in place: velocity goes into position and speed into
        // value, both in physics units. Without a body only behaviourSpeed is returned.
        record.value = behaviourSpeed;
        if (m_parts.front()->body) {
            const dReal* v = dBodyGetLinearVel(m_parts.front()->body);
            record.position = Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
            record.value = record.position.Length();
        }
        break;
    case 7:
        Spawn(scene, record.position, record.value);
        break;
    case 17:
        // A dodge under way is not restarted, and a model without the animation ignores the
        // record.
        if (m_anims.slots[21].animation < 0 || m_state == kCharDodge || m_state == kCharDodgeMirrored)
            break;
        FaceTowards(record.position, true);
        // The sideways push is taken from m_heading, so the turn has to be complete before it
        // starts.
        m_heading = m_targetHeading;
        SetAnimState(Rand15() % 2 == 0 ? kCharDodge : kCharDodgeMirrored);
        m_finished = false;
        wandering = false;
        break;
    default:
        LogMessage(GetLogConsole(), "Character [%s]: record kind %u ignored", GetName().c_str(), record.type);
        break;
    }
}

// Reads the command and up to five arguments, ignoring further words, and compares command names
// without regard to case. Missing arguments read as 0 unless a count test refuses the line.
void CCharacter::HandleTextCommand(qimScene* scene, const char* text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; words.size() < 6 && in >> word;)
        words.push_back(word);
    if (words.empty())
        return;
    const std::string& command = words[0];
    auto count = [&](std::size_t n) { return words.size() >= n + 1; };
    auto integer = [&](std::size_t i) { return i < words.size() ? ParseInt(words[i], 0) : 0; };
    auto number = [&](std::size_t i) { return i < words.size() ? ParseFloat(words[i], 0.0f) : 0.0f; };
    auto point = [&](std::size_t i) { return Vec3(number(i), number(i + 1), number(i + 2)); };
    auto is = [&](const char* name) { return EqualNoCase(command, name); };
    auto refuse = [&]() {
        LogMessage(GetLogConsole(), "Character [%s]: bad command [%s]", GetName().c_str(), text);
    };

    if (is("Damage")) {
        if (!count(4))
            return refuse();
        Damage(scene, static_cast<float>(integer(1)),
               Vec3(static_cast<float>(integer(2)), static_cast<float>(integer(3)), static_cast<float>(integer(4))));
    } else if (is("OutOfCar")) {
        // Only raises the request; LeaveCar carries it out over the following updates.
        m_leaving = true;
        keepCar = count(1) && integer(1) > 0;
    } else if (is("autoappear")) {
        SetFadeDirection(integer(1));
    } else if (is("checkfelony")) {
        checkFelony = integer(1) != 0;
    } else if (is("idlewalk")) {
        idleWalk = integer(1) != 0;
    } else if (is("target")) {
        if (!count(3))
            return refuse();
        targetPoint = point(1);
        if (m_car)
            m_car->targetPoint = targetPoint;
    } else if (is("move")) {
        if (!count(4))
            return refuse();
        Move(scene, point(1), static_cast<float>(integer(4)));
        if (m_car && count(5))
            direction = integer(5) > 0;
    } else if (is("attackrange")) {
        attackRange = attackRangeCopy = number(1);
    } else if (is("afraid")) {
        mood = kMoodAfraid;
    } else if (is("hate")) {
        mood = kMoodHate;
    } else if (is("neutral")) {
        mood = kMoodNeutral;
    } else if (is("speedscale")) {
        speedScale = number(1);
    } else if (is("movementscale")) {
        movementScale = number(1);
    } else if (is("enable")) {
        Enable(integer(1) >= 1);
    } else if (is("AutoOutOfCar")) {
        autoLeave = integer(1) > 0;
    } else if (is("courage")) {
        courage = integer(1);
    } else if (is("reset")) {
        ResetRoads();
        if (roadNetwork && m_car)
            NearestRoadTo(m_car->GetWorldMatrix().GetTranslation(), true);
    } else if (is("spawn")) {
        if (!count(3))
            return refuse();
        Spawn(scene, point(1), static_cast<float>(integer(4)));
    } else if (is("angle0")) {
        angleLock = integer(1) != 0;
    } else if (is("turn")) {
        if (!count(3))
            return refuse();
        // Without a fourth argument this is false, and the character turns its back on the point.
        FaceTowards(point(1), integer(4) > 0);
    } else if (is("anim")) {
        if (!count(1))
            return refuse();
        // Cleared first, as SetAnimState would otherwise refuse the idle below.
        moveToTarget = false;
        if (EqualNoCase(words[1], "idle")) {
            SetAnimState(kCharIdle);
            return;
        }
        CPMTemplate* pmTemplate = GetTemplate();
        const int32_t animation = pmTemplate ? pmTemplate->LoadAnimation(words[1]) : -1;
        if (animation < 0) {
            LogMessage(GetLogConsole(), "Character [%s]: no animation [%s]", GetName().c_str(), words[1].c_str());
            return;
        }
        // Slot 15 is filled afresh for each request. The words after the name are loop, yaw
        // offset, speed and vertical offset: "anim wave 1 0 30 0" loops at 30 frames a second with
        // no offsets.
        CharacterAnimSlot& slot = m_anims.slots[15];
        slot.animation = animation;
        slot.carryAnimation = -1;
        slot.startFrame = 0;
        slot.frameCount = pmTemplate->GetAnimationFrameCount(animation);
        slot.hitFrame = slot.frameCount / 2;
        slot.loop = integer(2) > 0;
        slot.yawOffset = number(3);
        slot.verticalOffset = number(5);
        // A new animation in the same state restarts it.
        if (m_state == kCharCustom)
            m_state = kCharIdle;
        SetAnimState(kCharCustom);
        // Follows SetAnimState, which sets 30. A command that gives no speed gets 0 and holds the
        // start frame.
        m_animSpeed = number(4);
    } else if (is("StartEngine")) {
        if (m_car)
            m_car->StartEngine(scene);
    } else {
        refuse();
    }
}

void CCharacter::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (!data)
        return;
    if (code == kMsgTextCommand) {
        HandleTextCommand(scene, static_cast<const char*>(data));
        return;
    }
    if (code != kMsgActor)
        return;
    auto* record = static_cast<ActorRecord*>(data);
    // The bounds query is left to the base class. Other actor records go to HandleRecord, which
    // may write its answer into the caller's record.
    if (static_cast<int32_t>(record->type) == kActorLocalBoundsQuery) {
        CRigidAssembly::OnCommand(scene, code, data);
        return;
    }
    HandleRecord(scene, *record);
}
