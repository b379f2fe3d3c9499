// The weather object the scene makes for every level. Its clouds, light factor and rain
// come with the environment subsystem; until then it makes no device objects, so it
// neither updates nor draws.
#include "env/Weather.h"

CWeather::CWeather() = default;

CWeather::~CWeather() = default;

bool CWeather::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CWeather::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    // TODO: the cloud dome, its three layer textures and the rain sprites (environment).
    return false;
}

bool CWeather::ReleaseDeviceObjects()
{
    return true;
}

bool CWeather::Update(qimScene* /*scene*/)
{
    return false;
}

int32_t CWeather::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return -1;
}
