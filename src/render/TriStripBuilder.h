#pragma once
// Triangle strips from an indexed triangle list: neighbours by shared edges, strips grown
// greedily from start faces (in face order, or fewest neighbours first), the longest of
// three tries per start face, windings kept on request, and optionally all strips joined
// into one by degenerate triangles.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/BlockArray.h"
#include "render/StripAdjacency.h"

struct StripCreateParams {
    uint32_t faceCount = 0;
    const uint32_t* indices32 = nullptr; // three per face
    const uint16_t* indices16 = nullptr; // used when indices32 is null; both null: every face is (0, 1, 2)
    bool askForWords = false;            // 16-bit strip output, else 32-bit
    bool oneSided = false;               // keep every triangle's winding
    bool neighbourOrder = false;         // start with the faces with the fewest neighbours
    bool connectAllStrips = false;       // join all strips into one
};

// The strips of Compute. Both arrays belong to the builder and stay valid until its next
// Init, Reset or its end.
struct STRIPERRESULT {
    uint32_t stripCount = 0;
    const uint32_t* stripLengths = nullptr; // vertices per strip
    const void* stripIndices = nullptr;     // the strips one after another, uint16_t or uint32_t
    bool asWords = false;
};

class CTriStripBuilder {
public:
    CTriStripBuilder() = default;
    CTriStripBuilder(const CTriStripBuilder&) = delete;
    CTriStripBuilder& operator=(const CTriStripBuilder&) = delete;

    // Resets, then finds the neighbours. False when an edge joins more than two faces or
    // memory runs out.
    bool Init(const StripCreateParams& params);
    // False without a successful Init.
    bool Compute(STRIPERRESULT& result);
    // Frees the neighbours and every array, the result's too.
    void Reset();

private:
    uint32_t ComputeBestStrip(uint32_t face);
    uint32_t TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t* strip, uint32_t* faces,
        std::vector<uint8_t>& tags) const;
    bool ConnectAllStrips(STRIPERRESULT& result);

    std::unique_ptr<CStripAdjacency> m_adjacency;
    std::vector<uint8_t> m_tags;
    uint32_t m_stripCount = 0;
    std::unique_ptr<CBlockArray> m_lengths;
    std::unique_ptr<CBlockArray> m_indices;
    uint32_t m_totalLength = 0;
    std::unique_ptr<CBlockArray> m_joined;
    bool m_askForWords = false;
    bool m_oneSided = false;
    bool m_neighbourOrder = false;
    bool m_connectAllStrips = false;
};
