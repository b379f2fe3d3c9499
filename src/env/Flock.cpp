/*
 * Steers and moves a flock of model objects, one update at a time. A script's text command leads
 * through OnCommand to AddMember, which copies the object's scale and position into a member.
 * Update then weighs the pairs by distance, sums pull and heading into both members, lets Steer
 * turn the sums into pitch, speed and yaw, and has Move write the matrix and advance the position.
 * The sums must be complete before Steer reads them, and Move comes last, so pairs are judged on
 * the positions of the last update.
 */
#include "env/Flock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>

#include "core/Log.h"
#include "core/Random.h"
#include "level/SphereContact.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

// A signed draw of -128 .. 126.
float SignedDraw()
{
    return static_cast<float>(Rand15() % 255 - 128);
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

CConsoleLines* ConsoleOf(qimScene* scene)
{
    return scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
}

} // namespace

CFlock::CFlock() = default;

CFlock::~CFlock() = default;

float CFlock::PairWeight(float distance)
{
    return std::max(0.0f, 1.0f - distance / kRange);
}

float CFlock::Wrap(float value, float centre)
{
    // Shifts by whole multiples of 5000, since 0.0002 is 1 / 5000. A value 3000 above the centre
    // gives trunc(1.6) = 1 and lands 2000 below it; one within 2500 is returned unchanged.
    const float d = value - centre;
    if (d > kWrapHalf)
        value -= std::trunc(d * 0.0002f + 1.0f) * kWrapSize;
    else if (d < -kWrapHalf)
        value += std::trunc(1.0f - d * 0.0002f) * kWrapSize;
    return value;
}

bool CFlock::AddMember(CModelObject* object)
{
    if (!object || GetMemberCount() >= kMaxMembers)
        return false;
    auto member = std::make_unique<CFlockMember>();
    const Matrix4 world = object->GetWorldMatrix();
    // Row-vector matrices: the rows are the axes.
    member->scale = Vec3(Vec3(world.m[0][0], world.m[0][1], world.m[0][2]).Length(),
                         Vec3(world.m[1][0], world.m[1][1], world.m[1][2]).Length(),
                         Vec3(world.m[2][0], world.m[2][1], world.m[2][2]).Length());
    member->position = world.GetTranslation();
    const float a1 = SignedDraw();
    const float a2 = SignedDraw();
    const float a3 = SignedDraw();
    // Gives the first Steer something to turn from; Move then replaces it with the heading that
    // follows from pitch and yaw.
    member->heading = Vec3(a3, a2, a1).Normalized();
    member->object = ObjectToHandle(object);
    m_members.push_back(std::move(member));
    return true;
}

void CFlock::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (code != kMsgTextCommand || !data)
        return;
    std::istringstream words{std::string(static_cast<const char*>(data))};
    std::string command, function;
    words >> command >> function;
    if (!EqualsIgnoringCase(command, "Add"))
        return;
    if (function.empty()) {
        LogMessage(ConsoleOf(scene), "%s", "Flock: Add needs a function name");
        return;
    }
    // Tested before the hook runs, so a full flock does not call a script function whose object it
    // could not take.
    if (GetMemberCount() >= kMaxMembers) {
        LogMessage(ConsoleOf(scene), "Flock: full (%d members), %s not added", kMaxMembers, function.c_str());
        return;
    }
    std::vector<HookResult> results;
    if (!CallScriptHook(scene, function.c_str(), {}, 1, &results) || results.empty())
        return;
    // The result comes from a script: only the id of a live model object is taken.
    const double value = results[0].number;
    CSceneObject* object = nullptr;
    // Converting a double outside the range of uint32_t is undefined, so the bounds come before
    // the cast. They also turn away NaN, and the trunc test turns away fractions.
    if (value >= 1.0 && value < 4294967296.0 && value == std::trunc(value))
        object = ObjectFromHandle(static_cast<uint32_t>(value));
    CModelObject* model = object ? object->AsModelObject() : nullptr;
    if (!model) {
        LogMessage(ConsoleOf(scene), "Flock: %s returned no model object", function.c_str());
        return;
    }
    AddMember(model);
}

