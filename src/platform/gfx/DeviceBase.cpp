/*
 * Keeps the pipeline state that the device implementations share and checks the arguments of the
 * calls that change it. A state setter validates first, then calls WillChangeState while m_state
 * still holds the old values, and only then writes, so a refused call leaves the state as it was.
 * Getters answer from m_state, and those for bound objects hand out an extra reference. The
 * derived device supplies the size of its colour target and the ownership test, and can run the
 * draw and buffer checks here before doing its own work. ResetState has to run before the defaults
 * can be relied on, since the constructor fills in only the gamma ramp.
 */
#include "platform/gfx/DeviceBase.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/MemoryResources.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/VertexFormat.h"

namespace platform::gfx {

DeviceBase::DeviceBase()
{
    for (uint32_t i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so the ramp is
        // linear and reaches both ends exactly: 0 gives 0, 128 gives 32896 and 255 gives 65535.
        uint16_t v = static_cast<uint16_t>(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
}

// Calls the pure virtual RenderTargetSize, so it cannot run from this class's constructor; the
// derived device calls it once its colour target can report a size.
void DeviceBase::ResetState(bool autoDepthStencil)
{
    WillChangeState();
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        m_state.renderStates[i] = DefaultRenderState(static_cast<RenderState>(i), autoDepthStencil);
    // With the map empty, a state outside the known set reads as 0 again.
    m_state.otherRenderStates.clear();
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        for (uint32_t i = 0; i < kStageStateCount; ++i)
            m_state.stageStates[stage][i] = DefaultStageState(stage, static_cast<TextureStageState>(i));
    m_state.otherStageStates.clear();
    for (Matrix& m : m_state.transforms)
        m = MatrixIdentity();
    m_state.material = Material{};
    m_state.lights.clear();
    for (auto& plane : m_state.clipPlanes)
        plane = {0.0f, 0.0f, 0.0f, 0.0f};
    // Clearing the bindings here and below drops the device's references, which destroys a
    // resource that nobody else holds.
    for (auto& t : m_state.textures)
        t = nullptr;
    for (auto& s : m_state.streams)
        s = StreamBinding{};
    m_state.indices = nullptr;
    m_state.baseVertexIndex = 0;
    // While this is 0, CheckDrawCall refuses draws, so a vertex format or shader has to be set
    // after a reset.
    m_state.vertexShader = 0;
    m_state.pixelShader = 0;
    std::fill(m_state.vertexShaderConstants.begin(), m_state.vertexShaderConstants.end(), 0.0f);
    uint32_t width = 0, height = 0;
    RenderTargetSize(width, height);
    m_state.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
}

Result DeviceBase::GetCreationParameters(CreationParams& out)
{
    out = m_creation;
    return kOk;
}

Result DeviceBase::SetViewport(const Viewport& viewport)
{
    uint32_t width = 0, height = 0;
    RenderTargetSize(width, height);
    // The position is compared before the subtraction, so width - viewport.x cannot wrap, and no
    // sum is formed that could overflow. On a target 640 wide, x = 600 accepts a width of 40 and
    // refuses 41; x = 640 leaves no room, and the zero-size test refuses the rest.
    if (viewport.width == 0 || viewport.height == 0 || viewport.x > width || viewport.y > height ||
        viewport.width > width - viewport.x || viewport.height > height - viewport.y)
        return kErrInvalidCall;
    // Written as a negated conjunction so that a NaN depth fails too. Equal minZ and maxZ are
    // accepted.
    if (!(viewport.minZ >= 0.0f && viewport.maxZ <= 1.0f && viewport.minZ <= viewport.maxZ))
        return kErrInvalidCall;
    WillChangeState();
    m_state.viewport = viewport;
    return kOk;
}

Result DeviceBase::GetViewport(Viewport& out)
{
    out = m_state.viewport;
    return kOk;
}

Result DeviceBase::SetTransform(TransformKind kind, const Matrix& matrix)
{
    uint32_t i = static_cast<uint32_t>(kind);
    // The enum can carry any number cast to it, so the value is bounded before it indexes the
    // array.
    if (i >= kTransformCount)
        return kErrInvalidCall;
    WillChangeState();
    m_state.transforms[i] = matrix;
    return kOk;
}

Result DeviceBase::GetTransform(TransformKind kind, Matrix& out)
{
    uint32_t i = static_cast<uint32_t>(kind);
    if (i >= kTransformCount)
        return kErrInvalidCall;
    out = m_state.transforms[i];
    return kOk;
}

Result DeviceBase::SetRenderState(RenderState state, uint32_t value)
{
    uint32_t i = static_cast<uint32_t>(state);
    // A repeated value returns before WillChangeState, so the derived device does no work for it.
    // States kept in the map have no such shortcut and notify on each call.
    if (i < kRenderStateCount && m_state.renderStates[i] == value)
        return kOk;
    WillChangeState();
    if (i < kRenderStateCount)
        m_state.renderStates[i] = value;
    else
        m_state.otherRenderStates[i] = value;
    return kOk;
}

Result DeviceBase::GetRenderState(RenderState state, uint32_t& out)
{
    uint32_t i = static_cast<uint32_t>(state);
    if (i < kRenderStateCount) {
        out = m_state.renderStates[i];
    } else {
        // Looked up with find, because operator[] would add an entry on a mere query. A state that
        // was never set reads as 0 and still succeeds.
        auto it = m_state.otherRenderStates.find(i);
        out = it == m_state.otherRenderStates.end() ? 0 : it->second;
    }
    return kOk;
}

Result DeviceBase::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value)
{
    if (stage >= kMaxTextureStages)
        return kErrInvalidCall;
    uint32_t i = static_cast<uint32_t>(state);
    if (i < kStageStateCount && m_state.stageStates[stage][i] == value)
        return kOk;
    WillChangeState();
    if (i < kStageStateCount)
        m_state.stageStates[stage][i] = value;
    else
        m_state.otherStageStates[(static_cast<uint64_t>(stage) << 32) | i] = value;
    return kOk;
}

Result DeviceBase::GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out)
{
    if (stage >= kMaxTextureStages)
        return kErrInvalidCall;
    uint32_t i = static_cast<uint32_t>(state);
    if (i < kStageStateCount) {
        out = m_state.stageStates[stage][i];
    } else {
        auto it = m_state.otherStageStates.find((static_cast<uint64_t>(stage) << 32) | i);
        out = it == m_state.otherStageStates.end() ? 0 : it->second;
    }
    return kOk;
}

Result DeviceBase::SetTexture(uint32_t stage, BaseTexture* texture)
{
    if (stage >= kMaxTextureStages)
        return kErrInvalidCall;
    // Null skips these tests and unbinds the stage. A texture must belong to this device and lie
    // outside the SystemMem and Scratch pools.
    if (texture && (!OwnsResource(texture) || texture->GetPool() == Pool::SystemMem || texture->GetPool() == Pool::Scratch))
        return kErrInvalidCall;
    // Comparing pointers is enough: the reference held here keeps the bound texture alive, so its
    // address cannot have passed to a new one.
    if (m_state.textures[stage].Get() == texture)
        return kOk;
    WillChangeState();
    m_state.textures[stage] = Ref<BaseTexture>(texture);
    return kOk;
}

Result DeviceBase::GetTexture(uint32_t stage, Ref<BaseTexture>& out)
{
    if (stage >= kMaxTextureStages)
        return kErrInvalidCall;
    out = m_state.textures[stage];
    return kOk;
}

Result DeviceBase::SetMaterial(const Material& material)
{
    WillChangeState();
    m_state.material = material;
    return kOk;
}

Result DeviceBase::GetMaterial(Material& out)
{
    out = m_state.material;
    return kOk;
}

Result DeviceBase::SetLight(uint32_t index, const Light& light)
{
    if (light.type != LightType::Point && light.type != LightType::Spot && light.type != LightType::Directional)
        return kErrInvalidCall;
    WillChangeState();
    // The slot is created on first use, and only its light is replaced. An existing enabled flag
    // survives, and a new slot starts disabled.
    m_state.lights[index].light = light;
    return kOk;
}

Result DeviceBase::GetLight(uint32_t index, Light& out)
{
    auto it = m_state.lights.find(index);
    if (it == m_state.lights.end())
        return kErrInvalidCall;
    out = it->second.light;
    return kOk;
}

Result DeviceBase::LightEnable(uint32_t index, bool enable)
{
    // A light enabled before it was set is a white directional light along +z.
    WillChangeState();
    // Disabling creates the slot as well, so GetLight and GetLightEnable succeed for this index
    // from then on.
    m_state.lights[index].enabled = enable;
    return kOk;
}

Result DeviceBase::GetLightEnable(uint32_t index, bool& out)
{
    auto it = m_state.lights.find(index);
    if (it == m_state.lights.end())
        return kErrInvalidCall;
    out = it->second.enabled;
    return kOk;
}

Result DeviceBase::SetClipPlane(uint32_t index, const float plane[4])
{
    if (index >= kMaxClipPlanes || !plane)
        return kErrInvalidCall;
    WillChangeState();
    std::copy(plane, plane + 4, m_state.clipPlanes[index].begin());
    return kOk;
}

Result DeviceBase::GetClipPlane(uint32_t index, float plane[4])
{
    if (index >= kMaxClipPlanes || !plane)
        return kErrInvalidCall;
    std::copy(m_state.clipPlanes[index].begin(), m_state.clipPlanes[index].end(), plane);
    return kOk;
}

Result DeviceBase::SetVertexShader(uint32_t handle)
{
    // The reserved bit tells the two kinds of handle apart: with it set, the handle must be listed
    // in m_vertexShaders; without it, the value must decode as a vertex format.
    if (handle & kFvfReserved0) {
        if (std::find(m_vertexShaders.begin(), m_vertexShaders.end(), handle) == m_vertexShaders.end())
            return kErrInvalidCall;
    } else if (!DecodeVertexFormat(handle).valid) {
        return kErrInvalidCall;
    }
    if (m_state.vertexShader == handle)
        return kOk;
    WillChangeState();
    m_state.vertexShader = handle;
    return kOk;
}

Result DeviceBase::GetVertexShader(uint32_t& out)
{
    out = m_state.vertexShader;
    return kOk;
}

Result DeviceBase::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
    // Subtracting after the range test on reg avoids a wrapping reg + count. With 96 constants,
    // reg 95 accepts a count of 1 and refuses 2.
    if (!data || reg >= kVertexShaderConstants || count > kVertexShaderConstants - reg)
        return kErrInvalidCall;
    WillChangeState();
    // A constant is four floats, or 16 bytes: reg 10 with count 2 writes 32 bytes to floats 40 to
    // 47.
    std::memcpy(m_state.vertexShaderConstants.data() + reg * 4, data, static_cast<size_t>(count) * 16);
    return kOk;
}

