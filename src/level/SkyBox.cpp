#include "level/SkyBox.h"

// Stand-in until sky boxes are drawn from level files: it draws nothing.

qimSkyBox::qimSkyBox(int32_t /*index*/) {}

qimSkyBox::~qimSkyBox() = default;

bool qimSkyBox::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool qimSkyBox::Update(qimScene* /*scene*/)
{
    return true;
}

int32_t qimSkyBox::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

bool qimSkyBox::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return true;
}

bool qimSkyBox::ReleaseDeviceObjects()
{
    return true;
}
