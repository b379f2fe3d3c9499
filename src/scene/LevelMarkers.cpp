/*
 * Ties scene objects to AI path and teleport records of a level's description. The constructors
 * store just an index; InitialUpdate looks the record up once the level has its geometry. Both
 * classes keep a pointer into the description, so it must outlive their use of the record.
 */
#include "scene/LevelMarkers.h"

#include <cmath>

#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "scene/LoadedLevel.h"

namespace {

CLevelDescription* DescriptionOf(CLoadedLevel* level)
{
    CLevelData* geometry = level ? level->GetGeometry() : nullptr;
    return geometry ? geometry->GetLevelDescription() : nullptr;
}

// Truncated toward zero; values beyond 32 bits clamp, NaN reads as 0.
int32_t TruncateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this constant is 2147483648, the first value too large for int32_t. Casting it or
    // anything beyond would be undefined.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

CAIPath::CAIPath(int32_t recordIndex) : m_recordIndex(recordIndex)
{
    SetClassId(kClassAIPath);
}

bool CAIPath::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return m_record ? ReleaseDeviceObjects() : true;
}

bool CAIPath::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* level)
{
    CLevelDescription* description = DescriptionOf(level);
    if (!description)
        return false;
    // A path that already has its record returns here, so a second initialisation does not append
    // the points again.
    if (m_recordIndex < 0 || m_record)
        return true;
    if (!description->aiPaths || static_cast<uint32_t>(m_recordIndex) >= description->aiPathCount)
        return true;
    m_record = &description->aiPaths[m_recordIndex];
    m_width = TruncateToInt32(m_record->width);
    // A key range that leaves the key array gives no points at all.
    const uint32_t first = m_record->keyID;
    const uint32_t count = m_record->keysAmount;
    // With six keys, a range of three from key 4 ends at 7 and is refused. The record and width
    // set above are kept.
    if (count == 0 || !description->keys || first + count > description->keyCount)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        const KRV_KEY_T& key = description->keys[first + i];
        AddPoint(Vec3(key.p.x, key.p.y, key.p.z), 0);
    }
    return true;
}

bool CAIPath::AddPoint(const Vec3& point, int32_t value)
{
    if (m_points.capacity() == 0)
        m_points.reserve(10);
    // Room is doubled one point early: at a capacity of 10, the tenth point already reserves 20.
    if (m_points.size() + 1 >= m_points.capacity())
        m_points.reserve(m_points.capacity() * 2);
    m_points.push_back(point);
    // Both lists grow together, so a point and its value share an index.
    m_values.push_back(value);
    return true;
}

CTeleport::CTeleport(int32_t recordIndex) : m_recordIndex(recordIndex)
{
    SetClassId(kClassTeleport);
}

bool CTeleport::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* level)
{
    CLevelDescription* description = DescriptionOf(level);
    // Cleared first, so initialising again with another level cannot leave a pointer into the old
    // description.
    m_record = nullptr;
    if (description && description->teleports && m_recordIndex >= 0 &&
        static_cast<uint32_t>(m_recordIndex) < description->teleportCount)
        m_record = &description->teleports[m_recordIndex];
    return true;
}
