#include "env/Water.h"

// The water's body (surface grid, reflection, ripples) comes with the environment
// effects; until then a level's water is still, dry and never drawn.
qimWater::qimWater(int32_t /*first*/, int32_t /*second*/) {}

qimWater::~qimWater() = default;

bool qimWater::ReleaseDeviceObjects()
{
    return true;
}

bool qimWater::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return true;
}

bool qimWater::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool qimWater::Update(qimScene* /*scene*/)
{
    return true;
}

int32_t qimWater::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

void qimWater::OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) {}

void qimWater::RenderGodRays(gfx::Device* /*device*/, qimScene* /*scene*/) {}
