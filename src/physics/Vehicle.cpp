/*
 * Runs the parts of a car: light flares, exhaust smoke and a hinge that swings a part between a
 * closed and an open angle. Set-up turns named helpers of the template into flare lists and
 * exhaust sources, so it must come before the first frame. A frame's update counts down the brake
 * light, lets the rigid assembly move, then feeds the exhausts and steps the hinge. Close and Open
 * only set a velocity; the hinge step integrates it, applies the stops and writes the local
 * matrix. Rendering reads the same state to choose flares and colours.
 */
#include "physics/Vehicle.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/AsciiCase.h"
#include "core/Random.h"
#include "env/ParticleSource.h"
#include "physics/CarSound.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
// Hinge angles and speeds here are in radians and radians per frame.
constexpr float kFrontLightsOpen = 0.36651915f;
constexpr float kFrontLightsSpeed = 0.08f;

bool StartsWithNoCase(const char* text, const char* prefix, size_t length)
{
    // The length test comes first because the view over text must not reach past its end.
    return std::strlen(text) >= length && EqualNoCase(std::string_view(text, length), std::string_view(prefix, length));
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

} // namespace

// ---------------------------------------------------------------------------------
// The hinge.

void VehicleState::Close()
{
    // A sixteenth of the range per frame, so a full swing takes 16 frames: closed 0 and open 1.2
    // give -0.075. The latch is left alone, and UpdateHinge does not move a latched part.
    angularVelocity = (closedAngle - openAngle) / 16.0f;
}

void VehicleState::Open(qimScene* scene, CModelObject* part)
{
    // This is the closing velocity, used to tell which way the part moves now. The sound is
    // skipped when the part is already opening or is nearly open, so repeated calls during one
    // swing do not replay it.
    const float c = (closedAngle - openAngle) / 16.0f;
    if (IsAwayFromOpen() && (angularVelocity == 0.0f || (angularVelocity > 0.0f) == (c > 0.0f)) && part)
        PlaySoundAt(scene, "Sounds\\car\\cardooropen.wav", kEffectChannel, part->GetAttachMatrix().GetTranslation(),
                    0, 0, 0);
    angularVelocity = -c;
}

bool VehicleState::IsAwayFromOpen() const
{
    // The hinge may open in either direction, so the margin is measured from open toward closed.
    // With closed 0 and open 1, angles below 0.8 count as away; with open -1, those above -0.8.
    // Equal angles give no range and the answer is false.
    if (openAngle < closedAngle)
        return angle > openAngle + 0.2f * (closedAngle - openAngle);
    if (openAngle > closedAngle)
        return angle < openAngle - 0.2f * (openAngle - closedAngle);
    return false;
}

void VehicleState::ResetClosed()
{
    latched = true;
    angle = 0.0f;
    angularVelocity = 0.0f;
}

// ---------------------------------------------------------------------------------
// The vehicle.

CVehicle::CVehicle() = default;

CVehicle::~CVehicle()
{
    // The exhaust sources are owned through these raw pointers; slots never filled are null, and
    // deleting null does nothing.
    for (CParticleSource*& source : m_exhausts) {
        delete source;
        source = nullptr;
    }
}

float CVehicle::FlareScale(const char* text)
{
    // Reads the number straight after the prefix: "Headlight1.5" gives 1.5, while a bare
    // "Headlight", a text without a leading number or a negative one gives 1.
    const float scale = static_cast<float>(std::atof(text ? text : ""));
    return scale > 0.0f ? scale : 1.0f;
}

void CVehicle::BuildFlares(qimScene* scene, CLoadedLevel* level)
{
    if (scene) {
        scene->LoadTexture(".\\textures\\", "sprite\\flare");
        m_flareTexture = scene->FindTexture("sprite\\flare");
    }
    const CPMTemplate* model = GetTemplate();
    if (!model)
        return;
    for (int32_t i = 0; i < model->GetHelperCount(); ++i) {
        const PMHelper& helper = model->GetHelpers()[i];
        // A name that fills its whole array may have no terminator, so the length is bounded by
        // the array size.
        const std::string name(helper.name, strnlen(helper.name, sizeof(helper.name)));
        const char* text = name.c_str();
        LightFlare flare;
        flare.position = helper.position;
        if (StartsWithNoCase(text, "Headlight", 9)) {
            flare.scale = FlareScale(text + 9);
            state.headlights.push_back(flare);
        }
        if (StartsWithNoCase(text, "Backlight", 9)) {
            flare.scale = FlareScale(text + 9);
            state.backlights.push_back(flare);
        }
        if (StartsWithNoCase(text, "Siren", 5)) {
            flare.scale = FlareScale(text + 5);
            state.sirens.push_back(flare);
        }
        if (StartsWithNoCase(text, "Exhaust", 7)) {
            int32_t slot = 0;
            // Exhausts take the first free slot. Once both are taken, further exhaust helpers are
            // ignored.
            while (slot < kMaxExhausts && m_exhausts[slot])
                ++slot;
            if (slot == kMaxExhausts)
                continue;
            auto* source = new CParticleSource;
            source->LoadDescription(scene, "ParticleSystems\\exhaust.psf");
            source->SetColor(0x32828282);
            source->InitialUpdate(scene, level);
            source->SetAutoRemove(false);
            m_exhausts[slot] = source;
            // Kept in model space under the same index as its source; UpdateExhausts moves it to
            // the world each frame.
            m_exhaustOffsets[slot] = helper.position;
        }
    }
}

