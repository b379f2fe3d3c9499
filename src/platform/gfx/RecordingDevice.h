#pragma once
// The recording device: a headless device for tests. It keeps every call with its
// arguments, answers capability questions from a profile, fails the Nth call of a kind
// on request and plays device loss and failing resets.
#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/DeviceBase.h"

namespace platform::gfx {

// What the simulated adapter offers.
struct RecordingProfile {
    Caps caps;
    DisplayMode displayMode{1024, 768, 60, Format::X8R8G8B8};
    uint32_t adapterCount = 1;
    uint32_t textureMemory = 64u << 20;
    std::vector<Format> textureFormats;
    std::vector<Format> renderTargetFormats;
    std::vector<Format> depthFormats;
    std::vector<Format> backBufferFormats;
    // When set, 16-bit colour matches only 16-bit depth formats and 32-bit colour only
    // the wider ones, as some cards of the time required.
    bool depthMustMatchColorBits = false;

    // A capable card: hardware transform and lighting, vertex shaders 1.1, bump
    // environment mapping, eight stages and lights, D32 and D24S8 depth.
    static RecordingProfile Full();
    // A weak one: software vertex processing, no shaders, no bump mapping, two stages,
    // power-of-two textures up to 256, 16-bit depth only.
    static RecordingProfile Minimal();
};

struct RecordedCall {
    std::string name;
    std::string args;
    Result result = kOk;
    std::string Text() const { return name + "(" + args + ")"; }
};

// One draw with what it read and the state it ran under.
struct DrawRecord {
    std::string call;
    PrimitiveType type = PrimitiveType::TriangleList;
    uint32_t primitiveCount = 0;
    uint32_t vertexShader = 0;
    uint32_t stride = 0;
    uint32_t firstVertex = 0;      // source index of vertices[0]
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices; // vertexCount * stride bytes
    std::vector<uint32_t> indices; // as given, before the base vertex is added
    uint32_t baseVertexIndex = 0;
    std::array<uint32_t, kRenderStateCount> renderStates{};
    std::array<std::array<uint32_t, kStageStateCount>, kMaxTextureStages> stageStates{};
    std::array<std::string, kMaxTextureStages> textures; // resource names, "" for none
    std::array<Matrix, kTransformCount> transforms{};
    Viewport viewport;
    std::string renderTarget;

    uint32_t Render(RenderState s) const { return renderStates[static_cast<uint32_t>(s)]; }
    uint32_t Stage(uint32_t stage, TextureStageState s) const
    {
        return stageStates[stage][static_cast<uint32_t>(s)];
    }
    // The float or 32-bit value at a byte offset of a vertex (counted from firstVertex).
    float VertexFloat(uint32_t vertex, uint32_t byteOffset) const;
    uint32_t VertexUint(uint32_t vertex, uint32_t byteOffset) const;
};

enum class LossState { Operational, Lost, NotReset };

// The tokens a vertex shader was made from (declaration with its end token, function
// up to and including its end token; empty for the fixed pipeline).
struct RecordedShader {
    std::vector<uint32_t> declaration;
    std::vector<uint32_t> function;
};

// Calls, draws and the failure plan, shared by the recording system and its devices.
class RecordingLog {
public:
    const std::vector<RecordedCall>& Calls() const { return m_calls; }
    const std::vector<DrawRecord>& Draws() const { return m_draws; }
    void Clear();
    // Texts of the calls with that name ("SetRenderState"), in order.
    std::vector<std::string> CallTexts(std::string_view name = {}) const;
    size_t CountCalls(std::string_view name) const;
    bool HasCall(std::string_view text) const;
    // Keep calls (and draws) or not; on by default.
    void SetRecording(bool on) { m_recording = on; }

    // The `nth` (1 = next) call from now whose name matches fails with `result`. A name
    // ending in '*' matches by prefix, so "Create*" counts every creation call.
    void FailCall(std::string name, uint32_t nth, Result result);
    void FailCreation(uint32_t nth, Result result = kErrOutOfVideoMemory) { FailCall("Create*", nth, result); }
    void ClearFailures() { m_failures.clear(); }

    // Device loss: Lost until regained, then NotReset until a Reset succeeds.
    void SimulateLoss() { m_loss = LossState::Lost; }
    void SimulateRegain()
    {
        if (m_loss == LossState::Lost)
            m_loss = LossState::NotReset;
    }
    LossState Loss() const { return m_loss; }
    void SetLoss(LossState state) { m_loss = state; }

    // Resources alive (made by any device of the system and not yet released).
    size_t LiveResourceCount() const { return m_live.size(); }
    std::vector<std::string> LiveResourceNames() const;

    // Used by the recording objects.
    Result Record(std::string name, std::string args, Result result = kOk);
    Result Planned(std::string_view name); // the injected failure for this call, or kOk
    void AddDraw(DrawRecord record);
    std::string NameResource(const void* resource, const char* kind);
    std::string ResourceName(const void* resource) const;
    void ForgetResource(const void* resource);
    bool Recording() const { return m_recording; }
    const std::vector<std::pair<const void*, std::string>>& Live() const { return m_live; }

private:
    struct Failure {
        std::string name;
        uint32_t remaining;
        Result result;
    };
    std::vector<RecordedCall> m_calls;
    std::vector<DrawRecord> m_draws;
    std::vector<Failure> m_failures;
    std::vector<std::pair<const void*, std::string>> m_live;
    uint32_t m_nextId = 1;
    bool m_recording = true;
    LossState m_loss = LossState::Operational;
};

class RecordingSystem : public System {
public:
    explicit RecordingSystem(RecordingProfile profile = RecordingProfile::Full());

