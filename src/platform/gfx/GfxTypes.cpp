/*
 * Holds the lookups and conversions that go with the plain graphics types: result names, vertex
 * counts and unpacked colours.
 */
#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

const char* ResultName(Result r)
{
    switch (r) {
    case kOk: return "Ok";
    case kErrFail: return "Fail";
    case kErrOutOfMemory: return "OutOfMemory";
    case kErrInvalidArg: return "InvalidArg";
    case kErrOutOfVideoMemory: return "OutOfVideoMemory";
    case kErrWrongTextureFormat: return "WrongTextureFormat";
    case kErrDriverInternal: return "DriverInternal";
    case kErrNotFound: return "NotFound";
    case kErrMoreData: return "MoreData";
    case kErrDeviceLost: return "DeviceLost";
    case kErrDeviceNotReset: return "DeviceNotReset";
    case kErrNotAvailable: return "NotAvailable";
    case kErrInvalidDevice: return "InvalidDevice";
    case kErrInvalidCall: return "InvalidCall";
    // An unlisted code, including a nonzero success value, gets this placeholder, so the returned
    // pointer is never null.
    default: return "Result?";
    }
}

uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t count)
{
    // Without this test, strips and fans would report 1 or 2 vertices for an empty draw.
    if (count == 0)
        return 0;
    switch (type) {
    case PrimitiveType::PointList: return count;
    case PrimitiveType::LineList: return count * 2;
    // Each primitive after the first reuses earlier vertices: 3 lines in a strip need 4, 3
    // triangles need 5.
    case PrimitiveType::LineStrip: return count + 1;
    case PrimitiveType::TriangleList: return count * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return count + 2;
    default: return 0;
    }
}

ColorValue ColorFromArgb(uint32_t argb)
{
    // Dividing by 255 maps 0xFF to exactly 1.0; alpha moves from the top byte to the last member.
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
        ((argb >> 24) & 0xFF) / 255.0f};
}

} // namespace platform::gfx
