/*
 * Builds a car from a model template and keeps its body, wheels, movable parts and joints together
 * until it leaves the level. AddPart takes the model's numbers from CarModelTuning, lets a script
 * replace them in RunCarSettings, then makes the body, the wheel and door objects and last the
 * joints. m_parts holds the rigid parts, body first; m_partList holds the scene objects, with the
 * car itself last. m_built turns true only at the end of a complete build, and OnRemove clears it
 * along with the joints and pointers.
 */
#include "physics/Car.h"

#include <ode/ode.h>

#include <cctype>
#include <cstring>
#include <new>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "render/PMTemplate.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265358979f;

CConsoleLines* CarConsole(qimScene* scene) { return scene ? scene->GetConsole() : nullptr; }

struct ModelRow {
    const char* names[2];
    const char* sound;
    float motorForce, maxSpeed, bodyMass, wheelDrop, travel;
    bool firstPersonAtRadius;
};

// CarModelTuning takes the first row with a matching name, and a row may serve two models. Values
// follow the order of ModelRow's fields.
const ModelRow kModels[] = {
    {{"models\\pikap", nullptr}, "Sounds\\car\\diesel.wav", 20, 45, 0.5f, 20, 30, true},
    {{"models\\furgon", "models\\furgon1"}, "Sounds\\car\\diesel.wav", 20, 35, 0.5f, 20, 30, true},
    {{"models\\universal", nullptr}, "Sounds\\car\\med.wav", 20, 20, 0.7f, 15, 30, false},
    {{"models\\bus", nullptr}, "Sounds\\car\\diesel.wav", 40, 30, 3.0f, 15, 30, true},
    {{"models\\jeep", nullptr}, "Sounds\\car\\med.wav", 15, 10, 1.0f, 15, 30, false},
    {{"models\\taxi", nullptr}, "Sounds\\car\\low.wav", 20, 30, 0.5f, 20, 30, false},
    {{"models\\tcar1", nullptr}, "Sounds\\car\\med.wav", 20, 40, 0.5f, 20, 30, false},
    {{"models\\police", nullptr}, "Sounds\\car\\low.wav", 20, 45, 0.5f, 20, 30, false},
    {{"models\\concept", nullptr}, "Sounds\\car\\med.wav", 30, 60, 50.0f, 20, 30, false},
    {{"models\\concept2", nullptr}, "Sounds\\car\\med.wav", 30, 50, 0.5f, 10, 20, false},
    {{"models\\concept3", nullptr}, "Sounds\\car\\med.wav", 30, 60, 0.4f, 5, 20, false},
    {{"models\\concept4", "models\\concept6"}, "Sounds\\car\\sport.wav", 30, 60, 0.5f, 0, 30, false},
    {{"models\\concept5", nullptr}, "Sounds\\car\\med.wav", 30, 60, 0.5f, 0, 30, false},
    {{"models\\concept7", "models\\concept8"}, "Sounds\\car\\sport.wav", 30, 60, 0.5f, 0, 30, false},
};

// A movable part's helper and how it hinges.
struct MovableRow {
    const char* helper;
    int32_t kind;
    // Radians, counted from a closed angle of 0; the sign gives the direction of the swing.
    float openAngle;
    bool swingSign;
    bool rotateAboutY;
    bool leftSide;
    bool frontLights;
};