bool CVehicle::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    BuildFlares(scene, level);
    CRigidAssembly::InitialUpdate(scene, level);
    return true;
}

bool CVehicle::Update(qimScene* scene)
{
    const float dt = scene ? scene->GetFrameTime() : 0.0f;
    // The timer is not held at zero; it runs on below it, and readers only test whether it is
    // above.
    state.brakeLightTimer -= dt;
    const bool result = CRigidAssembly::Update(scene);
    UpdateExhausts(scene);
    UpdateHinge(scene);
    return result;
}

void CVehicle::UpdateExhausts(qimScene* scene)
{
    const Matrix4 world = GetWorldMatrix();
    for (int32_t i = 0; i < kMaxExhausts; ++i) {
        CParticleSource* source = m_exhausts[i];
        if (!source)
            continue;
        if (state.engineRunning) {
            const Vec3 d = world.GetTranslation() - (scene ? scene->GetCameraPosition() : Vec3());
            const bool near = Dot(d, d) < kExhaustRange * kExhaustRange;
            // Smoke thins out with speed: at 5.7 the rate is 15, and from 20 upward it is 0.
            // Beyond the camera range the source is still updated, so particles already emitted
            // live out their time.
            const int32_t rate = std::max(0, 20 - static_cast<int32_t>(speed));
            source->SetRate(near ? rate : 0);
            source->SetEmissionPoint(m_exhaustOffsets[i] * world);
            // With the engine off, nothing new is emitted but the source is updated until its last
            // particle has gone.
            source->Update(scene);
        } else if (!source->GetParticles().empty()) {
            source->SetRate(0);
            source->Update(scene);
        }
    }
}

void CVehicle::UpdateHinge(qimScene* scene)
{
    CModelObject* parent = GetParent();
    if (!parent || parent->GetClassId() != kClassCar)
        return;
    // While the physics body is enabled the simulation moves the part, so the hinge must not
    // overwrite its matrix.
    if (!m_parts.empty() && m_parts.front()->body && dBodyIsEnabled(m_parts.front()->body))
        return;
    VehicleState& s = state;
    const Vec3 translation = GetLocalMatrix().GetTranslation();
    Matrix4 pose;
    if (s.foldingDoor) {
        // A folding door is squeezed along its z axis instead of turned: closed 0, open 1.2 and
        // angle 0.6 give f = 0.5 and half depth. Equal angles would divide by zero, so f is then 0
        // and the door keeps its full size.
        const float range = s.openAngle - s.closedAngle;
        const float f = range != 0.0f ? (s.angle - s.closedAngle) / range : 0.0f;
        pose = Matrix4::Scaling(1.0f, 1.0f, 1.0f - f);
    } else if (s.rotateAboutY) {
        pose = Matrix4::RotationY(s.angle);
    } else {
        pose = Matrix4::RotationX(s.angle);
    }
    // The rotation or scaling built above has no offset, so the part's place on the car is put
    // back.
    pose.SetTranslation(translation);

    // fmod keeps the sign of the angle, so a hinge that opens to negative angles stays on its own
    // side of zero.
    if (!s.latched)
        s.angle = std::fmod(s.angle + s.angularVelocity, kTwoPi);
    // The sign lets one pair of tests serve both directions. With closed 0, open -1.2 and angle
    // -1.25, the first test gives 0.05, so the angle is put back to -1.2 and the part stops.
    const float towardOpen = s.openAngle >= s.closedAngle ? 1.0f : -1.0f;
    if ((s.angle - s.openAngle) * towardOpen > 0.0f) {
        s.angularVelocity = 0.0f;
        s.angle = s.openAngle;
    } else if ((s.closedAngle - s.angle) * towardOpen > 0.0f) {
        s.angle = s.closedAngle;
        // The latch catches only when the swing passes the closed angle, and the latched test
        // keeps the sound to once per closing.
        if (s.latchEnabled && !s.latched) {
            s.latched = true;
            PlaySoundAt(scene, "Sounds\\car\\cardoorclose.wav", kEffectChannel, GetAttachMatrix().GetTranslation(), 0,
                        0, 0);
        }
        s.angularVelocity = 0.0f;
    }

    UpdateBoneLink();
    const Matrix4 world = GetWorldMatrix();
    const bool door = partKind == kPartLeftDoor || partKind == kPartRightDoor;
    Vec3 n;
    if (door) {
        Matrix4 inverse = world;
        inverse.Invert();
        n = inverse.GetColumn2();
    } else {
        n = -world.GetColumn1();
    }
    if (s.leftSide)
        n = -n;
    // A loose part is thrown against the car's acceleration, as inertia would do.
    Vec3 p = -s.carAcceleration;
    if (s.closingBias)
        p.y += door ? -0.03f : 0.03f;

    // Cleared each frame, so only an unlatched part that is not a front light can become solid
    // below.
    solid = false;
    if (s.frontLights) {
        // Front lights are driven, not swung: the speed is set again each frame from the light
        // switch, and the stops above hold the angle within its range.
        s.angularVelocity = s.lightsOn ? kFrontLightsSpeed : -kFrontLightsSpeed;
    } else if (!s.latched) {
        const float d = Dot(p, n) * (s.swingSign ? 1.0f : -1.0f) / 16.0f;
        // Small pushes are ignored: after the division by 16, the projected acceleration must
        // exceed 0.16 to change the velocity.
        if (std::fabs(d) > 0.01f)
            s.angularVelocity += d;
        solid = solidWhenFree;
        // Very slow swings are stopped outright, so a loose part comes to rest.
        if (std::fabs(s.angularVelocity) <= 0.02f)
            s.angularVelocity = 0.0f;
    }
    SetLocalMatrix(pose);
}