Result DeviceBase::SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
    if (!data || reg >= kPixelShaderConstants || count > kPixelShaderConstants - reg)
        return kErrInvalidCall;
    WillChangeState();
    std::memcpy(m_state.pixelShaderConstants.data() + reg * 4, data, static_cast<size_t>(count) * 16);
    return kOk;
}

Result DeviceBase::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride)
{
    if (stream >= kMaxStreams || (buffer && !OwnsResource(buffer)))
        return kErrInvalidCall;
    // There is no shortcut for an unchanged buffer, because the stride may differ while the buffer
    // stays the same.
    WillChangeState();
    m_state.streams[stream].buffer = Ref<VertexBuffer>(buffer);
    m_state.streams[stream].stride = stride;
    return kOk;
}

Result DeviceBase::GetStreamSource(uint32_t stream, Ref<VertexBuffer>& out, uint32_t& stride)
{
    if (stream >= kMaxStreams)
        return kErrInvalidCall;
    out = m_state.streams[stream].buffer;
    stride = m_state.streams[stream].stride;
    return kOk;
}

Result DeviceBase::SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex)
{
    if (buffer && !OwnsResource(buffer))
        return kErrInvalidCall;
    WillChangeState();
    m_state.indices = Ref<IndexBuffer>(buffer);
    m_state.baseVertexIndex = baseVertexIndex;
    return kOk;
}

