/*
 * Builds the AI map of a level from its loaded description, then lets the base class create the
 * device objects. Regions and entries are copied into members in file order, with packed float
 * groups turned into vectors. Regions are also filed by cells 1000 units wide along x, using the
 * same scaling as CellOf. A region that cannot be filed still keeps its place in m_regions, so its
 * index stays equal to its position in the file.
 */
#include "level/LevelGeometry.h"

#include <cmath>

#include "core/Log.h"
#include "level/LevelDescription.h"

namespace {
// A region spanning more cells than this is filed under none (a damaged file).
constexpr int64_t kMaxCellSpan = 100000;
} // namespace

CLevelData::CLevelData() = default;
CLevelData::~CLevelData() = default;

int32_t CLevelData::CellOf(float x)
{
    // The cast cuts toward zero: 1500 gives cell 1, while -500 and 500 both give cell 0.
    return static_cast<int32_t>(x * 0.001f);
}

bool CLevelData::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    // Cleared first, so a failed return leaves an empty map and a repeated call adds no
    // duplicates.
    m_regions.clear();
    m_entries.clear();
    m_cells.clear();
    if (!ReleaseDeviceObjects())
        return false;
    // This level's own description, not the current level's.
    CLevelDescription* description = GetLevelDescription();
    if (!description)
        return false;
    BuildAIMap(*description);
    return COctreeLevel::CreateDeviceObjects(device, scene);
}

void CLevelData::BuildAIMap(const CLevelDescription& d)
{
    for (uint32_t i = 0; i < d.aiRegionCount; ++i) {
        const KRV_AI_REGION_T& record = d.aiRegions[i];
        Region region;
        region.index = static_cast<int32_t>(i);
        // Sizes are in bytes and a point takes four floats, of which the fourth is ignored; 40
        // bytes give two points.
        for (uint32_t k = 0; k < record.verticies_size / 16; ++k)
            region.points.emplace_back(record.verticies[4 * k], record.verticies[4 * k + 1], record.verticies[4 * k + 2]);
        region.entries.assign(record.entries, record.entries + record.entries_size / 4);
        region.exits.assign(record.exits, record.exits + record.exits_size / 4);
        m_regions.push_back(std::move(region));
        const Region& kept = m_regions.back();
        if (kept.points.empty())
            continue; // no box: filed under no cell
        float lo = kept.points[0].x, hi = kept.points[0].x;
        bool finite = true;
        for (const Vec3& p : kept.points) {
            finite = finite && std::isfinite(p.x);
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        // Cells must be 32-bit numbers, and a region may not span without bound.
        finite = finite && std::fabs(lo * 0.001f) < 2.0e9f && std::fabs(hi * 0.001f) < 2.0e9f;
        // The range test comes before these casts because converting a non-finite or too large
        // float to an integer is undefined.
        const int64_t first = finite ? static_cast<int64_t>(lo * 0.001f) : 0;
        const int64_t last = finite ? static_cast<int64_t>(hi * 0.001f) : 0;
        if (!finite || last - first > kMaxCellSpan) {
            LogMessage(GetLogConsole(), "Level file: AI region %u spans no usable x range: filed under no cell", i);
            continue;
        }
        // Points from x = 500 to x = 2300 make this loop visit cells 0, 1 and 2.
        for (int64_t cell = first; cell <= last; ++cell)
            m_cells.emplace(static_cast<int32_t>(cell), kept.index);
    }
    for (uint32_t i = 0; i < d.aiEntryCount; ++i) {
        const KRV_AI_ENTRY_T& record = d.aiEntries[i];
        Entry entry;
        for (uint32_t k = 0; k < record.passages_size / 8; ++k)
            entry.passages.emplace_back(record.passages[2 * k], record.passages[2 * k + 1]);
        entry.regionID = record.regionID;
        for (int p = 0; p < 2; ++p)
            entry.boundingPoints[p] =
                Vec3(record.boundingPoints[4 * p], record.boundingPoints[4 * p + 1], record.boundingPoints[4 * p + 2]);
        entry.edgeDirection = Vec3(record.edgeDirection[0], record.edgeDirection[1], record.edgeDirection[2]);
        entry.edgeNormal = Vec3(record.edgeNormal[0], record.edgeNormal[1], record.edgeNormal[2]);
        entry.width = record.width;
        m_entries.push_back(std::move(entry));
    }
}