void CFlock::Steer(CFlockMember& m, float dt)
{
    // The averaged heading of the neighbours less the member's own, plus the pull towards them. A
    // member with no neighbour skips the division by zero and follows its target alone.
    Vec3 group;
    if (m.neighbours > 0)
        group = m.alignment * (1.0f / static_cast<float>(m.neighbours)) - m.heading + m.attraction;

    m.timer -= dt;
    if (m.timer < 0.0f) {
        const float b1 = SignedDraw();
        const float b2 = SignedDraw();
        const float b3 = SignedDraw();
        const Vec3 direction = Vec3(b3, b2 / 4.0f, b1).Normalized();
        const float v = static_cast<float>(Rand15() % 255);
        // The factor runs from 0.5 to about 0.996, which puts the target 1000 to 1992 units away
        // before the height is clamped.
        m.target = m.position + direction * ((v / 512.0f + 0.5f) * 2000.0f);
        m.target.y = std::clamp(m.target.y, -1500.0f, -100.0f);
        m.timer = 5.0f + static_cast<float>(Rand15() % 10);
        m.steer = 0.7f + static_cast<float>(Rand15() % 255) * 0.3f / 255.0f;
    }

    const Vec3 desired = group * (1.0f - m.steer) + (m.target - m.position).Normalized() * m.steer;

    if (desired.y > 0.01f)
        m.pitch = std::min(m.pitch + 0.01f, 0.8f);
    else if (desired.y < -0.01f)
        m.pitch = std::max(m.pitch - 0.01f, -0.8f);
    else
        m.pitch *= 0.98f;

    // Speed drifts 1% of the way back to 100 at each update, while positive pitch takes some away.
    // It settles near 100 - 198 * pitch: a pitch of -0.5 tends to 199, and one of 0.5 is held at
    // the lower limit of 50.
    m.speed = std::clamp(100.0f + (m.speed - 2.0f * m.pitch - 100.0f) * 0.99f, 50.0f, 400.0f);

    const Vec3 h = Vec3(m.heading.x, 0.0f, m.heading.z).Normalized();
    float c = Dot(desired, h);
    if (c > 0.7f) {
        m.speed += (c - 0.7f) * 0.005f;
        c -= 0.7f;
    }
    const float a = (1.0f - c) * 0.035f;
    // The sign tells on which side of the flattened heading the wish lies. The yaw rate is a 19 to
    // 1 running average, so turns build up gradually, and it dies away once the wish is nearly in
    // line.
    const float side = Cross(h, desired).y;
    if (side > 0.05f)
        m.yawRate = (19.0f * m.yawRate + a) / 20.0f;
    else if (side < -0.05f)
        m.yawRate = (19.0f * m.yawRate - a) / 20.0f;
    else
        m.yawRate *= 0.98f;
    m.yaw += m.yawRate;
}

void CFlock::Move(qimScene* scene, CFlockMember& m, float dt)
{
    Matrix4 pose = Matrix4::Scaling(m.scale) * Matrix4::RotationX(-m.pitch) * Matrix4::RotationY(-m.yaw);
    // Must come before SetTranslation, or the position would be added to the direction.
    m.heading = Vec3(0.0f, 0.0f, 1.0f) * pose;
    pose.SetTranslation(m.position);
    // The level owns the model: a member whose object has gone just stops showing.
    CSceneObject* object = ObjectFromHandle(m.object);
    CModelObject* model = object ? object->AsModelObject() : nullptr;
    if (model)
        model->SetLocalMatrix(pose);

    // Members move in their parent's frame (an anchor may lift and squash the flock into
    // the sky); the camera and the level are in the world's.
    Matrix4 toWorld = Matrix4::Identity();
    if (model && model->GetParent())
        toWorld = model->GetParent()->GetAttachMatrix();
    Matrix4 fromWorld = toWorld;
    // When the parent's matrix has no inverse, both directions fall back to identity, so that the
    // trip to the world and back still cancels out.
    if (!fromWorld.Invert())
        toWorld = fromWorld = Matrix4::Identity();

    Vec3 p = m.position + m.heading * (m.speed * dt);
    const Vec3 camera = scene ? scene->GetCameraPosition() * fromWorld : Vec3();
    p.x = Wrap(p.x, camera.x);
    p.z = Wrap(p.z, camera.z);

    if (CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr) {
        std::vector<LevelContact> contacts;
        // The contact query works in world space. The result is taken back to the parent's frame
        // only after a contact, which spares free members the rounding of a round trip.
        Vec3 placed = p * toWorld;
        level->QuerySphere(placed, m.position * toWorld, kCollisionRadius, contacts);
        for (const LevelContact& contact : contacts)
            placed += contact.normal * contact.depth;
        if (!contacts.empty()) {
            p = placed * fromWorld;
            // The next Steer with time passing takes the timer below zero and draws a new target,
            // so the member does not keep pressing against the same surface.
            m.timer = 0.0f;
        }
    }
    m.position = p;
}

bool CFlock::Update(qimScene* scene)
{
    const float dt = scene ? scene->GetFrameTime() : 0.0f;
    const int32_t n = GetMemberCount();
    // Sized by kMaxMembers, the limit AddMember enforces; raising that limit grows this stack
    // array with its square.
    float weights[kMaxMembers][kMaxMembers];
    for (int32_t i = 0; i < n; ++i) {
        CFlockMember& m = *m_members[static_cast<size_t>(i)];
        m.alignment = Vec3();
        m.attraction = Vec3();
        m.neighbours = 0;
        weights[i][i] = 0.0f;
        for (int32_t j = i + 1; j < n; ++j) {
            const float w = PairWeight((m.position - m_members[static_cast<size_t>(j)]->position).Length());
            weights[i][j] = weights[j][i] = w;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        CFlockMember& a = *m_members[static_cast<size_t>(i)];
        for (int32_t j = i + 1; j < n; ++j) {
            const float w = weights[i][j];
            if (w <= 0.0f)
                continue;
            CFlockMember& b = *m_members[static_cast<size_t>(j)];
            // Points from b to a, so subtracting it draws a towards b and adding it draws b
            // towards a. At a distance of 350 the weight is 0.5 and each is pulled by 0.125.
            const Vec3 u = (a.position - b.position).Normalized();
            a.attraction -= u * (w / 4.0f);
            b.attraction += u * (w / 4.0f);
            a.alignment += b.heading * w;
            b.alignment += a.heading * w;
            ++a.neighbours;
            ++b.neighbours;
        }
    }
    for (auto& member : m_members)
        Steer(*member, dt);
    for (auto& member : m_members)
        Move(scene, *member, dt);
    return true;
}
