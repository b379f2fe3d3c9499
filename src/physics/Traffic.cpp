/*
 * Recycles a pool of cars, their drivers and pedestrians round the camera instead of creating and
 * deleting them during play. InitialUpdate builds the pool from the definitions gathered earlier
 * by AddMember. Each Update asks IsOut about the members in pool order, hides those that have
 * drifted out through TakeOut, and hands one hidden member to Place, which turns to PlaceOffRoad
 * when there is no road network. The renderable flag of the pooled object is the shared mark of
 * being in play: Hide and Show set it, and CountActive, IsOut and the spacing test in Place read
 * it.
 */
#include "physics/Traffic.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Random.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "physics/RoadNetwork.h"
#include "render/PMTemplate.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Leaves height out, so a camera high above a member does not count as far from it.
float HorizontalDistance(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

Vec3 PositionOf(CModelObject* object) { return object->GetWorldMatrix().GetTranslation(); }

float RadiusOf(CModelObject* object) { return object->GetTemplate() ? object->GetTemplate()->GetRadius() : 0.0f; }

// Looks at the first part only, and takes an object with no assembly, no parts or no body as
// asleep, so IsOut can drop such members at its short resting range too.
bool BodyAsleep(CModelObject* object)
{
    CRigidAssembly* assembly = object->AsRigidAssembly();
    if (!assembly || assembly->GetParts().empty())
        return true;
    dxBody* body = assembly->GetParts().front()->body;
    return !body || !dBodyIsEnabled(body);
}

void Hide(CModelObject* object)
{
    object->SetRenderable(false);
    object->SetUpdatable(false);
    if (CRigidAssembly* assembly = object->AsRigidAssembly())
        assembly->DisableBodies();
}

// Does not bring back the bodies that Hide disabled. A caller that wants physics must enable them
// itself: Place does so for a car before the spawn command and for a character after Show.
void Show(CModelObject* object)
{
    object->SetRenderable(true);
    object->SetUpdatable(true);
}

void SendSpawn(qimScene* scene, CModelObject* object, const Vec3& position, float heading)
{
    // The record lives on this stack frame, so a handler must copy what it wants to keep beyond
    // the call.
    ActorRecord record;
    record.type = kRecordSpawn;
    record.position = position;
    record.value = heading;
    object->OnCommand(scene, kMsgActor, &record);
}

// A hook that ran and answered 0 or less cancels; a missing hook does not.
bool HookCancels(qimScene* scene, const char* name, std::initializer_list<HookArg> args)
{
    std::vector<HookResult> results;
    // A hook that ran but returned nothing lets the spawn go on. Negating "> 0.0" also makes a NaN
    // answer cancel.
    return CallScriptHook(scene, name, args, 1, &results) && !results.empty() && !(results[0].number > 0.0);
}

} // namespace

CTraffic::CTraffic() = default;

// The pool holds plain pointers to objects that InitialUpdate queued into the level, so nothing is
// deleted here.
CTraffic::~CTraffic() = default;

void CTraffic::AddMember(const TrafficMemberRecord& member)
{
    // The pool keeps pointers to these elements. A push_back after InitialUpdate may reallocate
    // the vector and leave them dangling, so every definition has to be added before it.
    m_definitions.push_back(member);
}

int32_t CTraffic::Limit(int32_t density, float hour)
{
    // The hour wraps at 24 and the halving rounds down: Limit(9, 27.5) sees 3.5 and returns 4. An
    // hour of exactly 5 gets the full density.
    return std::fmod(hour, 24.0f) < 5.0f ? density / 2 : density;
}

