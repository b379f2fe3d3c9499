#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "level/LevelRecords.h"
#include "platform/gfx/Device.h"

class CMaterial;

// One indexed draw of level faces sharing a lightmap and a material.
struct CLevelBatch {
    platform::gfx::Ref<platform::gfx::IndexBuffer> indexBuffer;
    uint32_t baseVertex = 0;    // added to every index
    uint32_t minIndex = 0;      // always 0
    uint32_t maxIndex = 0;      // largest index used
    uint32_t startIndex = 0;    // first index in the buffer
    uint32_t triangleCount = 0;
    int32_t material = -1;      // level material index, -1 for none
    CMaterial* environment = nullptr;

    // Groups faces by lightmap, then material (ascending as 16-bit values, so none comes
    // last) and writes their fans as batches of reversed triangles into indices from
    // position indexPos on. A batch closes before a triangle would make its vertex range
    // reach maxVertexIndex or its triangle count reach maxPrimitiveCount. materialOf
    // answers the level material of a (material, lightmap) pair.
    static void Build(const std::vector<const KRV_FACE_T*>& faces, uint32_t maxVertexIndex, uint32_t maxPrimitiveCount,
                      uint16_t* indices, uint32_t& indexPos,
                      const std::function<int32_t(uint16_t material, uint16_t lightmap)>& materialOf,
                      std::vector<CLevelBatch>& out);
};
