#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneObject.h"

class CRoadNetwork;

// One member of a traffic set-up: the class to spawn, its driver's class, further names
// and how many.
struct TrafficMemberRecord {
    std::string firstName;
    std::vector<std::string> furtherNames;
    std::string secondName;
    int32_t count = 0;
};

// Cars and pedestrians spawned around the player along a road network.
class CTraffic : public CSceneObject {
public:
    CTraffic();
    ~CTraffic() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;

    void AddMember(const TrafficMemberRecord& member);
    const std::vector<TrafficMemberRecord>& GetMembers() const { return m_members; }

    CRoadNetwork* roadNetwork = nullptr;

private:
    std::vector<TrafficMemberRecord> m_members;
};
