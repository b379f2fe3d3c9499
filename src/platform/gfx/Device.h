#pragma once
// The device interface through which the engine draws. Two implementations sit behind
// it: the OpenGL device (GlSystem.h) and the recording device (RecordingDevice.h).
//
// Objects are reference counted: a creating call hands out the first reference in a
// Ref<T>; Get* calls that return an object hand out a new reference as well.
// Conventions kept by every implementation: row-vector matrices, left-handed spaces,
// clip depth 0..1, screen y running down with pixel centres on integers, clockwise
// front faces, surface rows top-down.
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/gfx/GfxMaths.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/RenderStates.h"

namespace platform::gfx {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release()
    {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32_t> m_refs{1}; // the creator's reference
};

// Owning pointer to a reference-counted object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes a new reference to `p`.
    explicit Ref(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(const Ref& other) : Ref(other.m_p) {}
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // From a reference to a derived class.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get()))
    {
    }
    ~Ref() { Reset(); }

    Ref& operator=(const Ref& other)
    {
        Ref(other).Swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref(std::move(other)).Swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Wraps `p` without adding a reference (for objects just created).
    static Ref Adopt(T* p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Swap(Ref& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const Ref& other) const { return m_p == other.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};

// ---------------------------------------------------------------------------------
// Resources.
class Resource : public RefCounted {
public:
    virtual ResourceType GetType() const = 0;
    virtual Pool GetPool() const = 0;
};

class Surface : public Resource {
public:
    ResourceType GetType() const override { return ResourceType::Surface; }
    virtual SurfaceDesc GetDesc() const = 0;
    // Rows run top-down. A null rect locks the whole surface.
    virtual Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual uint32_t GetLevelCount() const = 0;
};

class Texture : public BaseTexture {
public:
    ResourceType GetType() const override { return ResourceType::Texture; }
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    virtual Result GetSurfaceLevel(uint32_t level, Ref<Surface>& out) = 0;
    virtual Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    ResourceType GetType() const override { return ResourceType::CubeTexture; }
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& out) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VertexBuffer : public Resource {
public:
    ResourceType GetType() const override { return ResourceType::VertexBuffer; }
    virtual VertexBufferDesc GetDesc() const = 0;
    // `size` 0 locks from `offset` to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IndexBuffer : public Resource {
public:
    ResourceType GetType() const override { return ResourceType::IndexBuffer; }
    virtual IndexBufferDesc GetDesc() const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

// ---------------------------------------------------------------------------------
// The device.
class System;

class Device : public RefCounted {
public:
    // The system that made the device.
    virtual Result GetSystem(Ref<System>& out) = 0;

    // Loss and presentation.
    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParams& params) = 0;
    virtual Result Present(const Rect* source, const Rect* dest) = 0;
    virtual Result GetCreationParameters(CreationParams& out) = 0;
    virtual Result GetDeviceCaps(Caps& out) = 0;
    virtual Result GetDisplayMode(DisplayMode& out) = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;

    // Surfaces and render targets.
    virtual Result GetBackBuffer(uint32_t index, Ref<Surface>& out) = 0;
    virtual Result GetRenderTarget(Ref<Surface>& out) = 0;
    virtual Result GetDepthStencilSurface(Ref<Surface>& out) = 0;
    // A null colour surface keeps the current one; a null depth surface draws without depth.
    virtual Result SetRenderTarget(Surface* color, Surface* depth) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
        uint32_t multiSampleType, Ref<Surface>& out) = 0;
    virtual Result CreateImageSurface(uint32_t width, uint32_t height, Format format, Ref<Surface>& out) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSampleType,
        bool lockable, Ref<Surface>& out) = 0;
    // Copies rectangles between surfaces of the same size class; null rects copy the
    // whole source, null points place each rect at its own position.
    virtual Result CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
        const Point* destPoints) = 0;

    // Resources. `levels` 0 asks for a full mip chain.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
        Pool pool, Ref<Texture>& out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
        Ref<CubeTexture>& out) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
        Ref<VertexBuffer>& out) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
        Ref<IndexBuffer>& out) = 0;

    // Scenes.
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Rects in render-target pixels, clipped to the viewport; none clears the viewport.
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
        uint32_t stencil) = 0;
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Result GetViewport(Viewport& out) = 0;

    // Fixed-function state.
    virtual Result SetTransform(TransformKind kind, const Matrix& matrix) = 0;
    virtual Result GetTransform(TransformKind kind, Matrix& out) = 0;
    // States the device cannot express are stored and ignored.
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderState state, uint32_t& out) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) = 0;
    virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
    virtual Result GetTexture(uint32_t stage, Ref<BaseTexture>& out) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result GetMaterial(Material& out) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result GetLight(uint32_t index, Light& out) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result GetLightEnable(uint32_t index, bool& out) = 0;
    virtual Result SetClipPlane(uint32_t index, const float plane[4]) = 0;
    virtual Result GetClipPlane(uint32_t index, float plane[4]) = 0;

    // Typed conveniences over the 32-bit state values.
    template <class T>
    Result SetRenderState(RenderState state, T value)
    {
        return SetRenderState(state, StateValue(value));
    }
    template <class T>
    Result SetTextureStageState(uint32_t stage, TextureStageState state, T value)
    {
        return SetTextureStageState(stage, state, StateValue(value));
    }
    Result SetRenderStateF(RenderState state, float value) { return SetRenderState(state, FloatBits(value)); }

    // Vertex processing. `handle` is a flexible vertex-format code or a handle from
    // CreateVertexShader (those have bit 0 set).
    virtual Result SetVertexShader(uint32_t handle) = 0;
    virtual Result GetVertexShader(uint32_t& out) = 0;
    // `declaration` ends with 0xFFFFFFFF; `function` null binds streams to the fixed pipeline.
    virtual Result CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t& handle,
        uint32_t usage) = 0;
    virtual Result DeleteVertexShader(uint32_t handle) = 0;
    virtual Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
    // `count` four-float constants from c`reg` of pixel shaders.
    virtual Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
    virtual Result CreatePixelShader(const uint32_t* function, uint32_t& handle) = 0;
    virtual Result SetPixelShader(uint32_t handle) = 0;
    virtual Result DeletePixelShader(uint32_t handle) = 0;

    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
    virtual Result GetStreamSource(uint32_t stream, Ref<VertexBuffer>& out, uint32_t& stride) = 0;
    virtual Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) = 0;
    virtual Result GetIndices(Ref<IndexBuffer>& out, uint32_t& baseVertexIndex) = 0;

    // Draws from the stream and index buffers.
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    // Indices are taken from `startIndex` on and added to the base vertex index; the
    // vertices read lie in [minIndex, minIndex + vertexCount) after the base.
    virtual Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
        uint32_t startIndex, uint32_t primitiveCount) = 0;
    // Draws from caller memory; they leave stream 0 and the indices unset.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
        uint32_t stride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
        uint32_t primitiveCount, const void* indices, Format indexFormat, const void* vertices, uint32_t stride) = 0;

    // Display.
    virtual void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) = 0;
    virtual void GetGammaRamp(GammaRamp& out) = 0;
    // Answers whether the cursor was shown before.
    virtual bool ShowCursor(bool show) = 0;
    // A null image leaves the cursor without a picture of its own.
    virtual Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, Surface* image) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) = 0;
};

// The object that knows the adapters and makes devices.
class System : public RefCounted {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps& out) = 0;
    // Whether a resource of `format` with `usage` can be made while the display runs in
    // `adapterFormat`.
    virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
        ResourceType resourceType, Format format) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
        Format renderTargetFormat, Format depthFormat) = 0;
    // Fills in what the parameters left open (back-buffer size from the window).
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, NativeWindow focusWindow, uint32_t behaviorFlags,
        PresentParams& params, Ref<Device>& out) = 0;
};

} // namespace platform::gfx