bool CTraffic::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    CLevelController* controller = scene ? scene->GetLevelController() : nullptr;
    // Without a controller or a level the pool stays empty, and Update then returns at once.
    if (!controller || !level)
        return true;
    auto create = [&](const std::string& className) -> CModelObject* {
        void* model = nullptr;
        CModelObject* object = nullptr;
        controller->CreateObjectByName(scene, className.c_str(), &model, &object);
        // Both outputs are needed. If one is missing the object is deleted, and the caller leaves
        // out that member or leaves its car without a driver.
        if (!object || !model) {
            delete object;
            return nullptr;
        }
        object->SetTemplate(static_cast<CPMTemplate*>(model));
        return object;
    };
    std::vector<CModelObject*> drivers;
    m_pool.reserve(m_pool.size());
    for (const TrafficMemberRecord& definition : m_definitions) {
        for (int32_t i = 0; i < definition.count; ++i) {
            CModelObject* object = create(definition.firstName);
            if (!object)
                continue;
            object->EnableClipDistance(false);
            object->SetAnimation(0, 0.0f);
            object->SetGenNormals(true);
            object->SetLocalMatrix(Matrix4::Identity());
            object->InitialUpdate(scene, level);
            level->QueueInsertion(object, true);
            level->FlushPendingObjects(scene);
            TrafficMember member;
            member.object = object;
            member.definition = &definition;
            member.character = object->AsCharacter();
            member.car = object->AsCar();
            // Members start hidden, so IsOut reports them as out and Update can pick them like any
            // member taken out later.
            Hide(object);
            if (member.car) {
                // Cars get 1.5 times the ranges of walkers, both when IsOut drops them and when
                // Place chooses a radius: the outer limit of 7000 becomes 10500.
                member.rangeScale = 1.5f;
                if (!definition.secondName.empty()) {
                    member.car->engineRunning = true;
                    if (CModelObject* driver = create(definition.secondName)) {
                        driver->EnableClipDistance(true);
                        driver->SetGenNormals(true);
                        driver->SetLocalMatrix(Matrix4::Identity());
                        driver->InitialUpdate(scene, level);
                        member.driver = driver->AsCharacter();
                        drivers.push_back(driver);
                    }
                }
            }
            m_pool.push_back(member);
        }
    }
    // Drivers go in as one batch, and the flush comes before EnterCar, so that car and driver are
    // both in the level when they are joined.
    for (CModelObject* driver : drivers)
        level->QueueInsertion(driver, true);
    level->FlushPendingObjects(scene);
    for (TrafficMember& member : m_pool) {
        if (member.car && member.driver)
            member.driver->EnterCar(scene, member.car, roadNetwork, false);
    }
    // Shuffle with the C generator's numbers.
    for (size_t i = m_pool.size(); i > 1; --i)
        std::swap(m_pool[i - 1], m_pool[static_cast<size_t>(Rand15()) % i]);
    // Update scans the pool from the front and stops at its first pick, so without the shuffle
    // above the classes defined first would be favoured.
    return true;
}

void CTraffic::CountActive(int32_t& cars, int32_t& driverless, int32_t& others) const
{
    cars = driverless = others = 0;
    for (const TrafficMember& member : m_pool) {
        if (!member.object->IsRenderable())
            continue;
        if (member.car) {
            ++cars;
            driverless += member.car->GetDriver() ? 0 : 1;
        } else {
            ++others;
        }
    }
}

bool CTraffic::IsOut(TrafficMember& member, const Vec3& camera, const Vec3& forward, float dt) const
{
    CModelObject* object = member.object;
    const Vec3 position = PositionOf(object);
    const float d = HorizontalDistance(camera, position);
    // A hidden member is out wherever it stands, and its behind time is left alone.
    if (!object->IsRenderable())
        return true;
    float g = member.rangeScale;
    // With the siren on and the driver's mood from -100 to just below 0, a car stays in play twice
    // as far: g becomes 3.0 and the outer limit grows from 10500 to 21000.
    if (member.car && member.car->sirenOn && member.driver && member.driver->mood >= -100 && member.driver->mood < 0)
        g *= 2.0f;
    bool out = false;
    const Vec3 to(position.x - camera.x, 0.0f, position.z - camera.z);
    const float r = member.car && !member.car->GetDriver() ? 1500.0f : 3000.0f;
    // A member behind the camera must stay beyond the range for more than 2 seconds in a row; one
    // frame in front or nearer resets the time. For a car at scale 1.5 the range is 4500 with a
    // driver and 2250 without.
    if (Dot(to, forward) < 0.0f && d > g * r) {
        member.behindTime += dt;
        out = member.behindTime > 2.0f;
    } else {
        member.behindTime = 0.0f;
    }
    // This test and the outer limit below ignore the viewing direction and wait for no timer. A
    // resting car goes beyond 2250, unless its constraint particles are enabled.
    if (BodyAsleep(object) && !object->GetConstraintParticles().IsEnabled() && d > 1500.0f * g)
        out = true;
    if (d > 7000.0f * g)
        out = true;
    // The last two tests overrule every reason found above, so they must stay at the end.
    if (object->GetParent())
        out = false;
    // A car is kept while the driver who left it is still visible within 5000 * g of the camera,
    // normally 7500. Place hides the driver of a parked car, so parked cars are not held back by
    // this.
    if (member.car && !member.car->GetDriver() && member.driver && member.driver->IsRenderable() &&
        HorizontalDistance(camera, PositionOf(member.driver)) < 5000.0f * g)
        out = false;
    return out;
}

