#include "render/DecalShadow.h"

CDecalShadow::~CDecalShadow() = default;

int32_t CDecalShadow::RenderProjection(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    // TODO: the projection pass (projected-texture shadows); until then no projector has
    // a texture.
    return -1;
}
