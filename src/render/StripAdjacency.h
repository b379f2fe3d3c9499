#pragma once
// Which triangles of an indexed list share an edge, found by sorting the edges.
#include <cstdint>
#include <vector>

// Edge k of a face: 0 joins vertices 0 and 1, 1 joins 0 and 2, 2 joins 1 and 2.
// A link is kStripBoundary, or the neighbouring face in its low 30 bits and the number
// of the same edge in that face in its top 2 bits.
struct StripFace {
    uint32_t vertex[3] = {};
    uint32_t link[3] = {};
};

struct StripEdge {
    uint32_t smaller = 0;
    uint32_t larger = 0;
    uint32_t face = 0;
};

constexpr uint32_t kStripBoundary = 0xFFFFFFFFu;
inline uint32_t StripLinkFace(uint32_t link) { return link & 0x3FFFFFFFu; }
inline uint32_t StripLinkEdge(uint32_t link) { return link >> 30; }

class CStripAdjacency {
public:
    // The most faces a link can name.
    static constexpr uint32_t kMaxFaces = 0x3FFFFFFFu;

    // Faces from 32-bit indices, else from 16-bit ones, else every face reads (0, 1, 2).
    // False when an edge joins more than two faces or the faces do not fit. A face with
    // a repeated vertex joins no neighbour: all its edges are boundaries.
    bool Init(uint32_t faceCount, const uint32_t* indices32, const uint16_t* indices16);

    uint32_t GetFaceCount() const { return m_faceCount; }
    const StripFace& GetFace(uint32_t face) const { return m_faces[face]; }
    const std::vector<StripFace>& GetFaces() const { return m_faces; }

    // The number of the edge joining vertices a and b in the face, or 3 when it has none.
    static uint32_t FindEdge(const StripFace& face, uint32_t a, uint32_t b);
    static bool IsDegenerate(const StripFace& face);

private:
    void AddFace(uint32_t a, uint32_t b, uint32_t c);
    bool CreateLinks();

    uint32_t m_edgeCount = 0;
    uint32_t m_currentFace = 0;
    std::vector<StripEdge> m_edges; // three per face, freed when the links are made
    uint32_t m_faceCount = 0;
    std::vector<StripFace> m_faces;
};