// Returns a car's own driver to a fresh state. EnterCar runs only if the driver's vehicle is not
// already this car, but SetDriver runs either way: Place clears the car's driver when parking, and
// the car must get the driver back even if the driver still has it as vehicle.
void CTraffic::SeatDriver(qimScene* scene, TrafficMember& member)
{
    CCharacter* driver = member.driver;
    if (!driver || !member.car)
        return;
    if (driver->GetVehicle() != member.car)
        driver->EnterCar(scene, member.car, roadNetwork, false);
    driver->SetHealth(100.0f);
    driver->mood = 0;
    driver->attackRange = driver->attackRangeCopy;
    driver->SetRenderable(true);
    driver->SetUpdatable(true);
    member.car->SetDriver(driver);
}

void CTraffic::TakeOut(qimScene* scene, TrafficMember& member)
{
    Hide(member.object);
    member.behindTime = 0.0f;
    if (CCar* car = member.car) {
        car->StopEngine(scene);
        car->SetSiren(scene, false);
        car->Respawn();
        car->SetHealth(100.0f);
        // A remainder of 0 to 254 gives a value from 0.1 to about 0.996, so a recycled car does
        // not start at 0.
        car->SetNumberFloat("fuel", static_cast<float>(Rand15() % 255) * 0.0035294117f + 0.1f);
        SeatDriver(scene, member);
    }
}

bool CTraffic::Update(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level || m_pool.empty())
        return true;
    // The network is a level object: once it has left, it is forgotten.
    if (roadNetwork && level->FindObjectIndex(roadNetwork) < 0)
        roadNetwork = nullptr;
    const Matrix4 inverseView = scene->GetMatrix(2);
    const Vec3 camera = inverseView.GetTranslation();
    // Flattened to match the horizontal ranges. When the camera looks straight up or down nothing
    // is left to normalise, so +Z stands in.
    Vec3 forward(inverseView.m[2][0], 0.0f, inverseView.m[2][2]);
    forward = forward.Length() > 1e-6f ? forward.Normalized() : Vec3(0, 0, 1);
    const float dt = scene->GetFrameTime();
    // The hour last set; the dome's own clock follows it once its colours are made.
    const float hour = scene->GetSkyDome()->GetBaseTime();
    // Text that does not start with a number reads as 0, and then no member is placed.
    const int32_t density = static_cast<int32_t>(std::atof(scene->GetProperty("TrafficDensity").c_str()));
    const int32_t limit = Limit(density, hour);
    int32_t cars = 0, driverless = 0, others = 0;
    CountActive(cars, driverless, others);

    TrafficMember* chosen = nullptr;
    for (TrafficMember& member : m_pool) {
        const bool wasActive = member.object->IsRenderable();
        const bool out = IsOut(member, camera, forward, dt);
        if (out && wasActive) {
            TakeOut(scene, member);
            if (member.car) {
                --cars;
                driverless -= member.car->GetDriver() ? 0 : 1;
            } else {
                --others;
            }
        }
        // A member taken out a moment ago qualifies too, its place being already free in the
        // counts. Cars and others are each held to the limit: a limit of 10 allows 10 cars and 10
        // walkers. The coin flip passes over about half the candidates, so the front of the pool
        // is not picked every time.
        if (out && (member.car ? cars : others) < limit && (Rand15() & 1)) {
            chosen = &member;
            // Ends the whole scan: members further on are not tested, and their behind time does
            // not advance, until a later frame.
            break;
        }
    }
    if (chosen)
        Place(scene, *chosen, camera, forward, hour);
    if (roadNetwork) {
        // A reservation lasts for one update. It is cleared only after Place has had the chance to
        // respect it, so it must be set again for each frame.
        roadNetwork->reservedRoad = nullptr;
        roadNetwork->reservedLane = -1;
    }
    return true;
}