    RecordingLog& Log() { return *m_log; }
    RecordingProfile& Profile() { return m_profile; }

    uint32_t GetAdapterCount() override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps& out) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
        ResourceType resourceType, Format format) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
        Format renderTargetFormat, Format depthFormat) override;
    Result CreateDevice(uint32_t adapter, DeviceType type, NativeWindow focusWindow, uint32_t behaviorFlags,
        PresentParams& params, Ref<Device>& out) override;

private:
    std::shared_ptr<RecordingLog> m_log;
    RecordingProfile m_profile;
};

Ref<RecordingSystem> CreateRecordingSystem(RecordingProfile profile = RecordingProfile::Full());

class RecordingDevice : public DeviceBase {
public:
    RecordingDevice(RecordingSystem* system, std::shared_ptr<RecordingLog> log, const RecordingProfile& profile,
        const PresentParams& params, const CreationParams& creation);
    ~RecordingDevice() override;

    RecordingLog& Log() { return *m_log; }
    const PresentParams& Params() const { return m_params; }
    // A Reset fails while resources of the default pool live (as on the hardware).
    void SetStrictReset(bool on) { m_strictReset = on; }
    bool InScene() const { return m_inScene; }
    uint32_t PresentCount() const { return m_presents; }
    bool CursorShown() const { return m_cursorShown; }
    // A live shader's tokens; null for unknown handles.
    const RecordedShader* Shader(uint32_t handle) const;

    using Device::SetRenderState;
    using Device::SetTextureStageState;

    Result GetSystem(Ref<System>& out) override;
    Result TestCooperativeLevel() override;
    Result Reset(PresentParams& params) override;
    Result Present(const Rect* source, const Rect* dest) override;
    Result GetCreationParameters(CreationParams& out) override;
    Result GetDeviceCaps(Caps& out) override;
    Result GetDisplayMode(DisplayMode& out) override;
    uint32_t GetAvailableTextureMem() override;

    Result GetBackBuffer(uint32_t index, Ref<Surface>& out) override;
    Result GetRenderTarget(Ref<Surface>& out) override;
    Result GetDepthStencilSurface(Ref<Surface>& out) override;
    Result SetRenderTarget(Surface* color, Surface* depth) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSampleType,
        Ref<Surface>& out) override;
    Result CreateImageSurface(uint32_t width, uint32_t height, Format format, Ref<Surface>& out) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSampleType, bool lockable,
        Ref<Surface>& out) override;
    Result CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
        const Point* destPoints) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
        Ref<Texture>& out) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
        Ref<CubeTexture>& out) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
        Ref<VertexBuffer>& out) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
        Ref<IndexBuffer>& out) override;

    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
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
    Result CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t& handle,
        uint32_t usage) override;
    Result DeleteVertexShader(uint32_t handle) override;
    Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
    Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
    Result CreatePixelShader(const uint32_t* function, uint32_t& handle) override;
    Result SetPixelShader(uint32_t handle) override;
    Result DeletePixelShader(uint32_t handle) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, Ref<VertexBuffer>& out, uint32_t& stride) override;
    Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) override;
    Result GetIndices(Ref<IndexBuffer>& out, uint32_t& baseVertexIndex) override;

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
        uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
        const void* indices, Format indexFormat, const void* vertices, uint32_t stride) override;

    void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) override;
    void GetGammaRamp(GammaRamp& out) override;
    bool ShowCursor(bool show) override;
    Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, Surface* image) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;

    // Used by the recording resources.
    void Detach(const Resource* resource);

protected:
    void RenderTargetSize(uint32_t& width, uint32_t& height) const override;
    bool OwnsResource(const Resource* resource) const override;

private:
    Result Rec(std::string name, std::string args, Result result = kOk);
    Result CreateCheck(const char* name, const std::string& args); // injected failure or loss
    std::string Name(const void* resource) const;
    // Keeps a resource made here, hands it out and records the creation call.
    template <class T, class Interface>
    Result Keep(T* resource, Ref<Interface>& out, const char* call, const std::string& args);
    void MakeImplicitSurfaces();
    Result RecordDraw(const char* call, PrimitiveType type, uint32_t primitiveCount, const uint8_t* vertices,
        uint32_t stride, uint32_t firstVertex, uint32_t vertexCount, const void* indices, Format indexFormat,
        uint32_t firstIndex, uint32_t indexCount, uint32_t baseVertex);

    Ref<System> m_system;
    std::shared_ptr<RecordingLog> m_log;
    RecordingProfile m_profile;
    PresentParams m_params;
    std::vector<const Resource*> m_resources; // live resources made here
    Ref<Surface> m_backBuffer;
    Ref<Surface> m_autoDepth;
    Ref<Surface> m_renderTarget;
    Ref<Surface> m_depth;
    bool m_inScene = false;
    bool m_strictReset = true;
    bool m_cursorShown = true;
    uint32_t m_presents = 0;
    uint32_t m_nextShader = 1;
    std::map<uint32_t, RecordedShader> m_shaderRecords;
};

} // namespace platform::gfx
