/*
 * Translates a vertex-format code into byte offsets by walking the parts in their fixed order and
 * adding up their sizes. For example, 0x112 (position, normal, one texture set of two floats) puts
 * the normal at 12, the texture set at 24 and gives 32 bytes.
 */
#include "platform/gfx/VertexFormat.h"

namespace platform::gfx {

VertexLayout DecodeVertexFormat(uint32_t fvf)
{
    // Starts out invalid, and valid is set only at the end, so each early return hands back a
    // refusal.
    VertexLayout layout;
    if (fvf & kFvfReserved0)
        return layout;
    // The field can hold up to 15, but the offset arrays have 8 entries. With 8 sets the check
    // below is skipped, as a 32-bit shift would be undefined.
    uint32_t texSets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    if (texSets > 8)
        return layout;
    // Bits above the texture sizes of the sets present are not part of any code.
    if (texSets < 8 && (fvf >> (16 + texSets * 2)) != 0)
        return layout;

    uint32_t offset = 0;
    switch (fvf & kFvfPositionMask) {
    case kFvfXyz:
        layout.positionFloats = 3;
        break;
    case kFvfXyzRhw:
        layout.positionFloats = 4;
        layout.pretransformed = true;
        break;
    case kFvfXyzB1:
    case kFvfXyzB2:
    case kFvfXyzB3:
    case kFvfXyzB4:
    case kFvfXyzB5:
        layout.positionFloats = 3;
        // Codes rise in steps of 2, so B5 (0xE) gives (14 - 4) / 2 = 5 weights.
        layout.blendWeights = ((fvf & kFvfPositionMask) - kFvfXyzRhw) / 2; // B1 (0x6) has one
        break;
    default:
        return layout; // no position
    }
    offset += (layout.positionFloats + layout.blendWeights) * 4;
    if (fvf & kFvfNormal) {
        layout.normalOffset = static_cast<int32_t>(offset);
        offset += 12;
    }
    if (fvf & kFvfPointSize) {
        layout.pointSizeOffset = static_cast<int32_t>(offset);
        offset += 4;
    }
    if (fvf & kFvfDiffuse) {
        layout.diffuseOffset = static_cast<int32_t>(offset);
        offset += 4;
    }
    if (fvf & kFvfSpecular) {
        layout.specularOffset = static_cast<int32_t>(offset);
        offset += 4;
    }
    layout.texSets = texSets;
    for (uint32_t i = 0; i < texSets; ++i) {
        // Indexed by the set's two-bit size code; 0 means two floats, so a code without size bits
        // gets ordinary 2D coordinates.
        static const uint32_t kFloats[4] = {2, 3, 4, 1};
        uint32_t floats = kFloats[(fvf >> (16 + i * 2)) & 3];
        layout.texOffset[i] = static_cast<int32_t>(offset);
        layout.texFloats[i] = floats;
        offset += floats * 4;
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

uint32_t VertexFormatSize(uint32_t fvf)
{
    VertexLayout layout = DecodeVertexFormat(fvf);
    // A valid vertex has at least a 12-byte position, so 0 cannot be mistaken for a real size.
    return layout.valid ? layout.size : 0;
}

} // namespace platform::gfx
