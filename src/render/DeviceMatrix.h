#pragma once
// The engine's Matrix4 and the device's matrix share one layout (row-major, row vectors,
// translation in row 3), so crossing the seam is a plain copy.
#include <cstring>

#include "core/Maths.h"
#include "platform/gfx/GfxMaths.h"

inline platform::gfx::Matrix ToDeviceMatrix(const Matrix4& m)
{
    platform::gfx::Matrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

inline Matrix4 FromDeviceMatrix(const platform::gfx::Matrix& m)
{
    Matrix4 out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}
