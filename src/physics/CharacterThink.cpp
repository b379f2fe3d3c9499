// The behaviour of a character: commanded movement, wandering, reactions to the player,
// attacks and flight on foot; lanes and speeds at the wheel.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Random.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "physics/RoadNetwork.h"
#include "render/PMTemplate.h"
#include "scene/LevelController.h"
#include "env/SkyDome.h"
#include "scene/Scene.h"

namespace {

constexpr float kPi = 3.14159265f;

// A seated character reports its car's position, so distances to a rider are measured to the car.
// An object that is neither a character nor a model yields a default vector.
Vec3 PositionOf(CSceneObject* object)
{
    if (CCharacter* character = object->AsCharacter())
        return character->GetVehicle() ? character->GetVehicle()->GetWorldMatrix().GetTranslation()
                                       : character->GetPosition();
    if (CModelObject* model = object->AsModelObject())
        return model->GetWorldMatrix().GetTranslation();
    return Vec3();
}

// True for a car itself as well as for a character sitting in one, because the controlled object
// can be either.
bool InCar(CSceneObject* object)
{
    if (object->AsCar())
        return true;
    CCharacter* character = object->AsCharacter();
    return character && character->GetVehicle();
}

// Ignores height and skips the square root, so callers compare with squared limits: 9000000 stands
// for 3000 units, 40000 for 200.
float HorizontalDistanceSq(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

} // namespace

// One behaviour step, in order: a commanded walk, the change of mood, then either driving or foot
// behaviour. Later steps may replace the animation state an earlier one set. A character without
// health does nothing.
void CCharacter::Think(qimScene* scene)
{
    if (m_health <= 0.0f)
        return;
    const float dt = FrameTime(scene);
    CLevelController* controller = scene ? scene->GetLevelController() : nullptr;
    CSceneObject* player = controller ? controller->GetControlledObject() : nullptr;
    // The controlled character must not react to itself, so it is treated as having no player.
    if (player == this)
        player = nullptr;
    const Vec3 p = GetPosition();
    CRigidPart* part = m_parts.empty() ? nullptr : m_parts.front();

    // Moving to a commanded point.
    if (moveToTarget && !m_car) {
        const Vec3 d(moveTarget.x - p.x, 0.0f, moveTarget.z - p.z);
        Vec3 facing = moveTarget;
        // The sidestep window. A touch has to push the timer past 0.05 s; from then on it runs by
        // itself up to 1 s, even when the contact has ended. Characters with a turn rate of a full
        // circle or more skip the sidestep.
        const bool avoiding = avoidTimer > 0.05f && avoidTimer < 1.0f && turnRate < 2.0f * kPi;
        if ((part && part->hitPartner) || avoiding)
            avoidTimer += dt;
        // Tested again rather than reusing the flag, since the step just added may have carried
        // the timer over either bound.
        if (avoidTimer > 0.05f && avoidTimer < 1.0f && turnRate < 2.0f * kPi) {
            // A quarter turn of d in the ground plane, so the detour runs square to the path: d =
            // (3, 0, 4) gives s = (-4, 0, 3), whose dot product with d is 0.
            const Vec3 s(-d.z, 0.0f, d.x);
            const Vec3 left = p + s;
            const Vec3 right = p - s;
            facing = HorizontalDistanceSq(left, moveTarget) <= HorizontalDistanceSq(right, moveTarget) ? left : right;
        } else if (avoidTimer >= 1.0f) {
            avoidTimer = 0.0f;
        }
        // Arrival is within about 14 units, the square root of 200. Height is ignored, so a target
        // above or below the character can still be reached.
        if (d.x * d.x + d.z * d.z > 200.0f) {
            SetAnimState(run ? kCharRun : kCharWalk);
            FaceTowards(facing, true);
        } else {
            moveToTarget = false;
            SetAnimState(kCharIdle);
        }
    }

    // Reactions to the player.
    float felony = 0.0f;
    // Stays 0 without a player; ThinkOnFoot returns before using it in that case.
    float distance = 0.0f;
    if (player) {
        felony = player->GetNumberFloat("felony");
        const float distanceSq = HorizontalDistanceSq(PositionOf(player), p) +
                                 (PositionOf(player).y - p.y) * (PositionOf(player).y - p.y);
        distance = std::sqrt(distanceSq);
        // A squared radius that grows with the felony: 1500 units at the lowest, and for felony 10
        // the sum is 4000000 + 2250000 = 6250000, or 2500 units. The factor in a car applies to
        // the square, so the radius grows by about 1.22.
        const float alarm = (40000.0f * felony * felony + 2250000.0f) * (m_car ? 1.5f : 1.0f);
        // Only a neutral character changes mood here, so the script event belongs to the change
        // and is not sent on every step the mood lasts. Being hurt is enough at any distance and
        // with no felony.
        const bool hurt = mood == kMoodNeutral && m_health < 100.0f;
        const bool alarmed = mood == kMoodNeutral && checkFelony && felony > 0.0f && distanceSq < alarm;
        if (hurt || alarmed) {
            if (courage >= 1) {
                CallScriptEvent(scene, "Hate", 0.0f);
                mood = kMoodHate;
            } else {
                CallScriptEvent(scene, "Afraid", 0.0f);
                mood = kMoodAfraid;
                // Flight on foot measures its distances in multiples of this range: with 1500 the
                // character runs below 3000 units, walks below 6000 and then stops.
                attackRange = 1500.0f;
            }
            SetAnimState(kCharRun);
        }
    }

    // Foot behaviour is skipped for everyone in a car; a passenger leaves all decisions to the
    // driver.
    if (m_car) {
        if (!passenger)
            ThinkDriving(scene, player);
        return;
    }
    ThinkOnFoot(scene, player, felony, distance);
}

// Chooses the next point to walk to: on the current road's edge when its geometry is there,
// otherwise 700 units away in a random direction.
void CCharacter::PickWanderTarget(qimScene* /*scene*/)
{
    const Vec3 p = GetPosition();
    if (roadNetwork && currentRoad && currentRoad->renderInfo) {
        const Vec3* v = currentRoad->renderInfo->vertices;
        // Runs from 0 to 254/255, so the point slides along the segment between two vertices
        // without quite reaching the second. A remainder of 51 gives 0.2. Side and direction
        // choose which of the four segments is used.
        const float t = static_cast<float>(Rand15() % 255) / 255.0f;
        if (side)
            wanderTarget = direction ? v[6] + (v[7] - v[6]) * t : v[3] + (v[4] - v[3]) * t;
        else
            wanderTarget = direction ? v[9] + (v[10] - v[9]) * t : v[0] + (v[1] - v[0]) * t;
    } else {
        Vec3 offset(static_cast<float>(Rand15() % 255 - 128), 0.0f, static_cast<float>(Rand15() % 255 - 128));
        // Both components can come out as 0, which has no direction to normalize; +z is used then.
        if (Vec3NormalizeGetLength(offset) <= 0.0f)
            offset = Vec3(0.0f, 0.0f, 1.0f);
        wanderTarget = p + offset * 700.0f;
    }
    // Wander measures its touch delay and its time limit from this moment.
    wanderTimer = 0.0f;
}

// Walks to the wander target and ends the walk on a touch, on arrival or, without a road network,
// after five seconds. On a road, arrival also decides where the next walk leads.
void CCharacter::Wander(qimScene* scene)
{
    const float dt = FrameTime(scene);
    CRigidPart* part = m_parts.empty() ? nullptr : m_parts.front();
    wanderTimer += dt;
    // Touches in the first second are ignored, which gives the character time to walk clear of
    // whatever stopped it before.
    if (part && part->hitPartner && wanderTimer > 1.0f) {
        CLevelController* controller = scene ? scene->GetLevelController() : nullptr;
        if (controller && part->hitPartner == controller->GetControlledObject())
            CallScriptEvent(scene, "TouchPlayer", 0.0f);
        wandering = false;
        SetAnimState(kCharIdle);
        // Turning the direction round makes the next target lie on the segment for the other
        // direction, away from the obstacle. Clearing the partners keeps this contact from
        // counting again.
        direction = !direction;
        part->hitPartner = nullptr;
        part->secondPartner = nullptr;
        return;
    }
    const Vec3 p = GetPosition();
    // Two body radii: with the default 40, the limit is 6400, or 80 units.
    const bool arrived = HorizontalDistanceSq(p, wanderTarget) < 4.0f * bodyRadius * bodyRadius;
    if (!arrived && (roadNetwork || wanderTimer <= 5.0f)) {
        FaceTowards(wanderTarget, true);
        SetAnimState(kCharWalk);
        return;
    }
    FaceTowards(wanderTarget, false);
    wandering = false;
    SetAnimState(kCharIdle);
    if (!roadNetwork || !currentRoad)
        return;
    // One chance in four to change sides, one in four to turn round, and two in four to take
    // another road.
    switch (Rand15() % 4) {
    case 0:
        side = !side;
        break;
    case 1:
        direction = !direction;
        break;
    default: {
        // The previous or next road around the junction at the current end.
        CRoadNode* node = direction ? currentRoad->nodeB : currentRoad->nodeA;
        if (!node || node->roads.empty())
            break;
        const int32_t count = static_cast<int32_t>(node->roads.size());
        int32_t index = 0;
        while (index < count && node->roads[static_cast<std::size_t>(index)] != currentRoad)
            ++index;
        if (index == count)
            break;
        // A step of count - 1 goes one place back in the circular list: from index 0 of 4 it gives
        // 3, while a step of 1 gives 1. With a single road both lead back to it, and the direction
        // below then turns the walker round.
        const int32_t step = Rand15() % 2 == 0 ? count - 1 : 1;
        CRoad* road = node->roads[static_cast<std::size_t>((index + step) % count)];
        previousRoad = currentRoad;
        currentRoad = road;
        // Away from the junction: towards the far end.
        direction = road->nodeA == node;
        break;
    }
    }
}

// Starts or continues wandering, then reacts to the player according to mood: negative moods above
// -101 attack, -101 flees. The mood part runs last, so its animation and heading win over the
// wandering.
void CCharacter::ThinkOnFoot(qimScene* scene, CSceneObject* player, float felony, float distance)
{
    const float dt = FrameTime(scene);
    const Vec3 p = GetPosition();

    // Wandering.
    if (!moveToTarget && idleWalk && m_state == kCharIdle && !wandering && Rand15() % 50 == 0) {
        // An idle character begins to wander with a chance of one in fifty per step, so the
        // average pause depends on how often steps run.
        wandering = true;
        SetAnimState(kCharWalk);
        PickWanderTarget(scene);
    }
    if (wandering)
        Wander(scene);

    if (!player)
        return;
    const bool playerAlive = player->GetHealth() > 0.0f;
    const Vec3 playerAt = PositionOf(player);
    // Taken once up front; the state changes made below do not alter it during this step.
    const bool attacking = m_state == kCharAttack || m_state == kCharAttackClose;

    if (mood < 0 && mood > -101) {
        // Hostility ends when the player dies or has no felony left. With checkFelony off, only
        // the player's death ends it here.
        if (!playerAlive || (felony <= 0.0f && checkFelony)) {
            if (attacking)
                SetAnimState(kCharIdle);
            mood = kMoodNeutral;
            return;
        }
        if (attacking) {
            FaceTowards(playerAt, true);
            const CharacterAnimSlot& slot = m_anims.slots[m_slot];
            const float hit = static_cast<float>(slot.hitFrame);
            // The blow lands on the one step that crosses the hit frame: with hit frame 12, going
            // from 11.4 to 12.3 strikes and 12.3 to 13.1 does not. The reach is three body radii,
            // 120 units by default.
            if (m_previousFrame < hit && m_frame >= hit && distance < 3.0f * bodyRadius) {
                if (CCharacter* victim = player->AsCharacter()) {
                    const float amount = m_state == kCharAttackClose ? damagePerHit * 0.5f : damagePerHit;
                    victim->Damage(scene, amount, p);
                }
            }
            // After an attack the character breaks away: strike makes it face away from the player
            // and run until the retreat ends below.
            if (m_finished) {
                SetAnimState(kCharRun);
                strike = true;
            }
        }
        // Distance is judged when a clip has finished, so heading and gait are not switched in the
        // middle of one. Below 300 units it walks, or runs if retreating; below 4000 it runs;
        // farther off it idles.
        if (m_finished) {
            if (distance < 300.0f && playerAlive) {
                FaceTowards(playerAt, !strike);
                SetAnimState(strike ? kCharRun : kCharWalk);
            } else if (distance < 4000.0f && playerAlive) {
                FaceTowards(playerAt, !strike);
                SetAnimState(kCharRun);
            } else {
                SetAnimState(kCharIdle);
            }
        }
        // Starting an attack clears canAttack, and the end of a retreat sets it again, so attacks
        // and retreats alternate. The close attack needs its own animation in slot 17 and a player
        // outside a car; otherwise the normal attack range decides.
        if (canAttack && playerAlive) {
            if (distance < closeAttackRange && m_anims.slots[17].animation >= 0 && !InCar(player)) {
                FaceTowards(playerAt, true);
                SetAnimState(kCharAttackClose);
                CallScriptEvent(scene, "AttackClose", 0.0f);
                canAttack = false;
            } else if (distance < attackRange) {
                FaceTowards(playerAt, true);
                SetAnimState(kCharAttack);
                CallScriptEvent(scene, "Attack", 0.0f);
                canAttack = false;
            }
        }
        const bool moving = m_state == kCharWalk || m_state == kCharRun;
        // Without a close attack, a character that has come within half its attack range, 250
        // units by default, backs off to gain room.
        if (moving && !strike && m_anims.slots[17].animation < 0 && distance < attackRange * 0.5f) {
            strike = true;
            m_strikeTimer = 0.0f;
        }
        if (strike) {
            m_strikeTimer += dt;
            // The retreat ends beyond the attack range or once its timer passes two seconds,
            // whichever comes first.
            if (distance > attackRange || m_strikeTimer > 2.0f) {
                strike = false;
                canAttack = true;
            }
        }
        return;
    }

    if (mood == kMoodAfraid && m_finished) {
        if (distance < 2.0f * attackRange) {
            FaceTowards(playerAt, false);
            SetAnimState(kCharRun);
        } else if (distance < 4.0f * attackRange) {
            FaceTowards(playerAt, false);
            SetAnimState(kCharWalk);
        } else {
            SetAnimState(kCharIdle);
        }
    }
}

// ---------------------------------------------------------------------------------
// At the wheel.

namespace {

// Direction on the ground with height removed, scaled to unit length so that dot products of two
// results are cosines.
Vec3 Flat(const Vec3& v)
{
    Vec3 out(v.x, 0.0f, v.z);
    Vec3NormalizeGetLength(out);
    return out;
}

// Points from end A to end B; both nodes must exist.
Vec3 RoadDirection(const CRoad* road)
{
    return Flat(road->nodeB->position - road->nodeA->position);
}

} // namespace

// The lane a car takes on a road it enters at node: the first half of the lanes when it
// leaves end A, the second when it leaves end B.
static int32_t ChooseLane(const CRoad* road, const CRoadNode* node)
{
    // These are the two lanes next to the middle: with four lanes, 1 when entering at A and 2 when
    // entering at B. A single lane gives -1 at A, which ThinkDriving clamps to 0 before using it
    // for a position.
    const int32_t lanes = road->GetLaneCount();
    return road->nodeA == node ? lanes / 2 - 1 : lanes / 2;
}

// Another road at the node: the one whose far end lies nearest the target when aiming,
// else from the middle lanes of a four-lane road one of the next two in the node's list,
// else a random one.
static CRoad* PickNextRoad(const CRoad* current, int32_t lane, const CRoadNode* node, bool aiming,
                           const Vec3& target, const CRoad* remembered)
{
    const std::size_t count = node->roads.size();
    if (!aiming && current->GetLaneCount() == 4 && (lane == 1 || lane == 2) && (count == 3 || count == 4)) {
        std::size_t index = 0;
        while (index < count && node->roads[index] != current)
            ++index;
        if (index < count) {
            // With four roads the step is 2 for 51 of the 100 remainders, else 1; with three it
            // stays 1. The index wraps: from 3 of 4, a step of 2 leads to 1.
            const std::size_t step = count == 4 && Rand15() % 100 <= 50 ? 2 : 1;
            return node->roads[(index + step) % count];
        }
    }
    std::vector<CRoad*> others;
    for (CRoad* road : node->roads) {
        if (road != current)
            others.push_back(road);
    }
    // A dead end gives null, and the caller then stays on its road.
    if (others.empty())
        return nullptr;
    if (!aiming)
        return others[static_cast<std::size_t>(Rand15()) % others.size()];
    CRoad* best = nullptr;
    float bestSq = 0.0f;
    for (CRoad* road : others) {
        // The remembered road wins at once, whatever its far end's distance, so a pursuer follows
        // the player's road if it meets this junction.
        if (road == remembered)
            return road;
        const CRoadNode* far = road->nodeA == node ? road->nodeB : road->nodeA;
        const float sq = HorizontalDistanceSq(far->position, target);
        if (!best || sq < bestSq) {
            best = road;
            bestSq = sq;
        }
    }
    return best;
}

// Plans one driving step: lane and target point, wanted speed, traffic and blocking, leaving the
// car, then the choice of the next road. Speed is lowered or replaced along the way and handed to
// the car as throttle at the end, so the order of the stages decides which limit wins.
void CCharacter::ThinkDriving(qimScene* scene, CSceneObject* player)
{
    CCar* car = m_car;
    const float dt = FrameTime(scene);
    const bool pursuing = mood == kMoodHate || hurry;
    car->controlMode = kControlDriven;
    // Computed from the default rather than the current maximum; otherwise the pursuit factor
    // would multiply itself on every step.
    car->Tuning().maxSpeed = car->GetTuning().defaultMaxSpeed * (pursuing ? speedScale : 1.0f);
    const float maxSpeed = car->GetTuning().maxSpeed;
    car->SetSiren(scene, mood == kMoodHate);
    if (!currentRoad || !roadNetwork || !currentRoad->renderInfo) {
        car->throttle = 0.0f;
        return;
    }

    const int32_t lanes = currentRoad->GetLaneCount();
    // The lane may come from a wider road, or be -1 from ChooseLane. The road must have at least
    // one lane for the clamp to be valid.
    lane = std::clamp(lane, 0, lanes - 1);
    Vec3 start, end;
    currentRoad->GetLanePosition(lane, start, end);
    if (hurry) {
        roadNetwork->reservedRoad = currentRoad;
        roadNetwork->reservedLane = lane;
    }

    const Matrix4 world = car->GetWorldMatrix();
    const Vec3 forward = Flat(Vec3(world.m[2][0], world.m[2][1], world.m[2][2]));
    const Vec3 axle = (car->GetWheelLink(kWheelFL) + car->GetWheelLink(kWheelFR)) * 0.5f * world;
    const Vec3 carAt = world.GetTranslation();
    const Vec3 playerAt = player ? PositionOf(player) : Vec3();
    // Without a player the distance is huge, so the nearness tests below fail by themselves.
    const float playerSq = player ? HorizontalDistanceSq(playerAt, carAt) : 1e30f;

    // Turning: the road was switched at a junction the car has not passed yet.
    const bool turning = previousRoad && previousRoad != currentRoad;
    // Direction on the road and the half of the lanes that goes with it.
    if (!turning && (!pursuing || playerSq >= 9000000.0f)) {
        // True when the car drives against the lane's start-to-end direction, that is towards end
        // A. A pursuer within 3000 units skips this, as it steers at the player instead.
        const bool flag = Dot(end - start, forward) <= 0.0f;
        if (flag != direction) {
            direction = flag;
            if (!pursuing)
                lane = lanes - lane - 1;
        }
        if (!pursuing)
            lane = direction ? std::max(lane, lanes / 2) : std::min(lane, lanes / 2 - 1);
        // Fetched again because the lane may have changed above.
        currentRoad->GetLanePosition(lane, start, end);
    }
    // Ahead along the lane; while turning, where the car enters the new road.
    Vec3 target = (direction != turning) ? start : end;
    // Close pursuit leaves the lane and aims at the player, or 200 units behind a player who is a
    // car. Setting both roads to the player driver's road also ends any turn in progress from the
    // next step on.
    if (mood == kMoodHate && !hurry && player && playerSq < 9000000.0f) {
        if (CCharacter* driver = player->AsCharacter(); driver && driver->currentRoad)
            currentRoad = previousRoad = driver->currentRoad;
        target = playerAt;
        if (CCar* playerCar = player->AsCar())
            target = playerAt - Flat(Vec3(playerCar->GetWorldMatrix().m[2][0], 0.0f,
                                          playerCar->GetWorldMatrix().m[2][2])) * 200.0f;
    }
    car->targetPoint = target;
    car->approach = direction ? RoadDirection(currentRoad) * -1.0f : RoadDirection(currentRoad);
    const float radius = car->GetTemplate() ? car->GetTemplate()->GetRadius() : 0.0f;
    // Negative while turning: a radius of 200 gives 50 on the road and -25 in a turn.
    car->lookAhead = radius * 0.25f * (turning ? -0.5f : 1.0f);

    // Target speed.
    const Vec3 toTarget = Flat(target - axle);
    // The absolute value treats a target straight behind like one straight ahead.
    const float c = std::fabs(Dot(forward, toTarget));
    // Measures how straight the way continues, 1 being straight on. The default of 0.6 makes a
    // pursuer with no known next road slow down as for a bend: within 2000 units, 1.6 * 0.4 = 64%
    // of the maximum.
    float q = 0.6f;
    if (pursuing && nextRoad && nextRoad != currentRoad)
        q = std::fabs(Dot(RoadDirection(nextRoad), RoadDirection(currentRoad)));
    float speed;
    if (turning) {
        speed = pursuing ? (q < 0.8f ? std::min(maxSpeed, 80.0f) : maxSpeed) : std::min(maxSpeed * 0.7f, 40.0f);
    } else if (pursuing) {
        speed = maxSpeed;
        if (q <= 0.9f && std::sqrt(HorizontalDistanceSq(target, axle)) <= 2000.0f)
            speed = (q + 1.0f) * 0.4f * maxSpeed;
    } else {
        const CRoadNode* node = direction ? currentRoad->nodeA : currentRoad->nodeB;
        // A driver who may not enter the junction slows in stages by remaining distance: two
        // thirds of the maximum above 1500, half above 1000, then a stop. A frightened driver
        // ignores this.
        if (mood == kMoodAfraid || !node || node->MayEnter(currentRoad)) {
            speed = maxSpeed;
        } else {
            const float left = car->DistanceToTarget();
            speed = left > 1500.0f ? maxSpeed * 2.0f / 3.0f : left > 1000.0f ? maxSpeed * 0.5f : 0.0f;
        }
        speed = std::min(speed, 60.0f);
    }
    CSceneObject* rider = turning ? nullptr : car->GetPassenger();
    if (rider) {
        const float before = rider->GetNumberFloat("money");
        // The fare is 0.3 per second, so ten seconds cost 3; it is not charged while turning.
        const float money = before - 0.3f * dt;
        rider->SetNumberFloat("money", money);
        if (money <= 0.0f) {
            speed = 0.0f;
            // The event is sent on the step where the money runs out, not on the later ones,
            // although the car stays stopped.
            if (before > 0.0f) {
                if (CModelObject* model = rider->AsModelObject())
                    model->CallScriptEvent(scene, "PassengerOutOfMoney", 0.0f);
            }
        }
    }
    if (pursuing && c < 0.9f) {
        speed = c < 0.7f ? 10.0f : c < 0.8f ? 20.0f : 30.0f;
    } else {
        const float before = speed;
        // The fourth power brakes hard for small angles: a cosine of 0.9 leaves about 66%, so 60
        // becomes 39. The floor of 10 keeps the car able to steer round, and does not lift a
        // planned stop.
        speed *= c * c * c * c;
        if (before > 10.0f)
            speed = std::max(speed, 10.0f);
    }

    car->handbrake = false;
    // Index 0 counts the time on a road and index 1 the time in a turn; each restarts when the
    // other runs. The traffic check compares index 0 between drivers.
    roadTimers[turning ? 1 : 0] += dt;
    roadTimers[turning ? 0 : 1] = 0.0f;
    stopTimer -= dt;
    blockTimer -= dt;
    // A positive block timer means backing off at a tenth of the speed: 50 becomes -5.
    if (blockTimer > 0.0f)
        speed *= -0.1f;

    // Traffic ahead, in a long and a short view cone from the front axle.
    bool trafficAhead = false;
    bool hostileBlocker = false;
    bool playerBlocking = false;
    if (scene) {
        float half = pursuing ? kPi / 6.0f : kPi / 12.0f;
        float range = radius + (car->GetSpeed() + 1.0f) * 100.0f;
        // The throttle still holds the value from the previous step here, as the new one is
        // written at the end.
        if (pursuing)
            range *= car->throttle > 50.0f ? 2.25f : 1.5f;
        std::vector<CModelObject*> seen;
        const CActorRegistry* registry = scene->GetActorRegistry();
        registry->QueryCone(car, axle, forward, half, range, seen);
        // An actor found by both queries appears twice, which does no harm because the loop only
        // sets flags.
        registry->QueryCone(car, axle, forward, kPi / 4.0f, 300.0f, seen);
        for (CModelObject* actor : seen) {
            if (actor == this)
                continue;
            if (CCar* other = actor->AsCar()) {
                CSceneObject* driver = other->GetDriver();
                const bool playerCar = player && (other == player || driver == player);
                if (playerCar || !driver) {
                    hostileBlocker = true;
                    playerBlocking = playerBlocking || playerCar;
                    continue;
                }
                CCharacter* d = driver->AsCharacter();
                if (!d || d->mood == kMoodHate || d->IsLeavingCar())
                    continue;
                const CRoadNode* end = direction ? currentRoad->nodeA : currentRoad->nodeB;
                const bool sameLane = d->currentRoad == currentRoad && d->lane == lane;
                // Of two cars heading for the same junction on different roads, the one longer on
                // its road goes first. The strict comparison keeps both from waiting for each
                // other.
                const bool sameJunction = d->currentRoad && d->currentRoad != currentRoad &&
                                          (d->direction ? d->currentRoad->nodeA : d->currentRoad->nodeB) == end &&
                                          d->roadTimers[0] > roadTimers[0];
                trafficAhead = trafficAhead || sameLane || sameJunction;
            } else if (CCharacter* other = actor->AsCharacter()) {
                if (other->controlMode == 3 && !other->IsLeavingCar()) {
                    hostileBlocker = true;
                    playerBlocking = playerBlocking || other == player;
                }
            }
        }
    }
    // A touch well ahead of the car blocks it; a pursuer backs off after touching.
    if (CRigidPart* body = car->GetBodyPart(); body && body->hitPartner) {
        if (CModelObject* touched = body->hitPartner->AsModelObject()) {
            if (Dot(touched->GetWorldMatrix().GetTranslation() - carAt, forward) > 100.0f)
                hostileBlocker = true;
        }
        if (hurry && blockTimer < -2.0f && m_touchTimer < 0.0f)
            m_touchTimer = 0.0f;
        // Cleared once read, so one contact is not counted again on the next step.
        body->hitPartner = nullptr;
    }
    if (m_touchTimer >= 0.0f) {
        m_touchTimer += dt;
        if (m_touchTimer > 1.0f) {
            blockTimer = 3.0f;
            m_touchTimer = -1.0f;
        }
    }
    // Counts while a pursuer wants to move but hardly does; after two seconds it reverses for
    // five. The wanted speed is negative during reversing, which holds the count at 0.
    m_stuckTimer = pursuing && car->GetSpeed() < 1.0f && speed > 1.0f ? m_stuckTimer + dt : 0.0f;
    if (m_stuckTimer > 2.0f) {
        blockTimer = 5.0f;
        m_stuckTimer = 0.0f;
    }

    const bool blocked = (trafficAhead && !hurry) || hostileBlocker;
    // Waiting is suspended while the block timer is positive, since stopping would cancel the
    // backing off.
    if (blocked && blockTimer < 0.0f) {
        if (mood != kMoodHate)
            speed = std::min(speed, 40.0f);
        // The old value shows when the wait crosses eight seconds, so the horn sounds once per
        // wait.
        const float waited = waitTimer;
        waitTimer += dt;
        if (waitTimer > 5.0f && playerBlocking && courage >= 1 && checkFelony && player &&
            player->GetNumberFloat("felony") < 10.0f)
            player->SetNumberFloat("felony", 10.0f);
        // Held still for the first 16 seconds; after that the car creeps on at up to 40 so a jam
        // can dissolve.
        if (waitTimer < 16.0f) {
            speed = 0.0f;
            car->handbrake = true;
        }
        // The parity flips five times a second, which flashes the lights. After eight seconds, the
        // hours before 8 and from 22 on keep them lit instead.
        if (waitTimer > 5.0f && scene)
            car->lightsOn = static_cast<int32_t>(scene->GetTime() * 5.0f) % 2 != 0;
        if (waited <= 8.0f && waitTimer > 8.0f)
            car->Horn(scene);
        if (waitTimer > 8.0f && scene) {
            const int32_t hour = static_cast<int32_t>(scene->GetSkyDome()->GetTime()) % 24;
            if (hour < 8 || hour > 21)
                car->lightsOn = true;
        }
    }
    if (mood == kMoodHate && player && playerSq < 40000.0f) {
        speed = 0.0f;
        car->handbrake = true;
    }
    if (!blocked && !hurry)
        waitTimer = 0.0f;

    // Leaving.
    const bool upsideDown = world.m[1][1] < 0.0f;
    const bool playerNear = player && !InCar(player) && playerSq < 1000000.0f;
    // Past its target on the player's road while the player's car stands.
    bool caughtUp = false;
    if (player && car->IsTargetPassed()) {
        CCar* playerCar = player->AsCar();
        CCharacter* playerDriver = playerCar && playerCar->GetDriver() ? playerCar->GetDriver()->AsCharacter()
                                                                       : player->AsCharacter();
        if (!playerCar && playerDriver)
            playerCar = playerDriver->GetVehicle();
        caughtUp = playerCar && playerCar->GetSpeed() < 0.1f && playerDriver &&
                   playerDriver->currentRoad == currentRoad;
    }
    // A hostile driver gets out when almost standing and overturned, within 1000 units of a player
    // on foot, or level with a stopped player car. The step ends here because the rest plans
    // further driving.
    if (mood == kMoodHate && autoLeave && car->GetSpeed() < 2.0f && (upsideDown || playerNear || caughtUp)) {
        car->SetSiren(scene, false);
        car->StopEngine(scene);
        m_leaving = true;
        car->throttle = speed;
        LeaveCar(scene);
        return;
    }
    if (moveToTarget && HorizontalDistanceSq(carAt, moveTarget) < 160000.0f)
        speed = 0.0f;

    // The next road once the target is passed.
    if (car->IsTargetPassed() && turning) {
        // Past the junction: the new road is the road the car is on.
        previousRoad = currentRoad;
        car->ResetApproach(false);
    } else if (car->IsTargetPassed()) {
        CRoadNode* node = direction ? currentRoad->nodeA : currentRoad->nodeB;
        const bool aiming = mood == kMoodHate || moveToTarget;
        const Vec3 aim = moveToTarget ? moveTarget : playerAt;
        CRoad* remembered = nullptr;
        if (mood == kMoodHate && player) {
            if (CCharacter* driver = player->AsCharacter())
                remembered = driver->currentRoad;
        }
        if (CRoad* road = node ? PickNextRoad(currentRoad, lane, node, aiming, aim, remembered) : nullptr) {
            // Keeping the old road here makes the next step count as turning, until the target on
            // the new road is passed.
            previousRoad = currentRoad;
            currentRoad = road;
            lane = ChooseLane(road, node);
            // At the wheel, true means heading for end A; for a wandering walker it means heading
            // for end B.
            direction = road->nodeA != node;
            const CRoadNode* far = road->nodeA == node ? road->nodeB : road->nodeA;
            // A preview used to judge the coming bend. The road is chosen anew at the next
            // junction and may differ.
            nextRoad = PickNextRoad(road, lane, far, aiming, aim, remembered);
        }
        car->ResetApproach(false);
        stopTimer = blockTimer = 0.0f;
    }
    car->throttle = speed;
}
