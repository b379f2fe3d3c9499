#include "level/LevelGeometry.h"

#include "level/LevelDescription.h"

// Stand-ins until level files are read: the geometry has no description, so loading a
// level file fails with "Level not loaded", and the geometry draws and collides with
// nothing.

qimLevel::qimLevel() = default;
qimLevel::~qimLevel() = default;

bool qimLevel::ReleaseDeviceObjects()
{
    return true;
}

bool qimLevel::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return true;
}

int32_t qimLevel::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

bool qimLevel::IntersectRay(PickResult& /*hit*/, const Vec3& /*start*/, const Vec3& /*end*/)
{
    return false;
}

CLevelDescription* qimLevel::Load(const char* /*path*/)
{
    return nullptr;
}

CLevelDescription* qimLevel::GetLevelDescription()
{
    return nullptr;
}

CSceneObject* qimLevel::GetCollisionObject()
{
    return nullptr;
}

COctreeLevel::COctreeLevel() = default;
COctreeLevel::~COctreeLevel() = default;

int32_t COctreeLevel::CollideObject(qimScene* /*scene*/, CRigidPart* /*part*/)
{
    return 0;
}

void COctreeLevel::QuerySphere(const Vec3& /*position*/, const Vec3& /*previous*/, float /*radius*/,
                               std::vector<LevelContact>& /*result*/)
{
}

CLevelData::CLevelData() = default;
CLevelData::~CLevelData() = default;
