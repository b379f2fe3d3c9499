#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneObject.h"

class CRoadNetwork;
class CModelObject;

// One member definition of a traffic set-up (one TrafficMember call): the class to
// spawn, its driver's class (may be empty), further names (kept, unused) and how many.
struct TrafficMemberRecord {
    std::string firstName;
    std::vector<std::string> furtherNames;
    std::string secondName;
    int32_t count = 0;
};

// One pooled object of the traffic and its state.
struct TrafficMember {
    CModelObject* object = nullptr;
    const TrafficMemberRecord* definition = nullptr;
    CCharacter* character = nullptr;
    CCharacter* driver = nullptr;
    CCar* car = nullptr;
    float rangeScale = 1.0f;
    float behindTime = 0.0f;
};

// Keeps a pool of cars, drivers and pedestrians alive around the camera: members far
// away or long behind it are hidden, and at most one hidden member a frame is placed in
// front of it, on the road network or on open ground.
class CTraffic : public CSceneObject {
public:
    CTraffic();
    ~CTraffic() override;

    // Creates every pool object once, hidden.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;

    void AddMember(const TrafficMemberRecord& member);
    const std::vector<TrafficMemberRecord>& GetMembers() const { return m_definitions; }
    const std::vector<TrafficMember>& GetPool() const { return m_pool; }

    // The car and pedestrian limits of the hour (halved before 5:00).
    static int32_t Limit(int32_t density, float hour);
    // Counts of active cars, active cars without a driver and active other members.
    void CountActive(int32_t& cars, int32_t& driverless, int32_t& others) const;
    // Whether the member should be hidden now; advances its behind time by dt.
    bool IsOut(TrafficMember& member, const Vec3& camera, const Vec3& forward, float dt) const;

    CRoadNetwork* roadNetwork = nullptr;

private:
    void TakeOut(qimScene* scene, TrafficMember& member);
    bool Place(qimScene* scene, TrafficMember& member, const Vec3& camera, const Vec3& forward, float hour);
    bool PlaceOffRoad(qimScene* scene, TrafficMember& member, const Vec3& camera, const Vec3& forward);
    void SeatDriver(qimScene* scene, TrafficMember& member);

    std::vector<TrafficMemberRecord> m_definitions;
    std::vector<TrafficMember> m_pool;
};