bool HasWhitespace(const std::string& text)
{
    for (char c : text) {
        // isspace is undefined for negative values, which a plain char can have, hence the cast.
        if (std::isspace(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

// The place of a name in the list is its CarWheel number, so the list must keep the order of the
// enum. On -1 AddPart goes on to try the movable parts.
int32_t WheelOfHelper(const char* name)
{
    static const char* const links[kWheelCount] = {"PHYS_WHEEL_BL_LINK", "PHYS_WHEEL_BR_LINK", "PHYS_WHEEL_FL_LINK",
                                                   "PHYS_WHEEL_FR_LINK"};
    for (int32_t w = 0; w < kWheelCount; ++w) {
        if (EqualNoCase(name, links[w]))
            return w;
    }
    return -1;
}

Quaternion WorldRotation(const Matrix4& world)
{
    Matrix4 rotation = world;
    rotation.SetTranslation(Vec3());
    rotation.SetScale(Vec3(1.0f, 1.0f, 1.0f));
    return Quaternion(rotation);
}

} // namespace

// Starts from a full reset, so nothing of an earlier tuning survives, then copies the matching row
// over it. With a radius of 400 the bus gets a first-person offset of 400, the taxi 250, and both
// a camera distance of 800. Fields without a column, such as steeringLock, keep their defaults.
void CarModelTuning(const std::string& templateName, float radius, CarTuning& tuning, std::string& engineSound)
{
    tuning = CarTuning();
    engineSound = "Sounds\\car\\med.wav";
    tuning.firstPersonOffset = radius - 150.0f;
    for (const ModelRow& row : kModels) {
        if (!EqualNoCase(templateName, row.names[0]) && !(row.names[1] && EqualNoCase(templateName, row.names[1])))
            continue;
        engineSound = row.sound;
        tuning.motorForce = row.motorForce;
        tuning.maxSpeed = row.maxSpeed;
        tuning.bodyMass = row.bodyMass;
        tuning.wheelDrop = row.wheelDrop;
        tuning.suspensionTravel = row.travel;
        tuning.firstPersonOffset = row.firstPersonAtRadius ? radius : radius - 150.0f;
        break;
    }
    tuning.cameraDistance = 2.0f * radius;
    tuning.defaultMaxSpeed = tuning.maxSpeed;
}

int32_t& CCar::CarCounter()
{
    static int32_t counter = 0;
    return counter;
}

// Motor force and speeds are zero until AddPart replaces the whole tuning. The index is taken
// before the counter goes up: the first car gets 0, the second 1.
CCar::CCar()
{
    SetClassId(kClassCar);
    SetHealth(100.0f);
    partKind = kPartBody;
    m_tuning.steeringLock = 0.0f;
    m_tuning.motorForce = 0.0f;
    m_tuning.maxSpeed = 0.0f;
    m_tuning.defaultMaxSpeed = 0.0f;
    m_carIndex = CarCounter()++;
    NewSecurityCode();
}

CCar::~CCar()
{
    DeleteDecals();
    DestroyJoints();
}

CSceneObject* CCar::CreateInstance()
{
    return new (std::nothrow) CCar;
}

void CCar::DestroyJoints()
{
    // Looping over references clears the stored pointers themselves, so the destructor can call
    // this again after OnRemove without destroying a joint twice.
    for (dxJoint*& joint : m_joints) {
        if (joint)
            dJointDestroy(joint);
        joint = nullptr;
    }
}

bool CCar::OnRemove(qimScene* scene)
{
    // The joints and bodies live in the level's world: they go when the car leaves it.
    DestroyJoints();
    // From here GetWheelPart gives null, and Spawn and ExplodeParts return at once. The wheel and
    // part pointers are only forgotten here, not deleted.
    m_built = false;
    m_partList.clear();
    for (CVehicle*& wheel : m_wheels)
        wheel = nullptr;
    // Queries must not find a car that has left (it may be deleted next).
    if (scene)
        scene->GetActorRegistry()->Remove(this);
    return CVehicle::OnRemove(scene);
}

bool CCar::SetUpdatable(bool updatable)
{
    for (CVehicle* wheel : m_wheels) {
        if (wheel)
            wheel->SetUpdatable(updatable);
    }
    for (CVehicle* part : m_partList) {
        // The car is in its own list; without this test the virtual call would come back here
        // without end.
        if (part && part != this)
            part->SetUpdatable(updatable);
    }
    return CVehicle::SetUpdatable(updatable);
}

bool CCar::SetRenderable(bool renderable)
{
    for (CVehicle* wheel : m_wheels) {
        if (wheel)
            wheel->SetRenderable(renderable);
    }
    for (CVehicle* part : m_partList) {
        if (part && part != this)
            part->SetRenderable(renderable);
    }
    return CVehicle::SetRenderable(renderable);
}

bool CCar::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    const bool result = CVehicle::InitialUpdate(scene, level);
    if (scene) {
        CallScriptHook(scene, "car_InitialUpdate",
                       {HookArg::Object(this), GetTemplate() ? GetTemplate()->GetName() : std::string()});
        // Entered in both lists, the car can be found at once through the front one and still
        // after the next swap.
        scene->GetActorRegistry()->Add(this, true);
        scene->GetActorRegistry()->Add(this, false);
    }
    return result;
}

// Part 0 is the body, so wheel w is part w + 1. The answer is null during a build too, which is
// why AddPart reads m_parts directly.
CRigidPart* CCar::GetWheelPart(int32_t wheel) const
{
    if (!m_built || wheel < 0 || wheel >= kWheelCount || m_parts.size() < static_cast<size_t>(kWheelCount + 1))
        return nullptr;
    return m_parts[static_cast<size_t>(wheel) + 1];
}

Vec3 CCar::GetVelocity() const
{
    const CRigidPart* body = GetBodyPart();
    if (!body || !body->body)
        return Vec3();
    const dReal* v = dBodyGetLinearVel(body->body);
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

CSceneObject* CCar::SetDriver(CSceneObject* driver)
{
    CSceneObject* old = m_driver;
    // An empty seat does not overwrite the previous driver: when A gets out and B gets in, A stays
    // the previous one until B leaves.
    if (old != driver && old)
        m_previousDriver = old;
    m_driver = driver;
    return old;
}

// Only a query that is not raw gets the computed exit points; a raw one, or a null name, goes on
// to the base class.
bool CCar::FindHelper(const char* name, Vec3& position, bool raw)
{
    if (!raw && name && EqualNoCase(name, "Driver_outpt"))
        return GetDriverExit(position);
    if (!raw && name && EqualNoCase(name, "Passenger_outpt"))
        return GetPassengerExit(position);
    return CVehicle::FindHelper(name, position, raw);
}

bool CCar::GetDriverExit(Vec3& out)
{
    out = driverExit * GetWorldMatrix();
    return true;
}

bool CCar::GetPassengerExit(Vec3& out)
{
    out = passengerExit * GetWorldMatrix();
    return true;
}

// Gives the first match in list order. The hood and the frontlights covers share kPartHood, so on
// a model with both, the one whose helper comes first is returned.
CVehicle* CCar::FindPartByKind(int32_t kind) const
{
    for (CVehicle* part : m_partList) {
        if (part && part->partKind == kind)
            return part;
    }
    return nullptr;
}

void CCar::ResetDoors()
{
    for (CVehicle* part : m_partList) {
        if (part)
            part->state.ResetClosed();
    }
}

// Passes the present numbers to the script and takes back twelve results. Result i replaces
// argument i + 1, because the template name goes in first and does not come back: result 1 is the
// new maxSpeed. With no script state, a failed call or fewer results, the tuning stays as it is.
void CCar::RunCarSettings(qimScene* scene, const std::string& templateName)
{
    if (!scene || !scene->GetScriptHost()->GetState())
        return;
    CarTuning& t = m_tuning;
    std::vector<HookResult> r;
    const bool called = CallScriptHook(
        scene, "CarSettings",
        {templateName, t.motorForce, t.maxSpeed, t.suspensionStiffness, t.bodyMass, t.spareFactor, t.steeringLock,
         t.wheelDrop, t.suspensionTravel, 1.0, t.wheelFriction, t.wheelInset, m_engineSound},
        12, &r);
    if (!called || r.size() < 12)
        return;
    auto f = [&r](int i) { return static_cast<float>(r[static_cast<size_t>(i)].number); };
    t.motorForce = f(0);
    t.maxSpeed = f(1);
    t.suspensionStiffness = f(2);
    t.bodyMass = f(3);
    t.spareFactor = f(4);
    t.steeringLock = f(5);
    t.wheelDrop = f(6);
    t.suspensionTravel = f(7);
    t.wheelMass = f(8);
    t.wheelFriction = f(9);
    t.wheelInset = f(10);
    // A missing name keeps the sound; one with blanks would split the sound lines.
    const std::string& sound = r[11].text;
    if (sound.empty())
        return;
    // The numbers above are already taken at this point; a refusal concerns the sound alone.
    if (HasWhitespace(sound) || sound.size() > 200) {
        LogMessage(CarConsole(scene), "CarSettings: engine sound '%.64s' refused, kept '%s'", sound.c_str(),
                   m_engineSound.c_str());
        return;
    }
    m_engineSound = sound;
}

bool CCar::AddPart(qimScene* scene, CLoadedLevel* level)
{
    // Stays false until the last step, so a build that stops early leaves a car that counts as not
    // built.
    m_built = false;
    CPMTemplate* model = GetTemplate();
    if (!level || !model)
        return false;
    const std::string name = model->GetName();

    // 1-5: state and tuning.
    SetNumberFloat("fuel", 1.0f);
    steeringAngle = throttle = wheelSpeed = 0.0f;
    cameraPitch = kPi / 16.0f;
    collideWithOthers = true;
    CarModelTuning(name, model->GetRadius(), m_tuning, m_engineSound);
    // Has to follow CarModelTuning, which wipes the tuning, and come before the default speed and
    // motor force are copied from what the script left.
    RunCarSettings(scene, name);
    m_tuning.defaultMaxSpeed = m_tuning.maxSpeed;
    motorForce = motorForceTarget = m_tuning.motorForce;

    const bool reversed = EqualNoCase(name, "models\\concept7") || EqualNoCase(name, "models\\concept8");
    const bool concept8 = EqualNoCase(name, "models\\concept8");
    const bool bus = EqualNoCase(name, "models\\bus");
    // kPi / 3 is 60 degrees and 0.3665 is 21. The reversed models swing hood and boot the opposite
    // way; on concept8 the doors do not turn about Y and the left one opens to -60 like the right.
    const MovableRow movables[] = {
        {"hood", kPartHood, reversed ? -kPi / 3 : kPi / 3, !reversed, false, false, false},
        {"frontlights", kPartHood, 0.36651915f, true, false, false, true},
        {"boot", kPartBoot, reversed ? kPi / 3 : -kPi / 3, reversed, false, false, false},
        {"doorright", kPartRightDoor, -kPi / 3, true, !concept8, false, false},
        {"doorleft", kPartLeftDoor, concept8 ? -kPi / 3 : kPi / 3, true, !concept8, true, false},
    };

    // 6: the body from the collision file.
    for (CRigidPart* part : m_parts)
        delete part;
    m_parts.clear();
    m_partList.clear();
    auto* body = new CRigidPart;
    body->InitFromColFile(level, name + ".col", GetWorldMatrix(), m_tuning.bodyMass);
    body->friction = 100.0f;
    body->includeAttachments = false;
    body->owner = this;
    body->dynamic = true;
    m_parts.push_back(body);
    // The car takes over the body's matrix before its world matrix is read below to place the
    // wheels.
    SetLocalMatrix(body->GetRenderMatrix());

    // 7-8: movable parts and wheel objects from the helpers.
    CPMTemplate* wheelTemplate = scene ? scene->LoadTemplate(name + "\\wheel", level, 0, true, false) : nullptr;
    bool found[kWheelCount] = {};
    const Matrix4 world = GetWorldMatrix();
    const Quaternion rotation = WorldRotation(world);
    for (int32_t i = 0; i < model->GetHelperCount(); ++i) {
        const PMHelper& helper = model->GetHelpers()[i];
        // The length is bounded by the array, so a name that fills it without a closing zero is
        // still read correctly.
        const std::string helperName(helper.name, strnlen(helper.name, sizeof(helper.name)));
        const int32_t w = WheelOfHelper(helperName.c_str());
        if (w >= 0) {
            Vec3 link = helper.position;
            // Left wheels move by +wheelInset along x, right ones by the same amount the other
            // way: with 5, an x of 70 becomes 75 on the left and -70 becomes -75 on the right.
            link.x += (w == kWheelBR || w == kWheelFR) ? -m_tuning.wheelInset : m_tuning.wheelInset;
            // Stored even when no wheel object is made; Spawn and the wheel link records read it
            // later. A second helper for the same wheel replaces the link but makes no second
            // wheel.
            m_wheelLinks[w] = link;
            if (found[w] || !wheelTemplate)
                continue;
            auto* wheel = new CVehicle;
            wheel->SetLodThreshold(5.0f);
            wheel->SetGenNormals(true);
            wheel->EnableClipDistance(false);
            wheel->SetTemplate(wheelTemplate);
            wheel->SetAnimation(0, 0.0f);
            // The wheel hangs wheelDrop below its link in the car's space, and only then is the
            // point moved to the world: a link at y 35 with a drop of 20 gives y 15.
            wheel->SetPositionRotation((link - Vec3(0.0f, m_tuning.wheelDrop, 0.0f)) * world, Vec3(1, 1, 1),
                                       rotation);
            m_wheels[w] = wheel;
            found[w] = true;
            if (scene)
                scene->InsertObject(wheel, level, true);
            else
                level->QueueInsertion(wheel, true);
            wheel->InitialUpdate(scene, level);
            // Its own box body collides with nothing; the car's wheel part carries it.
            wheel->DisableBodies();
            m_partList.push_back(wheel);
            continue;
        }
        for (const MovableRow& row : movables) {
            if (!EqualNoCase(helperName, row.helper))
                continue;
            CPMTemplate* partTemplate =
                scene ? scene->LoadTemplate(name + "\\" + row.helper, level, 0, true, false) : nullptr;
            if (!partTemplate)
                break;
            auto* part = new CVehicle;
            part->SetLodThreshold(5.0f);
            part->SetGenNormals(true);
            part->EnableClipDistance(false);
            part->SetTemplate(partTemplate);
            part->SetAnimation(0, 0.0f);
            // Unlike a wheel, the part gets the helper's position as it stands, without the world
            // matrix, and becomes a child of the car.
            part->SetPositionRotation(helper.position, Vec3(1, 1, 1), rotation);
            part->SetParent(this);
            part->collideWithOthers = false;
            part->collideWithLevel = false;
            VehicleState& s = part->state;
            s.swingSign = row.swingSign;
            s.closedAngle = 0.0f;
            s.openAngle = row.openAngle;
            s.rotateAboutY = row.rotateAboutY;
            s.leftSide = row.leftSide;
            s.frontLights = row.frontLights;
            if (row.frontLights)
                s.latchEnabled = s.latched = s.closingBias = false;
            s.foldingDoor = bus;
            part->partKind = row.kind;
            if (scene)
                scene->InsertObject(part, level, true);
            else
                level->QueueInsertion(part, true);
            part->InitialUpdate(scene, level);
            part->DisableBodies();
            m_partList.push_back(part);
            break;
        }
    }

    // 9-10.
    level->FlushPendingObjects(scene);
    partKind = kPartBody;
    // Puts the body within reach of loops over m_partList. Loops that call a method CCar overrides
    // with such a loop must skip this entry.
    m_partList.push_back(this);
    m_hasSiren = false;
    for (CVehicle* part : m_partList)
        m_hasSiren = m_hasSiren || !part->state.sirens.empty();
    int32_t missing = 0;
    // Without a scene no wheel template is loaded, so such a build ends here as well. The body and
    // the parts made so far stay in their lists, but no joint is made.
    for (int32_t w = 0; w < kWheelCount; ++w)
        missing += m_wheels[w] ? 0 : 1;
    if (missing != 0) {
        LogMessage(CarConsole(scene),
                   "WARNING: some helpers could not be located, not enough helpers to build full car");
        return false;
    }

    // 11: the wheel parts, part w + 1 for wheel w.
    for (int32_t w = 0; w < kWheelCount; ++w) {
        CVehicle* wheel = m_wheels[w];
        wheel->UpdateBoneLink();
        auto* part = new CRigidPart(level, wheel->GetTemplate(), wheel->GetWorldMatrix(), m_tuning.wheelMass,
                                    PartKindSphereHeight);
        part->dynamic = false;
        part->friction = m_tuning.wheelFriction;
        part->owner = this;
        m_wheelRadii[w] = part->GetShape().radius;
        m_parts.push_back(part);
    }

    // 12-13: the joints.
    const float stiffness = m_tuning.suspensionStiffness != 0.0f ? m_tuning.suspensionStiffness : 1.0f;
    for (int32_t w = 0; w < kWheelCount; ++w) {
        CRigidPart* wheelPart = m_parts[static_cast<size_t>(w) + 1];
        // Made outside a joint group, so it has to be destroyed singly, as DestroyJoints does.
        dxJoint* joint = dJointCreateHinge2(level->GetWorld(), nullptr);
        // ODE keeps anchor and axes relative to the attached bodies, so the attachment has to come
        // before both.
        dJointAttach(joint, body->body, wheelPart->body);
        const dReal* anchor = dBodyGetPosition(wheelPart->body);
        dJointSetHinge2Anchor(joint, anchor[0], anchor[1], anchor[2]);
        dJointSetHinge2Param(joint, dParamFMax, m_tuning.motorForce);
        // Axis 1 goes with the car body and is the upright steering axis; axis 2 goes with the
        // wheel and is its axle. Parameters without a number suffix act on axis 1.
        const dReal axis1[3] = {0, -1, 0};
        const dReal axis2[3] = {1, 0, 0};
        dJointSetHinge2Axes(joint, axis1, axis2);
        dJointSetHinge2Param(joint, dParamSuspensionERP, 0.25 * stiffness);
        dJointSetHinge2Param(joint, dParamSuspensionCFM, 0.004 / stiffness);
        // Equal stops lock the steering axis at that angle: the back wheels at 0, the front ones
        // at steeringAngle, which was zeroed above, so the car starts with its wheels straight.
        if (w == kWheelBL || w == kWheelBR) {
            dJointSetHinge2Param(joint, dParamLoStop, 0);
            dJointSetHinge2Param(joint, dParamHiStop, 0);
            dJointSetHinge2Param(joint, dParamVel, 1e20);
        } else {
            dJointSetHinge2Param(joint, dParamLoStop, steeringAngle);
            dJointSetHinge2Param(joint, dParamHiStop, steeringAngle);
        }
        m_joints[w] = joint;
    }

    // 14-16: camera and exit points.
    cameraPosition = GetWorldMatrix().GetTranslation();
    CModelObject::FindHelper("Driver_outpt", driverExit, true);
    // With a left door, x and z come from a corner of its box and only y is kept from the helper.
    // A corner at x 90, z 40 gives an exit at x 150, z 65.
    if (CVehicle* door = FindPartByKind(kPartLeftDoor); door && door->GetTemplate()) {
        const Vec3 edge = door->GetTemplate()->GetBoxMax() * door->GetLocalMatrix();
        driverExit.x = edge.x + 60.0f;
        driverExit.z = edge.z + 25.0f;
    }
    CModelObject::FindHelper("Passenger_outpt", passengerExit, true);
    // On this side the exit lies toward negative x: a corner at x -60, z 40 gives x -160, z 80.
    if (CVehicle* door = FindPartByKind(kPartRightDoor); door && door->GetTemplate()) {
        const Vec3 edge = door->GetTemplate()->GetBoxMax() * door->GetLocalMatrix();
        passengerExit.x = edge.x - 100.0f;
        passengerExit.z = edge.z + 40.0f;
    }
    SetGenNormals(true);
    m_built = true;
    return true;
}

// Console commands address a car by this title. It is what follows the last slash of either kind,
// less the extension: "models\bus.x" gives "bus". A dot in first place is kept, so a name is not
// cut down to nothing.
std::string CCar::GetTitle() const
{
    if (!GetTemplate())
        return std::string();
    std::string title = GetTemplate()->GetName();
    const size_t slash = title.find_last_of("\\/");
    if (slash != std::string::npos)
        title.erase(0, slash + 1);
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0)
        title.erase(dot);
    return title;
}