Result DeviceBase::GetIndices(Ref<IndexBuffer>& out, uint32_t& baseVertexIndex)
{
    out = m_state.indices;
    baseVertexIndex = m_state.baseVertexIndex;
    return kOk;
}

// Copies through a temporary buffer of four bytes per pixel, using ReadBgra on the source and
// WriteBgra on the destination. Copies within one surface and depth formats are refused. If
// destPoints is given, it must hold one point per rectangle.
Result DeviceBase::CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
    const Point* destPoints)
{
    auto* src = dynamic_cast<PixelSurface*>(source);
    auto* dst = dynamic_cast<PixelSurface*>(dest);
    if (!src || !dst || src == dst || !OwnsResource(src) || !OwnsResource(dst))
        return kErrInvalidCall;
    SurfaceDesc sd = src->GetDesc(), dd = dst->GetDesc();
    if (IsDepthFormat(sd.format) || IsDepthFormat(dd.format))
        return kErrInvalidCall;
    Rect whole = WholeRect(sd.width, sd.height);
    // Without rectangles the passed count is ignored, and one rectangle covers the source;
    // destPoints, if given, then supplies just its first point.
    if (!sourceRects) {
        sourceRects = &whole;
        count = 1;
    }
    // Every rectangle is checked before any pixel moves.
    for (uint32_t i = 0; i < count; ++i) {
        const Rect& r = sourceRects[i];
        if (!RectInside(r, sd.width, sd.height))
            return kErrInvalidCall;
        Point p = destPoints ? destPoints[i] : Point{r.left, r.top};
        Rect target{p.x, p.y, p.x + r.Width(), p.y + r.Height()};
        if (!RectInside(target, dd.width, dd.height))
            return kErrInvalidCall;
    }
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < count; ++i) {
        const Rect& r = sourceRects[i];
        Point p = destPoints ? destPoints[i] : Point{r.left, r.top};
        Rect target{p.x, p.y, p.x + r.Width(), p.y + r.Height()};
        uint32_t pitch = static_cast<uint32_t>(r.Width()) * 4;
        // The buffer is reused between rectangles and sized for the current one: 32 x 8 pixels
        // give a pitch of 128 and 1024 bytes.
        pixels.resize(static_cast<size_t>(pitch) * static_cast<uint32_t>(r.Height()));
        // A failure here or in the write ends the call, but rectangles copied earlier stay copied.
        if (Result res = src->ReadBgra(r, pixels.data(), pitch); Failed(res))
            return res;
        if (Result res = dst->WriteBgra(target, pixels.data(), pitch); Failed(res))
            return res;
    }
    return kOk;
}

