#pragma once
// State keeping shared by the device implementations: every Set/Get pair of the fixed
// pipeline, bindings and the checks the calls make. The devices add what they do with it.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxClipPlanes = 6;
constexpr uint32_t kVertexShaderConstants = 96;
constexpr uint32_t kPixelShaderConstants = 8;
// Largest buffer and lone surface the devices make (they keep the bytes in memory).
constexpr uint32_t kMaxBufferSize = 1u << 28;
constexpr uint32_t kMaxSurfaceSize = 4096;

struct LightSlot {
    Light light;
    bool enabled = false;
};

struct StreamBinding {
    Ref<VertexBuffer> buffer;
    uint32_t stride = 0;
};

struct DeviceState {
    std::array<uint32_t, kRenderStateCount> renderStates{};
    std::map<uint32_t, uint32_t> otherRenderStates; // states outside the known set
    std::array<std::array<uint32_t, kStageStateCount>, kMaxTextureStages> stageStates{};
    std::map<uint64_t, uint32_t> otherStageStates; // (stage << 32) | state
    std::array<Matrix, kTransformCount> transforms{};
    Viewport viewport;
    Material material;
    std::map<uint32_t, LightSlot> lights;
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
    std::array<Ref<BaseTexture>, kMaxTextureStages> textures;
    std::array<StreamBinding, kMaxStreams> streams;
    Ref<IndexBuffer> indices;
    uint32_t baseVertexIndex = 0;
    uint32_t vertexShader = 0;
    uint32_t pixelShader = 0;
    std::vector<float> vertexShaderConstants = std::vector<float>(kVertexShaderConstants * 4, 0.0f);
    std::array<float, kPixelShaderConstants * 4> pixelShaderConstants{};

    uint32_t Render(RenderState s) const { return renderStates[static_cast<uint32_t>(s)]; }
    float RenderFloat(RenderState s) const { return BitsFloat(Render(s)); }
    uint32_t Stage(uint32_t stage, TextureStageState s) const { return stageStates[stage][static_cast<uint32_t>(s)]; }
    const Matrix& Transform(TransformKind k) const { return transforms[static_cast<uint32_t>(k)]; }
};

class DeviceBase : public Device {
public:
    using Device::SetRenderState;
    using Device::SetTextureStageState;

    const DeviceState& State() const { return m_state; }

    Result GetCreationParameters(CreationParams& out) override;
    Result SetViewport(const Viewport& viewport) override;
    Result GetViewport(Viewport& out) override;
    Result SetTransform(TransformKind kind, const Matrix& matrix) override;
    Result GetTransform(TransformKind kind, Matrix& out) override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t& out) override;
    Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    Result GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) override;
    Result SetTexture(uint32_t stage, BaseTexture* texture) override;
    Result GetTexture(uint32_t stage, Ref<BaseTexture>& out) override;
    Result SetMaterial(const Material& material) override;
    Result GetMaterial(Material& out) override;
    Result SetLight(uint32_t index, const Light& light) override;
    Result GetLight(uint32_t index, Light& out) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result GetLightEnable(uint32_t index, bool& out) override;
    Result SetClipPlane(uint32_t index, const float plane[4]) override;
    Result GetClipPlane(uint32_t index, float plane[4]) override;
    Result SetVertexShader(uint32_t handle) override;
    Result GetVertexShader(uint32_t& out) override;
    Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
    Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, Ref<VertexBuffer>& out, uint32_t& stride) override;
    Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) override;
    Result GetIndices(Ref<IndexBuffer>& out, uint32_t& baseVertexIndex) override;
    Result CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
        const Point* destPoints) override;
    void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) override;
    void GetGammaRamp(GammaRamp& out) override;

protected:
    DeviceBase();
    // Puts every state to a new device's defaults.
    void ResetState(bool autoDepthStencil);
    // Size of the current colour target, for viewport checks.
    virtual void RenderTargetSize(uint32_t& width, uint32_t& height) const = 0;
    // Whether a resource was made by this device.
    virtual bool OwnsResource(const Resource* resource) const = 0;
    // Called by every setter just before it changes the state (the frequent ones skip a
    // value the state already holds).
    virtual void WillChangeState() {}

    // Checked arguments of CreateVertexBuffer and CreateIndexBuffer as a description;
    // kErrInvalidCall for arguments no device accepts.
    static Result VertexBufferArgs(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBufferDesc& out);
    static Result IndexBufferArgs(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBufferDesc& out);

    // Checks of the draw calls: the vertex format is usable, the stride holds a vertex,
    // and every index lies inside [minIndex, minIndex + vertexCount).
    Result CheckDrawCall(bool inScene, uint32_t stride, PrimitiveType type, uint32_t primitiveCount,
        uint32_t maxPrimitives) const;
    Result CheckIndices(const void* indices, Format format, uint32_t first, uint32_t count, uint32_t minIndex,
        uint32_t vertexCount) const;

    DeviceState m_state;
    CreationParams m_creation;
    GammaRamp m_gamma{};
    std::vector<uint32_t> m_vertexShaders; // handles made by CreateVertexShader
};

} // namespace platform::gfx
