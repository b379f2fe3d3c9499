/*
 * Defines the shared vocabulary of the graphics layer: signed result codes, enumerations,
 * combinable bit masks and the records that describe a device and its resources. Most records
 * carry member initializers, so a caller can default-construct one and change only what differs.
 * Colours exist both packed in 32 bits and as four floats, with Argb packing and ColorFromArgb
 * unpacking. Capability bits are gathered in Caps, in separate words for separate groups, so a
 * mask has meaning only against the word it belongs to.
 */
#pragma once
// Plain types of the graphics device layer: result codes, formats, flags and the
// records the device calls take. Nothing here names a graphics library.
#include <cstdint>

namespace platform::gfx {

// ---------------------------------------------------------------------------------
// Results. The numeric values are the ones the engine's error reports know by name.
using Result = int32_t;

constexpr Result kOk = 0;
// Error codes are written as unsigned literals with the top bit set; the cast turns them negative,
// which is what Failed tests for.
constexpr Result kErrFail = static_cast<Result>(0x80004005u);
constexpr Result kErrOutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result kErrInvalidArg = static_cast<Result>(0x80070057u);
constexpr Result kErrOutOfVideoMemory = static_cast<Result>(0x8876017Cu);
constexpr Result kErrWrongTextureFormat = static_cast<Result>(0x88760818u);
constexpr Result kErrDriverInternal = static_cast<Result>(0x88760827u);
constexpr Result kErrNotFound = static_cast<Result>(0x88760866u);
constexpr Result kErrMoreData = static_cast<Result>(0x88760867u);
constexpr Result kErrDeviceLost = static_cast<Result>(0x88760868u);
constexpr Result kErrDeviceNotReset = static_cast<Result>(0x88760869u);
constexpr Result kErrNotAvailable = static_cast<Result>(0x8876086Au);
constexpr Result kErrInvalidDevice = static_cast<Result>(0x8876086Bu);
constexpr Result kErrInvalidCall = static_cast<Result>(0x8876086Cu);

// Only the sign counts, so a positive code is a success too. Comparing with kOk would be a
// stricter test.
constexpr bool Failed(Result r) { return r < 0; }
constexpr bool Succeeded(Result r) { return r >= 0; }
const char* ResultName(Result r); // short name for logs and test messages

// ---------------------------------------------------------------------------------
// Pixel, depth and index formats.
enum class Format : uint32_t {
    // Being 0, this is also what a zero-initialized Format holds.
    Unknown,
    R8G8B8,   // 3 bytes per pixel, stored B, G, R
    A8R8G8B8, // 32-bit little-endian ARGB: bytes B, G, R, A
    X8R8G8B8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    X4R4G4B4,
    A8,
    L8,
    A8L8,
    V8U8,
    // The three block-compressed formats store 4x4 blocks, so they have no whole number of bytes
    // per pixel to size a row with; DxtBlockBytes gives the size of a block.
    DXT1,
    DXT3,
    DXT5,
    D16,
    D15S1,
    D24S8,
    D24X8,
    D24X4S4,
    D32,
    Index16,
    Index32,
    // Marks untyped vertex bytes, so that a vertex buffer description can fill the same format
    // member as the other resources.
    VertexData,
    // Equals the number of entries above because the values run from 0 without gaps; it must stay
    // last and is not a format itself.
    Count
};

// ---------------------------------------------------------------------------------
enum class DeviceType : uint32_t { Hardware = 1, Reference = 2, Software = 3 };
enum class Pool : uint32_t { Default, Managed, SystemMem, Scratch };
enum class ResourceType : uint32_t { Surface, Texture, CubeTexture, VertexBuffer, IndexBuffer };
// Values run on from 1, so 0 is not a valid effect.
enum class SwapEffect : uint32_t { Discard = 1, Flip, Copy, CopyVSync };
enum class CubeFace : uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

// Numbering starts at 1, so a zeroed value matches no case in PrimitiveVertexCount and yields 0
// vertices.
enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList,
    LineStrip,
    TriangleList,
    TriangleStrip,
    TriangleFan
};
// Vertices a draw of `count` primitives reads.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t count);

// Resource usage bits.
constexpr uint32_t kUsageRenderTarget = 0x001;
// Usage values are separate bits to be joined with | and tested with &.
constexpr uint32_t kUsageDepthStencil = 0x002;
constexpr uint32_t kUsageWriteOnly = 0x008;
constexpr uint32_t kUsageSoftwareProcessing = 0x010;
constexpr uint32_t kUsageDoNotClip = 0x020;
constexpr uint32_t kUsagePoints = 0x040;
constexpr uint32_t kUsageDynamic = 0x200;