bool CTraffic::Place(qimScene* scene, TrafficMember& member, const Vec3& camera, const Vec3& forward, float hour)
{
    if (!roadNetwork)
        return PlaceOffRoad(scene, member, camera, forward);
    CModelObject* object = member.object;
    const float g = member.rangeScale;
    // A draw of 0 to 32767 adds 0 to 500, so R runs from 6500 to 7000 times g, or 9750 to 10500
    // for a car. A larger radius would pass the outer limit in IsOut, which would drop the new
    // member straight away.
    const float R = (static_cast<float>(Rand15()) * 0.015259255f + 6500.0f) * g;
    CCar* car = member.car;
    int32_t cars = 0, driverless = 0, others = 0;
    CountActive(cars, driverless, others);
    const int32_t parkedChance = static_cast<int32_t>(scene->GetScriptHost()->GetLuaNumber("ParkedChance"));
    // ParkedChance works as a percentage: 30 accepts the draws 0 to 29. Cars with a radius above
    // 500 are not parked.
    bool parked = car && Rand15() % 100 < parkedChance && RadiusOf(object) <= 500.0f;
    // Holds down the number of driverless cars, parked or abandoned: with three already out, this
    // one is placed to drive instead.
    if (driverless > 2)
        parked = false;
    CRoad* road = nullptr;
    uint8_t side = 0;
    int32_t lane = 0;
    Vec3 p;
    // Walkers and parked cars use the roadside strips, driving cars a lane. Only the last call
    // fills lane, so it stays 0 for a parked car.
    if (!car)
        p = roadNetwork->FindSpawnPoint(R, camera, forward, true, road, side, nullptr, false);
    else if (parked)
        p = roadNetwork->FindSpawnPoint(R, camera, forward, true, road, side, nullptr, true);
    else
        p = roadNetwork->FindSpawnPoint(R, camera, forward, false, road, side, &lane, false);
    if (!road)
        return false;
    // Blocked by a member of the same class nearby, a placed model, or a pedestrian.
    for (const TrafficMember& other : m_pool) {
        if (&other == &member || !other.object->IsRenderable() || other.object->GetClassId() != object->GetClassId())
            continue;
        const float D = HorizontalDistance(PositionOf(other.object), p);
        // Two cars of radius 200 at scale 1.5 need 2.4 * 400 / 1.5 = 640 between their centres.
        if (D * g < 2.4f * (RadiusOf(other.object) + RadiusOf(object)))
            return false;
    }
    if (parked && roadNetwork->IsObjectWithinRadius(p, 1.2f * RadiusOf(object)))
        return false;
    if (member.character && !scene->GetActorRegistry()->IsPlaceFree(member.character, p, 30.0f))
        return false;
    PickResult hit;
    // The vertical ray moves p onto the road surface; when it hits nothing, p keeps its height.
    if (roadNetwork->IntersectRay(hit, p + Vec3(0, 10000, 0), p - Vec3(0, 10000, 0)))
        p = hit.point;
    const Vec3 along = road->nodeB && road->nodeA ? road->nodeB->position - road->nodeA->position : Vec3(0, 0, 1);
    float heading = HeadingAngle(along);
    const std::string templateName = object->GetTemplate() ? object->GetTemplate()->GetName() : std::string();
    if (!car) {
        // Asked before the object is changed, so a cancelled spawn leaves the member hidden and
        // open to a later pick.
        if (HookCancels(scene, "character_TrafficSpawn", {HookArg::Object(object), templateName, p.x, p.y, p.z}))
            return false;
        bool forwardFlag = true;
        // About half of the walkers face from node B towards node A. The half turn goes whichever
        // way keeps the angle between 0 and 2 pi: 4.0 becomes about 0.86, and 1.0 about 4.14.
        if (Rand15() % 2 != 0) {
            heading = heading > kPi ? heading - kPi : heading + kPi;
            forwardFlag = false;
        }
        SendSpawn(scene, object, p + Vec3(0, 100, 0), heading);
        Show(object);
        if (CCharacter* c = member.character) {
            c->roadNetwork = roadNetwork;
            c->currentRoad = c->previousRoad = road;
            c->direction = forwardFlag;
            c->side = side != 0;
            c->SetFadeLevel(-1.0f);
            c->GetConstraintParticles().Enable(false);
            c->SetHealth(100.0f);
            c->mood = 0;
            c->EnableBodies();
        }
        return true;
    }
    bool forwardFlag = true;
    // The lower half of the lanes runs from node B to node A: lane 0 of two, lanes 0 and 1 of
    // four. A parked car, with its lane of 0, is turned this way too.
    if (lane < road->GetLaneCount() / 2) {
        heading = heading > kPi ? heading - kPi : heading + kPi;
        forwardFlag = false;
    }
    Vec3 laneStart, laneEnd;
    road->GetLanePosition(lane, laneStart, laneEnd);
    // Keeps the car about 1.41 radii from both ends of the lane, 424 for a radius of 300, so that
    // it does not appear right at a junction.
    const float keep = std::sqrt(2.0f) * RadiusOf(object);
    if (HorizontalDistance(p, laneStart) < keep)
        return false;
    if (!parked && road == roadNetwork->reservedRoad && lane == roadNetwork->reservedLane)
        return false;
    if (HorizontalDistance(p, laneEnd) < keep)
        return false;
    if (HookCancels(scene, "car_TrafficSpawn",
                    {HookArg::Object(object), templateName, parked ? 1 : 0, p.x, p.y, p.z}))
        return false;
    car->EnableBodies();
    SendSpawn(scene, object, p + Vec3(0, 50, 0), -heading);
    Show(object);
    car->engineRunning = true;
    car->ResetApproach(false);
    car->ResetDoors();
    car->SetFadeLevel(-1.0f);
    if (parked) {
        car->driverlessTime = 30.0f;
        car->SetRemote(true, true);
    }
    if (CCharacter* driver = member.driver) {
        driver->roadNetwork = roadNetwork;
        driver->direction = forwardFlag;
        driver->currentRoad = driver->previousRoad = road;
        driver->side = side != 0;
        driver->lane = lane;
        SeatDriver(scene, member);
    }
    // After 19 and up to 21 the lights are drawn by lot: the remainders 51 to 99 switch them on,
    // 49 in 100.
    car->lightsOn = hour < 8.0f || hour > 21.0f || (hour > 19.0f && Rand15() % 100 > 50);
    // Must follow SeatDriver, which shows the driver and gives it to the car. Parking undoes both,
    // so CountActive sees a driverless car, while member.driver keeps the pairing for the next
    // TakeOut.
    if (parked) {
        if (member.driver) {
            member.driver->SetUpdatable(false);
            member.driver->SetRenderable(false);
        }
        car->lightsOn = false;
        car->controlMode = kControlDriven;
        car->throttle = 0.0f;
        car->engineRunning = false;
        car->SetDriver(nullptr);
    }
    return true;
}

