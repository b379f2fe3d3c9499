/*
 * Restores a material description for reuse, resetting the inherited device part with one
 * assignment.
 */
#include "core/MaterialDesc.h"

void MaterialDesc::Reset()
{
    static_cast<DeviceMaterial&>(*this) = DeviceMaterial();
    envmapname.clear();
    envmapcolor = 0xFFFFFFFFu;
    mipmaplodbias = 0.0f;
    maxmiplevel = 0;
    mixmode = 0;
    autolight = 0;
    receiveshadow = 0;
}
