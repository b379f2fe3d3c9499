#include "core/AlfAnimation.h"

#include <new>

std::unique_ptr<AlfAnimation> NewAlfAnimation(int nodeCount, int vertexCount)
{
    // The header keeps the node count in 8 bits and the vertex count in 16; a larger
    // count would leave the arrays longer than the header says.
    if (nodeCount < 0 || nodeCount > 0xFF || vertexCount < 0 || vertexCount > 0xFFFF)
        return nullptr;
    try {
        auto anim = std::make_unique<AlfAnimation>();
        anim->nodes.resize(static_cast<size_t>(nodeCount));
        anim->vertices.resize(static_cast<size_t>(vertexCount));
        anim->nodeCount = static_cast<uint8_t>(nodeCount);
        anim->vertexCount = static_cast<uint16_t>(vertexCount);
        return anim;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
