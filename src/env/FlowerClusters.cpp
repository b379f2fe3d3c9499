// Flower placement over the level's grass faces, the clustering and the ".gcf" cache.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/Random.h"
#include "env/Flowers.h"
#include "level/LevelDescription.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

// Stored as the first field of the cache. ReadFlowerClusters refuses any other number, so a change
// of layout needs a new one here.
constexpr uint32_t kCacheVersion = 1;
constexpr float kPi = 3.14159265358979f;

void LogRefusedCache(const std::string& path, const char* reason)
{
    qimScene* scene = GetScene();
    LogMessage(scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr, "Flower cache %s refused: %s",
               path.c_str(), reason);
}

// Little-endian 32-bit fields over a whole file's bytes; a read past the end fails.
class CacheReader {
public:
    // Keeps a reference, not a copy: the byte vector must outlive the reader and keep its size.
    explicit CacheReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    bool Unsigned(uint32_t& out)
    {
        // On failure neither the offset nor the output changes.
        if (Remaining() < 4)
            return false;
        const uint8_t* p = m_bytes.data() + m_offset;
        // Assembling the value from single bytes gives the same result on hosts of either byte
        // order and needs no alignment.
        out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
        m_offset += 4;
        return true;
    }
    bool Float(float& out)
    {
        uint32_t bits = 0;
        if (!Unsigned(bits))
            return false;
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    bool Point(Vec3& out) { return Float(out.x) && Float(out.y) && Float(out.z); }
    // Whether count records of that many bytes can still follow.
    bool Fits(uint32_t count, std::size_t recordBytes) const
    {
        // The product is formed in 64 bits, so a huge count from the file cannot wrap round to a
        // small one and pass.
        return static_cast<uint64_t>(count) * recordBytes <= Remaining();
    }
    std::size_t Remaining() const { return m_bytes.size() - m_offset; }

private:
    const std::vector<uint8_t>& m_bytes;
    std::size_t m_offset = 0;
};

// The counterpart of CacheReader. Floats are stored as their bit patterns, so positions come back
// exactly as they were written.
class CacheWriter {
public:
    void Unsigned(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void Float(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Unsigned(bits);
    }
    void Point(const Vec3& p)
    {
        Float(p.x);
        Float(p.y);
        Float(p.z);
    }

    std::vector<uint8_t> bytes;
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::FILE* file = OpenResolvedFile(path, "rb");
    if (!file)
        return false;
    uint8_t buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool IsGrassMaterial(const KRV_MATERIAL_T& material)
{
    // Bounded by the size of the field, so a path that fills it without a terminator is not read
    // past its end.
    std::string path(material.path, strnlen(material.path, sizeof material.path));
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path.find("grass") != std::string::npos;
}

Vec3 Position(const KRV_VERTEX_T& vertex)
{
    return Vec3(vertex.p.x, vertex.p.y, vertex.p.z);
}

} // namespace

// ---------------------------------------------------------------------------------
// Geometry helpers.

bool PointInPolygon(const Vec3& point, const std::vector<Vec3>& polygon)
{
    // Even-odd rule in the xz plane, heights ignored: each edge crossed on the smaller-x side of
    // the point flips the answer, so an odd number of crossings means inside.
    bool inside = false;
    const std::size_t count = polygon.size();
    // Starting j at the last corner includes the closing edge. An empty polygon never enters the
    // loop and gives false.
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const Vec3& a = polygon[j];
        const Vec3& b = polygon[i];
        // Counting an end as below only when it is strictly smaller keeps a corner at the point's
        // z from being counted twice. It also drops edges of constant z, which would divide by
        // zero below.
        if ((a.z < point.z) == (b.z < point.z))
            continue;
        const float x = a.x + (point.z - a.z) / (b.z - a.z) * (b.x - a.x);
        if (x < point.x)
            inside = !inside;
    }
    return inside;
}

// The normal comes from the first three corners and its direction from their winding. The area is
// half the summed cross products of successive corners, measured along that normal; the absolute
// value makes it independent of the winding. A flat square of side 10 sums to 200 and gives 100.
// The face needs at least three corners inside the vertex array, which BuildFlowerClusters checks
// first.
float FaceAreaNormal(const KRV_FACE_T& face, const CLevelDescription& description, Vec3& normal)
{
    const KRV_VERTEX_T* v = description.vertices + face.startV;
    const Vec3 a = Position(v[0]), b = Position(v[1]), c = Position(v[2]);
    normal = Cross(a - b, c - b).Normalized();
    Vec3 sum;
    for (uint32_t k = 0; k < face.numV; ++k)
        sum += Cross(Position(v[k]), Position(v[(k + 1) % face.numV]));
    return std::fabs(Dot(sum, normal)) / 2.0f;
}

// ---------------------------------------------------------------------------------
// The cache.

std::string CFlowerSubsystem::CachePath(const std::string& levelFile)
{
    std::string path = StripExtension(levelFile) + ".gcf";
    // Only the file name is lower-cased: the folders keep their spelling.
    const std::size_t slash = path.find_last_of("/\\");
    // With no separator the whole path counts as the file name, so "Levels/Hill.gcf" becomes
    // "Levels/hill.gcf" and "Hill.gcf" becomes "hill.gcf".
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::transform(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(),
                   path.begin() + static_cast<std::ptrdiff_t>(start),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

// Draws mesh, yaw and height, with about 65% blades and heights of 0.7 to 1.0. The cache holds
// positions only, so this runs both for newly placed flowers and for those read back.
void CFlowerSubsystem::DrawShape(FlowerInstance& flower)
{
    flower.mesh = Rand01() < 0.65f ? FlowerInstance::kBlade : FlowerInstance::kDaisy;
    const float yaw = Rand01() * 2.0f * kPi;
    flower.yawSin = std::sin(yaw);
    flower.yawCos = std::cos(yaw);
    flower.heightScale = 0.7f + 0.3f * Rand01();
}

// A file that can't be read gives false without a message; a malformed one is logged through
// refuse. The lists are a complete set only when this returns true, since a refusal can come after
// some of them have been filled.
bool CFlowerSubsystem::ReadFlowerClusters(const std::string& path)
{
    m_flowers.clear();
    m_clusters.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;

    CacheReader in(bytes);
    auto refuse = [&](const char* reason) {
        LogRefusedCache(path, reason);
        return false;
    };
    uint32_t version = 0, flowerCount = 0;
    if (!in.Unsigned(version) || !in.Unsigned(flowerCount))
        return refuse("too short");
    if (version != kCacheVersion)
        return refuse("unknown version");
    // Checked before the resize, so a damaged count cannot ask for a huge allocation. A position
    // is three floats, 12 bytes, and once they all fit the reads below cannot fail.
    if (!in.Fits(flowerCount, 12))
        return refuse("more flowers than the file holds");
    m_flowers.resize(flowerCount);
    for (FlowerInstance& flower : m_flowers)
        in.Point(flower.position);
    for (FlowerInstance& flower : m_flowers)
        DrawShape(flower);

    uint32_t clusterCount = 0;
    if (!in.Unsigned(clusterCount))
        return refuse("too short");
    // A cluster takes at least its centre and group count.
    if (!in.Fits(clusterCount, 16))
        return refuse("more clusters than the file holds");
    m_clusters.reserve(clusterCount);
    for (uint32_t c = 0; c < clusterCount; ++c) {
        FlowerCluster cluster;
        uint32_t groupCount = 0;
        if (!in.Point(cluster.centre) || !in.Unsigned(groupCount))
            return refuse("too short");
        // The cluster has just kGroups lists, so a larger count would index past them. A smaller
        // one is accepted and leaves the remaining lists empty.
        if (groupCount > FlowerCluster::kGroups)
            return refuse("a cluster with more than three groups");
        for (uint32_t g = 0; g < groupCount; ++g) {
            uint32_t members = 0;
            if (!in.Unsigned(members))
                return refuse("too short");
            if (!in.Fits(members, 4))
                return refuse("more members than the file holds");
            std::vector<uint32_t>& group = cluster.groups[g];
            group.resize(members);
            for (uint32_t& index : group) {
                in.Unsigned(index);
                // The members index m_flowers, so an index at or beyond the flower count would
                // point outside it.
                if (index >= flowerCount)
                    return refuse("a flower index out of range");
            }
        }
        m_clusters.push_back(std::move(cluster));
    }
    return true;
}

// Layout: version, flower count, positions, cluster count, then for each cluster its centre, group
// count and, per group, a member count with its indices. ReadFlowerClusters reads the same order,
// so the two must change together.
bool CFlowerSubsystem::WriteFlowerClusters(const std::string& path) const
{
    CacheWriter out;
    out.Unsigned(kCacheVersion);
    out.Unsigned(static_cast<uint32_t>(m_flowers.size()));
    for (const FlowerInstance& flower : m_flowers)
        out.Point(flower.position);
    out.Unsigned(static_cast<uint32_t>(m_clusters.size()));
    for (const FlowerCluster& cluster : m_clusters) {
        out.Point(cluster.centre);
        out.Unsigned(FlowerCluster::kGroups);
        for (const std::vector<uint32_t>& group : cluster.groups) {
            out.Unsigned(static_cast<uint32_t>(group.size()));
            for (uint32_t index : group)
                out.Unsigned(index);
        }
    }
    std::FILE* file = OpenResolvedFile(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(out.bytes.data(), 1, out.bytes.size(), file) == out.bytes.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may only reach the disk at that point.
    return std::fclose(file) == 0 && written;
}

// ---------------------------------------------------------------------------------
// The placement.

void CFlowerSubsystem::BuildFlowerClusters(const CLevelDescription& d)
{
    // The first pass picks the faces and adds up their flowers, the second places them. The
    // pointer refers into the level description and is used only during this call.
    struct Taken {
        const KRV_FACE_T* face;
        Vec3 normal;
        int32_t count;
    };
    std::vector<Taken> taken;
    std::size_t total = 0;
    const float maxSlope = 80.0f * kPi / 180.0f;
    for (uint32_t f = 0; d.faces && f < d.faceCount; ++f) {
        const KRV_FACE_T& face = d.faces[f];
        // Drops faces without an area or a valid material and those whose corners run past the
        // vertex array, so that the code below can index both arrays directly.
        if (face.numV <= 2 || face.matId == 0xFFFF || face.matId >= d.materialCount ||
            static_cast<uint32_t>(face.startV) + face.numV > d.vertexCount)
            continue;
        if (!IsGrassMaterial(d.materials[face.matId]))
            continue;
        Vec3 normal;
        const float area = FaceAreaNormal(face, d, normal);
        // The area as seen from above, so a steep face gets fewer flowers than a level one of the
        // same size.
        const float weight = normal.y * area;
        // The clamp keeps a rounded normal.y just above 1 from making acos return NaN. Faces
        // turned downwards have a negative weight and drop out here too, so each normal kept has a
        // positive y.
        if (area < 625.0f || std::acos(std::clamp(normal.y, -1.0f, 1.0f)) > maxSlope || weight < 625.0f)
            continue;
        // One flower for every 256 square units of ground: an area of 2560 tilted by 60 degrees
        // weighs 1280 and gets 5.
        const auto count = static_cast<int32_t>(weight / 256.0f);
        taken.push_back({&face, normal, count});
        total += static_cast<std::size_t>(count);
    }

    m_flowers.clear();
    m_flowers.reserve(total);
    for (const Taken& entry : taken) {
        if (entry.count <= 0)
            continue;
        const KRV_VERTEX_T* v = d.vertices + entry.face->startV;
        const Vec3 origin = Position(v[0]);
        std::vector<Vec3> outline;
        for (uint32_t k = 0; k < entry.face->numV; ++k) {
            const Vec3 p = Position(v[k]);
            if (!outline.empty()) {
                // Corners within one unit of the last kept one, measured on the ground, are
                // merged. If fewer than three remain, the outline encloses nothing and the face is
                // passed over.
                const float dx = p.x - outline.back().x, dz = p.z - outline.back().z;
                if (dx * dx + dz * dz <= 1.0f)
                    continue;
            }
            outline.push_back(p);
        }
        if (outline.size() < 3)
            continue;
        Vec3 centre;
        for (const Vec3& p : outline)
            centre += p;
        centre = centre * (1.0f / static_cast<float>(outline.size()));
        // The farthest corner sets the half side of the square from which candidates are drawn, so
        // the square covers the whole outline.
        float radius = 0.0f;
        for (const Vec3& p : outline)
            radius = std::max(radius, std::hypot(p.x - centre.x, p.z - centre.z));

        for (int32_t i = 0; i < entry.count; ++i) {
            bool found = false;
            Vec3 candidate;
            // Draws until a point falls inside the outline. A narrow face fills little of its
            // square, so after 100 misses this flower is given up; the total above is therefore an
            // upper limit.
            for (int attempt = 0; attempt < 100 && !found; ++attempt) {
                candidate.x = centre.x + (2.0f * Rand01() - 1.0f) * radius;
                candidate.z = centre.z + (2.0f * Rand01() - 1.0f) * radius;
                found = PointInPolygon(candidate, outline);
            }
            if (!found)
                continue;
            // Where the vertical line through the candidate meets the face plane.
            const Vec3& n = entry.normal;
            // The slope test keeps n.y at about 0.17 or more, so the division stays bounded. With
            // a normal of (0.6, 0.8, 0), moving 10 units along x lowers the point by 7.5.
            candidate.y = origin.y - (n.x * (candidate.x - origin.x) + n.z * (candidate.z - origin.z)) / n.y;
            FlowerInstance flower;
            flower.position = candidate;
            DrawShape(flower);
            m_flowers.push_back(flower);
        }
    }
    ClusterFlowers();
}

// Greedy grouping: the first flower left becomes a centre and takes every remaining flower within
// 150 units (22500 is the square), and the others wait for the next round. The centre is at
// distance 0 from itself, so each round shortens the list and each flower ends up in one cluster.
// The result depends on the order of m_flowers.
void CFlowerSubsystem::ClusterFlowers()
{
    m_clusters.clear();
    std::vector<uint32_t> work(m_flowers.size());
    for (std::size_t i = 0; i < work.size(); ++i)
        work[i] = static_cast<uint32_t>(i);
    while (!work.empty()) {
        FlowerCluster cluster;
        cluster.centre = m_flowers[work.front()].position;
        std::vector<uint32_t> members, rest;
        for (uint32_t index : work) {
            const Vec3 d = m_flowers[index].position - cluster.centre;
            (Dot(d, d) < 22500.0f ? members : rest).push_back(index);
        }
        work.swap(rest);
        const std::size_t n = members.size();
        // Splits the members into about 10%, 35% and the rest, rounding the first two down: 30
        // members give 3, 10 and 17. A single flower goes to the last group, and no member is lost
        // to rounding.
        const auto first = static_cast<std::size_t>(0.1 * static_cast<double>(n));
        const auto second = static_cast<std::size_t>(0.35 * static_cast<double>(n));
        cluster.groups[0].assign(members.begin(), members.begin() + first);
        cluster.groups[1].assign(members.begin() + first, members.begin() + first + second);
        cluster.groups[2].assign(members.begin() + first + second, members.end());
        m_clusters.push_back(std::move(cluster));
    }
}