// Lock bits.
constexpr uint32_t kLockReadOnly = 0x0010;
constexpr uint32_t kLockNoSysLock = 0x0800;
constexpr uint32_t kLockNoOverwrite = 0x1000;
// Each lock bit is separate from the others; a lock flag must not be mixed with usage bits, since
// both sets start from low values of their own.
constexpr uint32_t kLockDiscard = 0x2000;

// Clear bits.
constexpr uint32_t kClearTarget = 0x1;
// Clearing colour and depth together is kClearTarget | kClearDepth = 0x3.
constexpr uint32_t kClearDepth = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Device behaviour bits.
constexpr uint32_t kCreateFpuPreserve = 0x002;
constexpr uint32_t kCreateMultithreaded = 0x004;
constexpr uint32_t kCreatePureDevice = 0x010;
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x020;
// The three vertex processing modes have a bit each, so a flags word can be tested for one without
// disturbing the others.
constexpr uint32_t kCreateHardwareVertexProcessing = 0x040;
constexpr uint32_t kCreateMixedVertexProcessing = 0x080;

// Present-parameter flags and intervals.
constexpr uint32_t kPresentFlagLockableBackBuffer = 0x1;
// Zero has no bit to test, so the default interval must be recognized by equality.
constexpr uint32_t kPresentIntervalDefault = 0x0;
constexpr uint32_t kPresentIntervalOne = 0x1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

// Cursor position flag.
constexpr uint32_t kCursorImmediateUpdate = 0x1;

// A window handle as the platform's window layer hands it over (an SDL window).
using NativeWindow = void*;

// ---------------------------------------------------------------------------------
// Records.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Right and bottom are exclusive: left 10 and right 30 give a width of 20. Swapped edges give
    // a negative size, which is not corrected here.
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

struct Point {
    int32_t x = 0, y = 0;
};

// Pixel area and depth range that Vec3Project maps clip space onto. The default has zero size,
// which Vec3Unproject cannot divide by, so width and height must be set first.
struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// A default mode is empty, with an Unknown format and zero sizes, until it is filled in.
struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::Unknown;
};

// The defaults describe a windowed device with one back buffer, no multisampling and no automatic
// depth buffer.
struct PresentParams {
    uint32_t backBufferWidth = 0; // 0 in a window: the window's client size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::A8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    NativeWindow deviceWindow = nullptr;
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    // Stays Unknown by default, so a caller that turns on enableAutoDepthStencil has to name a
    // format as well.
    Format autoDepthStencilFormat = Format::Unknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kPresentIntervalDefault;
};

struct CreationParams {
    uint32_t adapter = 0;
    DeviceType deviceType = DeviceType::Hardware;
    NativeWindow focusWindow = nullptr;
    uint32_t behaviorFlags = 0;
};

// Describes one surface; type tells whether it stands alone or belongs to another kind of
// resource.
struct SurfaceDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::Surface;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0; // bytes
    uint32_t multiSampleType = 0;
    uint32_t width = 0, height = 0;
};

struct VertexBufferDesc {
    // Preset together with format, so a default-constructed record already identifies itself as a
    // vertex buffer.
    Format format = Format::VertexData;
    ResourceType type = ResourceType::VertexBuffer;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

struct IndexBufferDesc {
    // Index16 means 2 bytes per index, so 300 indices take 600 bytes; Index32 doubles that.
    Format format = Format::Index16;
    ResourceType type = ResourceType::IndexBuffer;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
};

// Row y starts at bits + y * pitch, counted in bytes. Step by pitch rather than by width times
// pixel size, because rows may be padded.
struct LockedRect {
    int32_t pitch = 0; // bytes from one row to the next; rows run top-down
    void* bits = nullptr;
};

// One 16-bit output level for each 8-bit input level, per channel. Unlike the other records it has
// no initializers, so a plain local holds indeterminate values until all three tables are filled.
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// The order is r, g, b, a, while the packed form has alpha first; ColorFromArgb fills this record
// by position, so reordering the members would swap channels.
struct ColorValue {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Every colour and the power default to zero, so a material shows nothing of its own until colours
// are set.
struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0.0f;
};

enum class LightType : uint32_t { Point = 1, Spot, Directional };

// The default is a white directional light shining along +Z; its diffuse alpha is 0.
struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse{1.0f, 1.0f, 1.0f, 0.0f};
    ColorValue specular, ambient;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 1.0f};
    float range = 0.0f, falloff = 0.0f;
    // All three attenuation terms start at zero, so a light whose strength depends on distance
    // needs at least one of them set.
    float attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
    float theta = 0.0f, phi = 0.0f;
};

// Packed 32-bit ARGB colour.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Masking keeps an oversized channel from spilling into its neighbour: 256 becomes 0.
    // Argb(255, 255, 0, 0) gives 0xFFFF0000.
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
ColorValue ColorFromArgb(uint32_t argb);

