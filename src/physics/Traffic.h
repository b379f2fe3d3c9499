#pragma once
#include <vector>

#include "scene/SceneObject.h"

class CRoadNetwork;
struct TrafficMemberRecord;

// Cars and pedestrians spawned around the player along a road network.
class CTraffic : public CSceneObject {
public:
    CTraffic();
    ~CTraffic() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;

    void AddMember(const TrafficMemberRecord& member);

    CRoadNetwork* roadNetwork = nullptr;
};
