#pragma once
// The bookkeeping of a template's welded static buffers (PMTemplateStatic.cpp).
#include <cstdint>
#include <vector>

#include "render/MagnifiedRun.h"

struct TemplateStaticCache {
    // Per source vertex: how many buffer vertices were made from it (they follow one
    // another in the buffer, source vertex after source vertex).
    std::vector<int32_t> variantCounts;
    uint32_t vertexBytes = 0;  // byte size of the vertex buffer
    uint32_t stride = 32;      // 32 (VertexPNT) or 80 (VertexBump)
    bool dynamicUsage = false; // made with the dynamic usage: locks for re-posing discard
    // A copy of the whole vertex buffer, kept with the dynamic usage so that a discarding
    // lock can be filled whole.
    std::vector<uint8_t> systemCopy;
    // Per batch, made at its first draw that may use it: its triangles for finding the
    // leading run the view magnifies.
    std::vector<CMagnifiedRun> magnified;
};