// ---------------------------------------------------------------------------------
// Capabilities.
constexpr uint32_t kDevCapsHwTransformAndLight = 0x00010000;
// The display takes gamma ramps.
constexpr uint32_t kCaps2FullScreenGamma = 0x00020000;
// Belongs to devCaps, whereas the gamma bit above belongs to caps2.
constexpr uint32_t kDevCapsPureDevice = 0x00100000;
constexpr uint32_t kDevCapsDrawPrimTlVertex = 0x00000040;

constexpr uint32_t kRasterDither = 0x00000001;
constexpr uint32_t kRasterZTest = 0x00000010;
constexpr uint32_t kRasterFogVertex = 0x00000080;
constexpr uint32_t kRasterFogTable = 0x00000100;
constexpr uint32_t kRasterMipMapLodBias = 0x00002000;
constexpr uint32_t kRasterZBias = 0x00004000;
constexpr uint32_t kRasterZFog = 0x00200000;
constexpr uint32_t kRasterWFog = 0x00100000;
// The raster bits are not listed in numeric order, so check a new value against the whole group.
constexpr uint32_t kRasterFogRange = 0x00010000;

constexpr uint32_t kTexCapsPerspective = 0x0001;
// Texture capabilities include restrictions as well as abilities: this bit and kTexCapsSquareOnly
// limit the sizes a texture may have.
constexpr uint32_t kTexCapsPow2 = 0x0002;
constexpr uint32_t kTexCapsAlpha = 0x0004;
constexpr uint32_t kTexCapsSquareOnly = 0x0020;
constexpr uint32_t kTexCapsNonPow2Conditional = 0x0100;
constexpr uint32_t kTexCapsProjected = 0x0400;
constexpr uint32_t kTexCapsCubeMap = 0x0800;
constexpr uint32_t kTexCapsMipMap = 0x4000;
constexpr uint32_t kTexCapsMipCubeMap = 0x10000;
constexpr uint32_t kTexCapsCubeMapPow2 = 0x20000;

constexpr uint32_t kAddressCapsWrap = 0x01;
constexpr uint32_t kAddressCapsMirror = 0x02;
// Address modes are reported one bit each; these are capability masks, not the mode values
// themselves.
constexpr uint32_t kAddressCapsClamp = 0x04;
constexpr uint32_t kAddressCapsBorder = 0x08;

constexpr uint32_t kVertexCapsTexGen = 0x01;
constexpr uint32_t kVertexCapsMaterialSource = 0x02;
constexpr uint32_t kVertexCapsDirectionalLights = 0x08;
constexpr uint32_t kVertexCapsPositionalLights = 0x10;
constexpr uint32_t kVertexCapsLocalViewer = 0x20;

constexpr uint32_t kMiscCapsMaskZ = 0x002;
constexpr uint32_t kMiscCapsCullNone = 0x010;
constexpr uint32_t kMiscCapsCullCW = 0x020;
constexpr uint32_t kMiscCapsCullCCW = 0x040;
constexpr uint32_t kMiscCapsColorWriteEnable = 0x080;
constexpr uint32_t kMiscCapsBlendOp = 0x800;

constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor)
{
    // The upper half marks the shader kind and the lower half holds major and minor: version 1.1
    // gives 0xFFFE0101. Neither number is masked, so both must stay below 256.
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor)
{
    // The different marker keeps pixel versions apart from vertex versions: 2.0 gives 0xFFFF0200.
    // Strip it with ShaderVersionNumber before comparing across kinds.
    return 0xFFFF0000u | (major << 8) | minor;
}
// Major and minor number of a shader version, without its kind marker.
constexpr uint32_t ShaderVersionNumber(uint32_t version) { return version & 0xFFFF; }

// A default record claims no capability bits and zero limits apart from a point size of 1, so
// whatever a device supports has to be filled in explicitly.
struct Caps {
    DeviceType deviceType = DeviceType::Hardware;
    uint32_t adapterOrdinal = 0;
    uint32_t devCaps = 0;
    uint32_t caps2 = 0; // kCaps2FullScreenGamma
    uint32_t primitiveMiscCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t textureAddressCaps = 0;
    uint32_t textureOpCaps = 0; // one bit per TextureOp (see TextureOpCapBit)
    uint32_t vertexProcessingCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxUserClipPlanes = 0;
    uint32_t maxStreams = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    float maxPointSize = 1.0f;
    // Zero never comes out of VertexShaderVersion, so the default is distinct from every version
    // it builds.
    uint32_t vertexShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
    uint32_t pixelShaderVersion = 0;
};

} // namespace platform::gfx