bool CTraffic::PlaceOffRoad(qimScene* scene, TrafficMember& member, const Vec3& camera, const Vec3& forward)
{
    CLoadedLevel* level = scene->GetCurrentLevel();
    // Up to eleven draws for a direction within about 66 degrees of forward, which is a cosine
    // above 0.4. The first one that fits ends the loop, whether or not the ray finds ground.
    for (int attempt = 0; attempt < 11; ++attempt) {
        Vec3 direction(static_cast<float>(Rand15()) * 255.0f / 32767.0f - 128.0f, 0.0f,
                       static_cast<float>(Rand15()) * 0.00778222f - 128.0f);
        direction = direction.Normalized();
        // Gives 3000 to 5000, without the member's range scale.
        const float distance = static_cast<float>(Rand15()) * 0.06103702f + 3000.0f;
        if (Dot(direction, forward) <= 0.4f)
            continue;
        Vec3 top = camera + direction * distance;
        top.y = camera.y + 5000.0f;
        PickResult hit;
        // The ray runs from 5000 above the camera to 15000 below it. On a miss the member stays
        // hidden and can be picked again in a later frame.
        if (level && level->IntersectRay(hit, top, top - Vec3(0, 20000, 0))) {
            const float heading = static_cast<float>(static_cast<int32_t>(static_cast<float>(Rand15()) * 0.010956145f)) *
                                  kPi / 180.0f;
            SendSpawn(scene, member.object, hit.point + Vec3(0, 10, 0), heading);
            Show(member.object);
            if (CRigidAssembly* assembly = member.object->AsRigidAssembly())
                assembly->EnableBodies();
        }
        return true;
    }
    return false;
}