int32_t CVehicle::Render(gfx::Device* device, qimScene* scene)
{
    const int32_t triangles = CRigidAssembly::Render(device, scene);
    if (!IsVisible() || GetFadeLevel() <= 0.0f)
        return triangles;
    for (CParticleSource* source : m_exhausts) {
        if (source)
            source->Render(device, scene);
    }
    // Flares are drawn only when the assembly itself drew something this frame.
    if (triangles > 0 && scene)
        RenderFlares(scene);
    return triangles;
}

void CVehicle::RenderFlares(qimScene* scene)
{
    if (partKind != kPartBody)
        SetGlassQueue(state.headlights.empty());
    const Matrix4 world = GetWorldMatrix();
    const Vec3 eye = scene->GetCameraPosition();
    // The facing tests use the car's axis, not the part's, so a swung part does not switch its
    // flares off.
    CModelObject* car = GetParent() && GetParent()->GetClassId() == kClassCar ? GetParent() : this;
    const Matrix4 carWorld = car->GetWorldMatrix();
    const Vec3 carZ = Vec3(carWorld.m[2][0], carWorld.m[2][1], carWorld.m[2][2]).Normalized();
    if (state.lightsOn) {
        for (const LightFlare& flare : state.headlights) {
            const Vec3 w = flare.position * world;
            // A headlight is dropped when the line of sight runs against carZ. The limit of -0.2
            // is about 101 degrees, so a side view, near 0, still shows both headlights and
            // backlights.
            if (Dot((w - eye).Normalized(), carZ) <= -0.2f)
                continue;
            const Vec3 d = w - eye;
            const int32_t mode = Dot(d, d) < 1000.0f * 1000.0f ? 9 : 8;
            // The mask leaves 0, 64, 128 or 192, a new brightness each frame, which makes the
            // flare flicker.
            const uint32_t c = static_cast<uint32_t>(Rand15()) & 0xC0;
            scene->AddAxisBillboard(w, 200.0f, m_flareTexture, mode, flare.u, flare.v, Argb(255, c, c, c));
        }
    }
    if (state.sirenOn) {
        for (size_t k = 0; k < state.sirens.size(); ++k) {
            const LightFlare& flare = state.sirens[k];
            const Vec3 w = flare.position * world;
            // Neighbouring sirens are an eighth of a cycle apart. At time 0 the first has sine 0
            // and is blue, the second has 0.71 and is red.
            const float s = std::sin(8.0f * scene->GetTime() + static_cast<float>(k) * 0.78539816f);
            const uint32_t c = static_cast<uint32_t>(Rand15()) & 0xF0;
            const uint32_t colour = s <= 0.0f ? Argb(255, 0, 0, c) : Argb(255, c, 0, 0);
            const int32_t mode = Dot(w - eye, w - eye) < 1000.0f * 1000.0f ? 9 : 8;
            scene->AddAxisBillboard(w, 150.0f, m_flareTexture, mode, flare.u, flare.v, colour);
        }
    }
    if (state.brakeLightTimer > 0.0f || state.lightsOn) {
        for (const LightFlare& flare : state.backlights) {
            const Vec3 w = flare.position * world;
            if (Dot((w - eye).Normalized(), -carZ) <= -0.2f)
                continue;
            uint32_t red = static_cast<uint32_t>(Rand15()) & 0xC0;
            // Without braking the backlights glow at half strength, 0 to 96 instead of 0 to 192.
            if (state.brakeLightTimer <= 0.0f)
                red /= 2;
            const int32_t mode = Dot(w - eye, w - eye) < 1000.0f * 1000.0f ? 9 : 8;
            scene->AddAxisBillboard(w, 90.0f, m_flareTexture, mode, flare.u, flare.v,
                                    Argb(state.lightsOn ? 255 : 128, red, 0, 0));
        }
    }
}
