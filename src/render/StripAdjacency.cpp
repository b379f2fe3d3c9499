/*
 * Finds the neighbour across each edge of an indexed triangle list. Init copies the faces and
 * records three edges for each, then CreateLinks sorts the edges so that equal ones are adjacent
 * and writes a link into both faces of a pair. The edge table is only working storage, released
 * before a completed build returns. When linking fails, the faces are dropped too, so no
 * half-linked list remains.
 */
#include "render/StripAdjacency.h"

#include <algorithm>

#include "render/RadixSorter.h"

namespace {

// Neighbours often run their common edge in opposite directions; ordering the ends makes (7, 3)
// and (3, 7) the same edge.
StripEdge MakeEdge(uint32_t a, uint32_t b, uint32_t face)
{
    return StripEdge{std::min(a, b), std::max(a, b), face};
}

} // namespace

bool CStripAdjacency::IsDegenerate(const StripFace& face)
{
    return face.vertex[0] == face.vertex[1] || face.vertex[0] == face.vertex[2] || face.vertex[1] == face.vertex[2];
}

uint32_t CStripAdjacency::FindEdge(const StripFace& face, uint32_t a, uint32_t b)
{
    static constexpr uint32_t kEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t p = face.vertex[kEnds[k][0]], q = face.vertex[kEnds[k][1]];
        if ((p == a && q == b) || (p == b && q == a))
            return k;
    }
    return 3;
}

void CStripAdjacency::AddFace(uint32_t a, uint32_t b, uint32_t c)
{
    StripFace& face = m_faces[m_currentFace];
    face.vertex[0] = a;
    face.vertex[1] = b;
    face.vertex[2] = c;
    face.link[0] = face.link[1] = face.link[2] = kStripBoundary;
    m_edges[m_edgeCount++] = MakeEdge(a, b, m_currentFace);
    m_edges[m_edgeCount++] = MakeEdge(a, c, m_currentFace);
    m_edges[m_edgeCount++] = MakeEdge(b, c, m_currentFace);
    ++m_currentFace;
}

bool CStripAdjacency::Init(uint32_t faceCount, const uint32_t* indices32, const uint16_t* indices16)
{
    m_faces.clear();
    m_edges.clear();
    m_faceCount = m_edgeCount = m_currentFace = 0;
    // The limit also keeps three edges per face within 32-bit counts.
    if (faceCount > kMaxFaces)
        return false;
    m_faces.resize(faceCount);
    m_edges.resize(static_cast<size_t>(faceCount) * 3);
    for (uint32_t i = 0; i < faceCount; ++i) {
        if (indices32)
            AddFace(indices32[i * 3], indices32[i * 3 + 1], indices32[i * 3 + 2]);
        else if (indices16)
            AddFace(indices16[i * 3], indices16[i * 3 + 1], indices16[i * 3 + 2]);
        else
            AddFace(0, 1, 2);
    }
    m_faceCount = faceCount;
    const bool linked = CreateLinks();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<StripEdge>().swap(m_edges);
    m_edgeCount = 0;
    if (!linked) {
        m_faces.clear();
        m_faceCount = 0;
    }
    return linked;
}

bool CStripAdjacency::CreateLinks()
{
    // Three stable sorts in a row bring equal edges together, ordered by face.
    std::vector<uint32_t> keys(m_edgeCount);
    CRadixSorter sorter;
    for (uint32_t i = 0; i < m_edgeCount; ++i)
        keys[i] = m_edges[i].face;
    // The least significant key goes first and the sorter carries its order from call to call, so
    // the larger end decides last: (1,5), (2,4), (1,4) come out as (1,4), (2,4), (1,5).
    sorter.Sort(keys.data(), m_edgeCount, false);
    for (uint32_t i = 0; i < m_edgeCount; ++i)
        keys[i] = m_edges[i].smaller;
    sorter.Sort(keys.data(), m_edgeCount, false);
    for (uint32_t i = 0; i < m_edgeCount; ++i)
        keys[i] = m_edges[i].larger;
    const uint32_t* ranks = sorter.Sort(keys.data(), m_edgeCount, false).GetRanks();

    uint32_t run[2] = {};
    uint32_t runLength = 0;
    // Links the faces of one run of equal edges (a, b).
    auto closeRun = [&](uint32_t a, uint32_t b) {
        if (runLength != 2)
            return true; // one face: a boundary
        const uint32_t edge0 = FindEdge(m_faces[run[0]], a, b), edge1 = FindEdge(m_faces[run[1]], a, b);
        if (edge0 > 2 || edge1 > 2)
            return false;
        // If face 4's edge 2 meets face 9's edge 1, face 4 stores 0x40000009 and face 9 stores
        // 0x80000004. Edge numbers stop at 2, so a real link never equals kStripBoundary.
        m_faces[run[0]].link[edge0] = run[1] | (edge1 << 30);
        m_faces[run[1]].link[edge1] = run[0] | (edge0 << 30);
        return true;
    };

    uint32_t lastSmaller = 0, lastLarger = 0;
    for (uint32_t i = 0; i < m_edgeCount; ++i) {
        const StripEdge& edge = m_edges[ranks[i]];
        if (i == 0 || edge.smaller != lastSmaller || edge.larger != lastLarger) {
            // A run is closed when the next edge differs, which is why the last run needs its own
            // close after the loop.
            if (i > 0 && !closeRun(lastSmaller, lastLarger))
                return false;
            runLength = 0;
            lastSmaller = edge.smaller;
            lastLarger = edge.larger;
        }
        // A face with a repeated vertex would meet itself here: it stays a boundary.
        if (IsDegenerate(m_faces[edge.face]))
            continue;
        if (runLength == 2)
            return false; // a third face on one edge
        run[runLength++] = edge.face;
    }
    return m_edgeCount == 0 || closeRun(lastSmaller, lastLarger);
}
