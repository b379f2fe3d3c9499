/*
 * Turns level faces into indexed draws whose 16-bit indices count from the lowest vertex of their
 * batch. Sorting puts faces of one lightmap and material pair next to each other, and the outer
 * loop handles one such run at a time. Triangles gather in an open list while lo and hi track its
 * vertex range. The list is written out when a limit or the end of the run is reached, so the
 * index array needs room for three entries per triangle from indexPos on.
 */
#include "level/LevelBatch.h"

#include <algorithm>

#include "core/Log.h"

void CLevelBatch::Build(const std::vector<const KRV_FACE_T*>& faces, uint32_t maxVertexIndex,
                        uint32_t maxPrimitiveCount, uint16_t* indices, uint32_t& indexPos,
                        const std::function<int32_t(uint16_t, uint16_t)>& materialOf, std::vector<CLevelBatch>& out)
{
    std::vector<const KRV_FACE_T*> sorted;
    for (const KRV_FACE_T* face : faces) {
        if (face && face->numV >= 3)
            sorted.push_back(face);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const KRV_FACE_T* a, const KRV_FACE_T* b) {
        if (a->lightmapId != b->lightmapId)
            return a->lightmapId < b->lightmapId;
        return a->matId < b->matId;
    });
    struct Triangle {
        uint32_t a, b, c; // P(k+1), P(k), P0
    };
    std::size_t at = 0;
    while (at < sorted.size()) {
        const uint16_t lightmap = sorted[at]->lightmapId;
        const uint16_t material = sorted[at]->matId;
        // A pair with neither material nor lightmap gets -1 without asking materialOf.
        const int32_t levelMaterial = lightmap == 0xFFFF && material == 0xFFFF ? -1 : materialOf(material, lightmap);
        std::vector<Triangle> open;
        uint32_t lo = 0, hi = 0;
        auto close = [&] {
            if (open.empty())
                return;
            CLevelBatch batch;
            // With vertices 40 to 100 in use, baseVertex is 40, maxIndex is 60 and vertex 45 is
            // stored as 5.
            batch.baseVertex = lo;
            batch.maxIndex = hi - lo;
            batch.startIndex = indexPos;
            batch.triangleCount = static_cast<uint32_t>(open.size());
            batch.material = levelMaterial;
            for (const Triangle& t : open) {
                indices[indexPos++] = static_cast<uint16_t>(t.a - lo);
                indices[indexPos++] = static_cast<uint16_t>(t.b - lo);
                indices[indexPos++] = static_cast<uint16_t>(t.c - lo);
            }
            out.push_back(std::move(batch));
            open.clear();
        };
        for (; at < sorted.size() && sorted[at]->lightmapId == lightmap && sorted[at]->matId == material; ++at) {
            const KRV_FACE_T& face = *sorted[at];
            for (uint32_t k = 1; k + 1 < face.numV; ++k) {
                // A face with startV 10 and numV 4 gives (12, 11, 10) and (13, 12, 10).
                const Triangle t{face.startV + k + 1u, face.startV + k, face.startV};
                const uint32_t tlo = std::min({t.a, t.b, t.c}), thi = std::max({t.a, t.b, t.c});
                // The span is k + 1 and grows along the fan, so after one failure the later
                // triangles cannot fit either.
                if (thi - tlo >= maxVertexIndex) {
                    LogMessage(GetLogConsole(), "Level face spans more vertices than the device can index: skipped");
                    break;
                }
                const uint32_t nlo = open.empty() ? tlo : std::min(lo, tlo);
                const uint32_t nhi = open.empty() ? thi : std::max(hi, thi);
                if (!open.empty() && (nhi - nlo >= maxVertexIndex || open.size() + 1 >= maxPrimitiveCount)) {
                    close();
                    lo = tlo;
                    hi = thi;
                } else {
                    lo = nlo;
                    hi = nhi;
                }
                open.push_back(t);
            }
        }
        close();
    }
}
