#include "physics/Traffic.h"

// The member list is kept for the spawner; without a road network nothing spawns yet.
CTraffic::CTraffic() = default;

CTraffic::~CTraffic() = default;

bool CTraffic::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CTraffic::Update(qimScene* /*scene*/)
{
    return true;
}

void CTraffic::AddMember(const TrafficMemberRecord& member)
{
    m_members.push_back(member);
}
