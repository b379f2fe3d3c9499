#pragma once
#include "scene/SceneObject.h"

// The street graph on which traffic places cars and pedestrians.
class CRoadNetwork : public CSceneObject {
public:
    CRoadNetwork();
    ~CRoadNetwork() override;

    CRoadNetwork* AsRoadNetwork() override { return this; }
};
