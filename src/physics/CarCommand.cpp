// The car's commands, actor records, console tokens, spawn, explosion, glass and camera.
#include <ode/ode.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/MovableTris.h"
#include "level/SphereContact.h"
#include "platform/input/KeyState.h"
#include "platform/input/Keyboard.h"
#include "physics/Car.h"
#include "physics/CarSound.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr float kPi = 3.14159265358979f;

CConsoleLines* CarConsole(qimScene* scene) { return scene ? scene->GetConsole() : nullptr; }

// A whole number word; false for anything else.
bool ReadInt(const std::string& word, int32_t& out)
{
    // from_chars does not take a leading plus sign, so it is stepped over. The whole word must be
    // used up: "+12" gives 12, while "12a", "1.5" and an empty word fail.
    const char* first = word.data() + (word.size() && word[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// A finite decimal number word; false for anything else.
bool ReadFloat(const std::string& word, float& out)
{
    const char* first = word.data() + (word.size() && word[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, word.data() + word.size(), out);
    // from_chars also reads "inf" and "nan"; isfinite turns those down.
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(out);
}

// Words first .. first + count - 1 as numbers into out; false when one is missing or bad.
bool ReadFloats(const std::vector<std::string>& words, size_t first, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // On failure the numbers before the bad word are already in out, so the caller must drop
        // the whole array.
        if (first + i >= words.size() || !ReadFloat(words[first + i], out[i]))
            return false;
    }
    return true;
}

// Cuts at blanks and tabs within the first 254 characters. Words past maxWords are dropped without
// notice, and trailing blanks add no empty word. The text must not be null.
std::vector<std::string> SplitWords(const char* text, size_t maxWords)
{
    std::string line(text, strnlen(text, 254));
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size() && words.size() < maxWords) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

} // namespace

// Text commands and actor records end here even when data is null. A code that is neither of these
// nor a console command goes to the base class.
void CCar::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (code == kMsgTextCommand) {
        if (data)
            HandleTextCommand(scene, static_cast<const char*>(data));
        return;
    }
    if (code == kMsgActor) {
        if (data)
            HandleRecord(scene, *static_cast<ActorRecord*>(data));
        return;
    }
    if (const CommandArgs* args = ConsoleCommand(code, data)) {
        HandleConsole(scene, args->words);
        return;
    }
    CVehicle::OnCommand(scene, code, data);
}

// Six words are the command and up to five arguments, as many as camera and spawn take; the rest
// is ignored. Case does not matter for the command or the door names. A missing or malformed
// number is logged and the command then changes nothing.
void CCar::HandleTextCommand(qimScene* scene, const char* text)
{
    const std::vector<std::string> w = SplitWords(text, 6);
    if (w.empty())
        return;
    const std::string command = LowerAscii(w[0]);
    auto bad = [&]() { LogMessage(CarConsole(scene), "CCar: bad arguments to '%.32s'", w[0].c_str()); };
    // Logs the complaint itself, so a caller only has to skip its work on false.
    auto argInt = [&](size_t i, int32_t& out) {
        if (i < w.size() && ReadInt(w[i], out))
            return true;
        bad();
        return false;
    };
    auto argFloat = [&](size_t i, float& out) {
        if (i < w.size() && ReadFloat(w[i], out))
            return true;
        bad();
        return false;
    };
    // Words 1..count as numbers into out.
    auto argFloats = [&](float* out, size_t count) {
        if (ReadFloats(w, 1, out, count))
            return true;
        bad();
        return false;
    };
    // Null for a missing or unknown name and for a car without that door; open and close then do
    // nothing and log nothing.
    auto door = [&]() -> CVehicle* {
        if (w.size() < 2)
            return nullptr;
        if (EqualNoCase(w[1], "rightdoor"))
            return FindPartByKind(kPartRightDoor);
        if (EqualNoCase(w[1], "leftdoor"))
            return FindPartByKind(kPartLeftDoor);
        return nullptr;
    };
    // The wheels and the movable parts.
    auto eachVehiclePart = [this](auto apply) {
        // After a build the wheels are in m_partList too and get the call twice, so apply must be
        // something that can be repeated, such as setting a value. The car itself is also reached.
        for (CVehicle* wheel : m_wheels) {
            if (wheel)
                apply(wheel);
        }
        for (CVehicle* part : m_partList)
            apply(part);
    };
    int32_t n = 0;
    float f = 0.0f;
    if (command == "skin") {
        if (!argInt(1, n))
            return;
        eachVehiclePart([n](CVehicle* part) { part->SetSkin(n); });
    } else if (command == "outofcontrol") {
        // Adds up over repeated commands instead of replacing the old value.
        if (argFloat(1, f))
            outOfControl += f;
    } else if (command == "stop") {
        throttle = wheelSpeed = 0.0f;
        handbrake = true;
        motorForce = motorForceTarget = m_tuning.motorForce;
    } else if (command == "lock2surface") {
        if (argInt(1, n))
            lockToSurface = n > 0;
    } else if (command == "enable") {
        if (!argInt(1, n))
            return;
        // 0 and negative numbers switch the car off. The two setters pass the choice on to the
        // wheels and parts.
        if (n < 1) {
            DisableBodies();
            SetRenderable(false);
            SetUpdatable(false);
        } else {
            EnableBodies();
            SetRenderable(true);
            SetUpdatable(true);
        }
    } else if (command == "close") {
        if (CVehicle* part = door())
            part->state.Close();
    } else if (command == "open") {
        if (CVehicle* part = door()) {
            part->state.latched = false;
            part->state.Open(scene, part);
        }
    } else if (command == "camera") {
        // Word 1 is the duration and must be there; words 2 to 5 are start yaw, end yaw, start
        // pitch and end pitch. An angle left out is passed as null and means the present one:
        // "camera 2 90" turns from 90 degrees to the current yaw. One bad angle drops the whole
        // command.
        float values[5] = {};
        bool given[5] = {};
        if (!argFloat(1, values[0]))
            return;
        for (size_t i = 2; i < 6; ++i) {
            if (i < w.size()) {
                if (!ReadFloat(w[i], values[i - 1]))
                    return bad();
                given[i - 1] = true;
            }
        }
        StartCameraTransition(values[0], given[1] ? &values[1] : nullptr, given[2] ? &values[2] : nullptr,
                              given[3] ? &values[3] : nullptr, given[4] ? &values[4] : nullptr);
    } else if (command == "spawn") {
        float p[4] = {};
        if (!argFloats(p, 4))
            return;
        // Read before the car is moved, so a bad fade leaves the car where it was.
        float fade = 0.0f;
        if (w.size() > 5 && !argFloat(5, fade))
            return;
        ActorRecord record;
        record.type = kRecordSpawn;
        record.position = Vec3(p[0], p[1], p[2]);
        record.value = p[3];
        HandleRecord(scene, record);
        // Has to follow the spawn, which itself sets the fade of these parts to 0.
        if (w.size() > 5) {
            for (CVehicle* part : m_partList)
                part->SetFadeLevel(fade);
        }
    } else if (command == "maxspd") {
        // The number is a share of the default: with a default of 45, 0.5 gives 22.5.
        if (argFloat(1, f))
            m_tuning.maxSpeed = f * m_tuning.defaultMaxSpeed;
    } else if (command == "defmaxspd") {
        // Shows with the next maxspd; the present maxSpeed is left alone.
        if (argFloat(1, f))
            m_tuning.defaultMaxSpeed = f;
    } else if (command == "initsecuritycode") {
        SRand15(static_cast<uint32_t>(Rand15()));
        NewSecurityCode();
    } else if (command == "restore") {
        Respawn();
    } else if (command == "alarm") {
        int32_t silent = 0;
        if (argInt(1, n) && argInt(2, silent))
            SetRemote(n != 0, silent != 0);
    } else if (command == "slide") {
        if (argInt(1, n))
            slide = n != 0;
    } else if (command == "alpha") {
        if (!argFloat(1, f))
            return;
        eachVehiclePart([f](CVehicle* part) { part->SetFadeLevel(f); });
    } else if (command == "explodeparts") {
        ExplodeParts(scene);
    } else if (command == "breaklock") {
        float p[4] = {};
        if (!argFloats(p, 4))
            return;
        const Vec3 centre(p[0], p[1], p[2]);
        for (CVehicle* part : m_partList) {
            Vec3 lock;
            if (!part->FindHelper("lock", lock, false))
                lock = Vec3();
            const Vec3 d = lock - centre;
            // Squares are compared and the test is strict: with a radius of 50 a lock 49 away
            // breaks, one at exactly 50 does not.
            if (Dot(d, d) < p[3] * p[3]) {
                part->state.latched = false;
                part->state.latchEnabled = false;
            }
        }
    } else if (command == "lights") {
        if (argInt(1, n))
            lightsOn = n > 0;
    } else if (command == "startengine") {
        StartEngine(scene);
    } else if (command == "stopengine") {
        StopEngine(scene);
    } else if (command == "breakglass") {
        float p[3] = {};
        if (!argFloats(p, 3))
            return;
        BreakGlass(scene, Vec3(p[0], p[1], p[2]));
    } else {
        LogMessage(CarConsole(scene), "CCar: unknown command '%.32s'", w[0].c_str());
    }
}

// Requests that set something read the record; those that ask for something get the answer in its
// position or value. A type not listed here is handed to CVehicle.
void CCar::HandleRecord(qimScene* scene, ActorRecord& record)
{
    switch (record.type) {
    case kRecordTarget:
        targetPoint = record.position;
        // A new target also asks for the top speed and takes the car out of player or held mode.
        throttle = m_tuning.maxSpeed;
        controlMode = kControlDriven;
        break;
    case kRecordThrottle:
        throttle = record.value;
        controlMode = kControlDriven;
        break;
    case kRecordVelocity:
        record.position = GetVelocity();
        record.value = record.position.Length();
        break;
    case kRecordMaxSpeed:
        record.value = m_tuning.maxSpeed;
        break;
    case kRecordSteeringLock:
        record.value = m_tuning.steeringLock;
        break;
    case kRecordHold:
        controlMode = kControlHeld;
        break;
    case kRecordSpawn:
        Spawn(scene, record.position, record.value);
        break;
    // These types run opposite to the wheel order: 9 gives 3 - 0 = 3, front right, and 12 gives 3
    // - 3 = 0, back left. The link is in the car's space, with wheelInset already applied.
    case 9:
    case 10:
    case 11:
    case 12:
        record.position = m_wheelLinks[3 - (record.type - 9)];
        break;
    case kRecordUserFlags:
        record.value = static_cast<float>(userFlags);
        break;
    case kRecordAddUserFlags: {
        // NaN and values beyond 32 bits are held to the nearest whole number that fits.
        const float v = record.value;
        int32_t bits = 0;
        // NaN and both infinities leave bits at 0 and so add no flag. For the rest the limits are
        // tested before the cast, because casting a float that int32_t cannot hold is undefined;
        // 2147483520 is the largest float below 2^31.
        if (std::isfinite(v))
            bits = v >= 2147483520.0f ? std::numeric_limits<int32_t>::max()
                   : v <= -2147483648.0f ? std::numeric_limits<int32_t>::min()
                                         : static_cast<int32_t>(v);
        userFlags |= bits;
        break;
    }
    case kRecordDistance:
        record.value = distanceToTarget;
        break;
    default:
        CVehicle::OnCommand(scene, kMsgActor, &record);
        break;
    }
}

// The word list must not be empty, since its first word is read at once. Cars of one model share a
// title and so react to the same command. Unlike in the text commands, bad numbers are dropped
// without a log line.
void CCar::HandleConsole(qimScene* scene, const std::vector<std::string>& words)
{
    const std::string title = GetTitle();
    const std::string& first = words[0];
    if (EqualNoCase(first, "control") && words.size() >= 2) {
        if (EqualNoCase(words[1], title)) {
            controlMode = kControlPlayer;
            cameraFollow = true;
        } else {
            // A control command that names another title takes this car out of player control and
            // drops its throttle.
            throttle = 0.0f;
            controlMode = kControlDriven;
            cameraFollow = false;
        }
    } else if (EqualNoCase(first, "move") && words.size() >= 5 && EqualNoCase(words[1], title)) {
        float p[3];
        if (!ReadFloats(words, 2, p, 3))
            return;
        targetPoint = Vec3(p[0], p[1], p[2]);
        throttle = m_tuning.maxSpeed;
        controlMode = kControlDriven;
    } else if (EqualNoCase(first, "spawn") && words.size() >= 6 && EqualNoCase(words[1], title)) {
        float p[4];
        if (!ReadFloats(words, 2, p, 4))
            return;
        ActorRecord record;
        record.type = kRecordSpawn;
        record.position = Vec3(p[0], p[1], p[2]);
        record.value = p[3];
        HandleRecord(scene, record);
    }
}

void CCar::Spawn(qimScene* scene, const Vec3& position, float heading)
{
    // A finished build guarantees the body part and four wheels, so the loops below do not test
    // the wheel pointers.
    if (!m_built)
        return;
    // Upright and turned about the vertical axis by the heading, in the sense of
    // RotationY(heading).
    const Quaternion q(Matrix4::RotationY(heading));
    // ODE expects w first.
    const dQuaternion turn = {q.w, q.x, q.y, q.z};
    for (CRigidPart* part : m_parts) {
        if (part->body)
            dBodySetQuaternion(part->body, turn);
    }
    CRigidPart* body = GetBodyPart();
    if (body->body) {
        // kPhysicsScale turns scene units into physics units. The speeds are cleared so that no
        // earlier motion carries over.
        dBodySetPosition(body->body, position.x * kPhysicsScale, position.y * kPhysicsScale,
                         position.z * kPhysicsScale);
        dBodySetLinearVel(body->body, 0, 0, 0);
        dBodySetAngularVel(body->body, 0, 0, 0);
    }
    previousPoint = position;
    // The new place must reach the car's matrix before the world matrix is read below, or the
    // wheels would be set around the old place.
    body->SyncFromBody();
    SetLocalMatrix(body->GetRenderMatrix());
    for (CVehicle* wheel : m_wheels)
        wheel->SetFadeLevel(-1.0f);
    const Matrix4 world = GetWorldMatrix();
    for (int32_t w = 0; w < kWheelCount; ++w) {
        CRigidPart* part = GetWheelPart(w);
        if (!part->body)
            continue;
        // The same lowered link as in AddPart, so the wheels sit to the body as they did at the
        // build. The point goes to the world first and is then scaled.
        const Vec3 p = (m_wheelLinks[w] - Vec3(0.0f, m_tuning.wheelDrop, 0.0f)) * world * kPhysicsScale;
        dBodySetPosition(part->body, p.x, p.y, p.z);
        dBodySetLinearVel(part->body, 0, 0, 0);
        dBodySetAngularVel(part->body, 0, 0, 0);
        part->SyncFromBody();
    }
    // The wheels are in this list too, so they end at 0 and not at the -1 set above.
    for (CVehicle* part : m_partList)
        part->SetFadeLevel(0.0f);
    SetSteeringAngle(0.0f);
    throttle = wheelSpeed = 0.0f;
    CallScriptEvent(scene, "Spawn", 0.0f);
    EnableBodies();
}

// Turns a built car into debris: the health of its occupants goes to 0, throttle and wheel speed
// are cleared, the wheels burst, and the parts are unlinked and given a velocity of their own.
void CCar::ExplodeParts(qimScene* scene)
{
    if (!m_built)
        return;
    if (m_driver)
        m_driver->SetHealth(0.0f);
    if (m_passenger)
        m_passenger->SetHealth(0.0f);
    CallScriptEvent(scene, "Die", 0.0f);
    SetSiren(scene, false);
    SetSkidding(scene, false);
    motorForce = motorForceTarget = m_tuning.motorForce;
    wheelSpeed = throttle = 0.0f;
    Drive(scene, kControlDriven);
    handbrake = true;
    const float fx = static_cast<float>(Rand15() % 100);
    const float fz = static_cast<float>(Rand15() % 100);
    // The push is 300 upwards with a random 0 to 99 along x and z, so the throw varies.
    AddForce(Vec3(fx, 300.0f, fz));
    // This second push acts on one corner, so it tends to turn the car as well as lift it.
    if (CRigidPart* wheel = GetWheelPart(kWheelBL); wheel && wheel->body) {
        const float gx = static_cast<float>(Rand15() % 100);
        const float gz = static_cast<float>(Rand15() % 100);
        dBodyAddForce(wheel->body, gx, 300.0, gz);
    }
    for (int32_t w = 0; w < kWheelCount; ++w)
        BurstWheel(w);
    const Vec3 carPosition = GetWorldMatrix().GetTranslation();
    for (CVehicle* part : m_partList) {
        part->SetGlassQueue(false);
        part->SetBlack(true);
        part->UpdateBoneLink();
        // Saved before Unlink, while the part still hangs on its parent.
        part->homeLocal = part->GetLocalMatrix();
        part->homeParent = part->GetParent();
        if (part->GetParent())
            part->Unlink();
        part->state.lightsOn = part->state.sirenOn = part->state.engineRunning = false;
        part->state.brakeLightTimer = 0.0f;
        const Matrix4 attach = part->GetAttachMatrix();
        // Away from the car's centre at a tenth of the offset, plus 100 up: a part at (80, 20, 0)
        // from the centre gets (8, 102, 0).
        part->debrisVelocity = (attach.GetTranslation() - carPosition) * 0.1f + Vec3(0.0f, 100.0f, 0.0f);
        Matrix4 rotation = attach;
        rotation.SetTranslation(Vec3());
        part->debrisSpin = Quaternion(rotation);
        part->debrisTime = 0.0f;
    }
    StopEngine(scene);
}

// Breaks at most one pane per part: the first unbroken breakable triangle with a corner near the
// point takes its whole connected group with it. The point is in world space, as the corners are
// moved there before the test.
void CCar::BreakGlass(qimScene* scene, const Vec3& point)
{
    CSceneObject* found = scene ? scene->FindObjectByName(CMovableTris::kName) : nullptr;
    // A script may give that name to anything: only shards go to shards.
    auto* shards = dynamic_cast<CMovableTris*>(found);
    // Added to the shards so that they travel on with a moving car.
    const Vec3 base = GetVelocity() * 50.0f;
    for (CVehicle* part : m_partList) {
        const CPMTemplate* model = part->GetTemplate();
        if (!model)
            continue;
        const Matrix4 world = part->GetWorldMatrix();
        bool broke = false;
        for (int32_t i = 0; i < model->GetTriangleCount() && !broke; ++i) {
            // A flag other than 0 marks glass that is already broken. It is set below for the
            // whole group, so a second hit does not throw the same shards again.
            if (!model->IsBreakableTriangle(i) || part->GetTriangleFlag(i) != 0)
                continue;
            const PMTriangle& triangle = model->GetTriangles()[i];
            for (int k = 0; k < 3 && !broke; ++k) {
                const Vec3 corner = model->GetVertices()[triangle.corners[k]] * world;
                const Vec3 d = corner - point;
                // The limit is a squared distance: the root of 1000 is about 31.6 units.
                if (Dot(d, d) >= 1000.0f)
                    continue;
                std::vector<int32_t> group;
                model->CollectConnectedTriangles(i, group);
                for (int32_t j : group) {
                    MovableTriangle shard;
                    bool glass = false;
                    shard.material = model->GetTriangleWorldVertices(part, j, shard.vertices, glass);
                    const Vec3 first = shard.vertices[0].position;
                    // Shards fly away from the part's origin at 250, judged by their first corner.
                    shard.velocity = (first - world.GetTranslation()).Normalized() * 250.0f + base;
                    shard.lifetime = 2.0f;
                    // With no shard object in the scene the glass still breaks and sounds; only
                    // the flying pieces are left out.
                    if (shards)
                        shards->AddTriangle(shard);
                    part->SetTriangleFlag(j, 1);
                }
                if (!group.empty())
                    part->SetGlassGeometry(false);
                PlaySoundAt(scene, "Sounds\\car\\carhit7.wav", kEffectChannel, point, 0, 0, 0);
                broke = true;
            }
        }
    }
}

void CCar::StartCameraTransition(float duration, const float* yaw0, const float* yaw1, const float* pitch0,
                                 const float* pitch1)
{
    // A running transition is replaced only by one of duration 0. UpdateCamera ends that one
    // before it would divide by the duration, so it serves to cut a transition short.
    if (duration != 0.0f && cameraTransition)
        return;
    transitionTimer = transitionDuration = duration;
    cameraTransition = true;
    const float toRadians = kPi / 180.0f;
    // Yaw comes in degrees and is shifted by half a turn, because UpdateCamera turns by kPi minus
    // cameraYaw: 90 becomes 1.571 + 3.142 = 4.712, which makes a turn of -1.571. Pitch needs no
    // shift.
    yawFrom = yaw0 ? *yaw0 * toRadians + kPi : cameraYaw;
    yawTo = yaw1 ? *yaw1 * toRadians + kPi : cameraYaw;
    pitchFrom = pitch0 ? *pitch0 * toRadians : cameraPitch;
    pitchTo = pitch1 ? *pitch1 * toRadians : cameraPitch;
}

// Works out the follow eye from the angles as they stand, then updates the angles, keeps the eye
// in front of obstacles, smooths it and hands the view to the scene. Mouse movement and
// transitions therefore reach the eye one call later.
void CCar::UpdateCamera(qimScene* scene)
{
    CPMTemplate* model = GetTemplate();
    if (!scene || !model)
        return;
    const float dt = scene->GetFrameTime();
    const float radius = model->GetRadius();
    const float height = model->GetBoxMax().y - model->GetBoxMin().y;
    const Vec3 position = GetWorldMatrix().GetTranslation();
    // At two radii the factor is 2/3 + 1/2, so a car 120 high is looked at 140 above its position.
    // The aim rises as the camera moves out.
    const Vec3 target = position + Vec3(0.0f, height * (m_tuning.cameraDistance / (3.0f * radius) + 0.5f), 0.0f);
    // Between -18 and 72 degrees. Changes made further down are held to this on the next call.
    cameraPitch = std::clamp(cameraPitch, -0.31415927f, 1.2566371f);
    const uint32_t buttons = scene->GetMouseButtons();
    const bool look = (buttons & kMouseMiddleDown) != 0;
    Matrix4 orientation = Matrix4::Identity();
    // Without looking or a transition the yaw is left out, and the eye keeps a fixed bearing to
    // the car.
    if (look || cameraTransition)
        orientation = Matrix4::RotationY(kPi - cameraYaw);
    orientation = orientation * Matrix4::RotationX(cameraPitch);
    if (!cameraTransition) {
        using namespace platform::input;
        // Steps of 50 per call, between radius + 80 and 2.5 radii: for a radius of 200, from 280
        // to 500.
        if ((buttons & kMouseWheelUp) || IsKeyDown(kVkPageUp) || IsKeyDown(kVkSubtract))
            m_tuning.cameraDistance = std::max(m_tuning.cameraDistance - 50.0f, radius + 80.0f);
        if ((buttons & kMouseWheelDown) || IsKeyDown(kVkPageDown) || IsKeyDown(kVkAdd))
            m_tuning.cameraDistance = std::min(m_tuning.cameraDistance + 50.0f, 2.5f * radius);
    }
    Vec3 eye = Vec3(0.0f, 0.0f, m_tuning.cameraDistance) * orientation;
    // Raised after the turn but before the car's matrix is applied, so the 50 counts along the
    // car's own up axis.
    eye.y += 50.0f;
    eye = eye * GetAttachMatrix();

    bool snap = false;
    if (cameraTransition) {
        transitionTimer -= dt;
        if (transitionTimer <= 0.0f) {
            cameraTransition = false;
        } else {
            // Runs from 0 to 1: with a duration of 2 and 1.5 left, u is 0.25. The timer is above 0
            // here, so the duration is too.
            const float u = 1.0f - transitionTimer / transitionDuration;
            cameraPitch = pitchFrom + u * (pitchTo - pitchFrom);
            cameraYaw = yawFrom + u * (yawTo - yawFrom);
            m_tuning.cameraDistance = 2.0f * radius;
        }
    } else {
        int32_t dx = 0, dy = 0;
        scene->GetMouseDelta(dx, dy);
        if (look) {
            cameraYaw += static_cast<float>(dx) * 0.0033333334f;
            // An idle time other than 0 means the button was up until now. Pressing or releasing
            // it switches the yaw in or out of the eye, so the camera jumps there instead of
            // sliding across.
            if (cameraIdleTime != 0.0f) {
                cameraIdleTime = 0.0f;
                snap = true;
            }
        } else {
            if (cameraIdleTime == 0.0f)
                snap = true;
            cameraIdleTime += dt;
            // After a second without looking, the yaw shrinks by a fifth per call: 1, 0.8, 0.64.
            if (cameraIdleTime > 1.0f)
                cameraYaw *= 0.8f;
        }
        cameraPitch += static_cast<float>(dy) * 0.0033333334f;
    }

    // Keep the eye out of the level's geometry.
    Vec3 u = eye - position;
    float length = u.Length();
    if (length > 0.1f && scene->GetCurrentLevel()) {
        u = u * (1.0f / length);
        // An eye nearer than one radius is probed as if it stood at three, which is also the upper
        // limit.
        if (length < radius)
            length = 3.0f * radius;
        length = std::min(length, 3.0f * radius);
        int steps = 0;
        // Walks outwards from just beyond the car and stops at the first hit, taking the nearer of
        // the two points given to the query. With a radius of 200 and a length of 400 it tries
        // 240, 300 and 360; 21 steps are the most.
        for (float s = radius + 40.0f; s <= length && steps < 21; s += 60.0f, ++steps) {
            const Vec3 candidate = position + u * s;
            std::vector<LevelContact> hits;
            scene->GetCurrentLevel()->QuerySphere(candidate + u * 60.0f, candidate, 30.0f, hits);
            if (!hits.empty()) {
                eye = candidate;
                break;
            }
        }
    }
    // Without a snap a third of the gap is closed per call: 90 becomes 60, then 40. Height is not
    // smoothed.
    if (snap)
        cameraPosition = eye;
    else
        cameraPosition = cameraPosition + (eye - cameraPosition) * (1.0f / 3.0f);
    cameraPosition.y = eye.y;

    // The follow position is kept up to date in first person too, so switching back does not start
    // from an old place. A car without health, or in a transition, uses the follow view.
    if (firstPerson && GetHealth() > 0.0f && !cameraTransition) {
        const Matrix4 world = GetWorldMatrix();
        const Vec3 forward = -Vec3(world.m[2][0], world.m[2][1], world.m[2][2]).Normalized();
        Vec3 fp = position + forward * m_tuning.firstPersonOffset;
        Vec3 helper;
        if (FindHelper("fpcamera", helper, false))
            fp = helper;
        fp.y += 20.0f;
        Matrix4 rotation = world;
        rotation.SetTranslation(Vec3());
        // The half turn points the camera's z axis along the car's forward direction. Inverting
        // the camera's placement then gives the view matrix.
        Matrix4 view = Matrix4::RotationY(kPi) * rotation;
        view.SetTranslation(fp);
        view.Invert();
        scene->SetMatrix(1, view);
    } else {
        scene->LookAt(cameraPosition, target, 0.0f);
    }
}
