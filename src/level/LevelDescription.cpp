#include "level/LevelDescription.h"

// Stand-in until level files are read: nothing fills a description, so Free only
// forgets the arrays. A description built elsewhere keeps its own storage.

CLevelDescription::CLevelDescription() = default;

CLevelDescription::~CLevelDescription()
{
    Free();
}

void CLevelDescription::Free()
{
    header = nullptr;
    headerCount = 0;
    vertices = nullptr;
    vertexCount = 0;
    faces = nullptr;
    faceCount = 0;
    skyBoxes = nullptr;
    skyBoxCount = 0;
    planes = nullptr;
    planeCount = 0;
    primitiveFaces = nullptr;
    primitiveFaceCount = 0;
    primitives = nullptr;
    primitiveCount = 0;
    materials = nullptr;
    materialCount = 0;
    environment = nullptr;
    environmentCount = 0;
    lightmaps = nullptr;
    lightmapCount = 0;
    decals = nullptr;
    decalCount = 0;
    objects = nullptr;
    objectCount = 0;
    keys = nullptr;
    keyCount = 0;
    lights = nullptr;
    lightCount = 0;
    octreeNodes = nullptr;
    octreeNodeCount = 0;
    aiRegions = nullptr;
    aiRegionCount = 0;
    aiEntries = nullptr;
    aiEntryCount = 0;
    aiPaths = nullptr;
    aiPathCount = 0;
    teleports = nullptr;
    teleportCount = 0;
    linkages = nullptr;
    linkageCount = 0;
    grindEdges = nullptr;
    grindEdgeCount = 0;
}