void DeviceBase::SetGammaRamp(uint32_t /*flags*/, const GammaRamp& ramp) { m_gamma = ramp; }

void DeviceBase::GetGammaRamp(GammaRamp& out) { out = m_gamma; }

Result DeviceBase::VertexBufferArgs(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBufferDesc& out)
{
    // An fvf of 0 means no declared format and skips the format tests. Otherwise the code must
    // decode, which is tested before its size is used, and the buffer must hold at least one
    // vertex. On refusal `out` is untouched.
    if (length == 0 || length > kMaxBufferSize ||
        (fvf != 0 && (!DecodeVertexFormat(fvf).valid || length < VertexFormatSize(fvf))) ||
        (usage & (kUsageRenderTarget | kUsageDepthStencil)))
        return kErrInvalidCall;
    out = VertexBufferDesc{};
    out.usage = usage;
    out.pool = pool;
    out.size = length;
    out.fvf = fvf;
    return kOk;
}

Result DeviceBase::IndexBufferArgs(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBufferDesc& out)
{
    if (length == 0 || length > kMaxBufferSize || (format != Format::Index16 && format != Format::Index32) ||
        (usage & (kUsageRenderTarget | kUsageDepthStencil)))
        return kErrInvalidCall;
    out = IndexBufferDesc{};
    out.format = format;
    out.usage = usage;
    out.pool = pool;
    out.size = length;
    return kOk;
}

Result DeviceBase::CheckDrawCall(bool inScene, uint32_t stride, PrimitiveType type, uint32_t primitiveCount,
    uint32_t maxPrimitives) const
{
    if (!inScene || primitiveCount == 0 || primitiveCount > maxPrimitives)
        return kErrInvalidCall;
    // A vertex count of 0 is taken as a refusal of this type and primitive count.
    if (PrimitiveVertexCount(type, primitiveCount) == 0)
        return kErrInvalidCall;
    uint32_t shader = m_state.vertexShader;
    if (shader == 0 || stride == 0)
        return kErrInvalidCall;
    // Only a vertex-format code gives a vertex size to compare: a 24-byte format refuses a stride
    // of 20 and accepts 32. For a created shader, the stride is only required to be non-zero.
    if (!(shader & kFvfReserved0) && stride < VertexFormatSize(shader))
        return kErrInvalidCall;
    return kOk;
}

// Tests the raw indices, without the base vertex index. `first` counts indices, not bytes, and the
// caller must ensure that first + count indices are readable, as no buffer size is passed in.
Result DeviceBase::CheckIndices(const void* indices, Format format, uint32_t first, uint32_t count,
    uint32_t minIndex, uint32_t vertexCount) const
{
    if (!indices || (format != Format::Index16 && format != Format::Index32))
        return kErrInvalidCall;
    // Summed in 64 bits so that the end cannot wrap: 0xFFFFFFF0 + 32 gives 0x100000010, where 32
    // bits would give 0x10 and refuse valid indices. A vertexCount of 0 makes the range empty, so
    // the first index fails.
    uint64_t end = static_cast<uint64_t>(minIndex) + vertexCount;
    if (format == Format::Index16) {
        const auto* p = static_cast<const uint16_t*>(indices) + first;
        for (uint32_t i = 0; i < count; ++i)
            if (p[i] < minIndex || p[i] >= end)
                return kErrInvalidCall;
    } else {
        const auto* p = static_cast<const uint32_t*>(indices) + first;
        for (uint32_t i = 0; i < count; ++i)
            if (p[i] < minIndex || p[i] >= end)
                return kErrInvalidCall;
    }
    return kOk;
}

} // namespace platform::gfx
