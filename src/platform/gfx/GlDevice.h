#pragma once
// The OpenGL device and its resources (internal to the device layer).
//
// Conventions: every render target, the back buffer included, is stored with row 0 at
// the top of the image, so GL window coordinates equal the engine's screen coordinates
// and textures rendered into read the same way as uploaded ones. The projection is
// turned from the engine's clip space (depth 0..1, y up in clip space, pixel centres on
// integers) to GL's once, in LoadProjection. Present copies the back buffer into the
// window upside down, which shows it the right way up; with the discard swap effect it
// then clears the back buffer to black; with the other effects it keeps it.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/DeviceBase.h"
#include "platform/gfx/GlApi.h"
#include "platform/gfx/GlPrograms.h"
#include "platform/gfx/MemoryResources.h"
#include "platform/gfx/VertexFormat.h"

namespace platform::gfx {

class GlDevice;

// Link from a resource to the device that made it.
class GlObject {
public:
    explicit GlObject(GlDevice* device);
    virtual ~GlObject();
    // The device is going away: delete GL names while its context still exists.
    virtual void DropGl() = 0;
    GlDevice* Owner() const { return m_device; }
    void Orphan() { m_device = nullptr; }

protected:
    GlDevice* m_device;
};

// A vertex or index buffer: bytes in memory, and a GL buffer on `Target` outside the
// system pool.
template <class Base, class Desc, GLenum Target>
class GlBuffer final : public Base, public GlObject {
public:
    GlBuffer(GlDevice* device, const Desc& desc);
    ~GlBuffer() override;
    Pool GetPool() const override { return m_desc.pool; }
    Desc GetDesc() const override { return m_desc; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
    void DropGl() override;
    GLuint Name() const { return m_name; }
    const BufferMemory& Memory() const { return m_memory; }

private:
    BufferMemory m_memory;
    Desc m_desc;
    GLuint m_name = 0;
};

using GlVertexBuffer = GlBuffer<VertexBuffer, VertexBufferDesc, GL_ARRAY_BUFFER>;
using GlIndexBuffer = GlBuffer<IndexBuffer, IndexBufferDesc, GL_ELEMENT_ARRAY_BUFFER>;
extern template class GlBuffer<VertexBuffer, VertexBufferDesc, GL_ARRAY_BUFFER>;
extern template class GlBuffer<IndexBuffer, IndexBufferDesc, GL_ELEMENT_ARRAY_BUFFER>;

// Sampler values last given to a GL texture object.
struct GlSamplerCache {
    uint32_t addressU = ~0u, addressV = ~0u, addressW = ~0u;
    uint32_t mag = ~0u, min = ~0u, mip = ~0u;
    uint32_t maxLevel = ~0u, lodBias = ~0u, border = ~0u;
};

// What 2D and cube textures share: pixels in memory, the GL texture and its samplers.
struct GlTextureCore {
    TextureMemory memory;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    GlSamplerCache sampler;
    bool gpuNewer = false; // rendered into (or memory dropped) since memory was last filled
    bool compressedUploads = false; // DXT levels go to GL as blocks
    bool keepsMemory = false; // read back once after a drop: memory stays from then on

    GLenum FaceTarget(uint32_t face) const;
    void Create(GlDevice& device);
    // Whether levels go to GL as compressed blocks (else decoded to BGRA).
    bool UploadsCompressed() const;
    void Upload(GlDevice& device, uint32_t face, uint32_t level, const Rect* rect = nullptr);
    void Destroy(GlDevice* device);
    // Pulls rendered (or dropped) levels back into memory.
    void SyncFromGpu(GlDevice& device);
    // Frees the memory copy of a texture that GL holds whole and exactly (no render
    // target, no dynamic texture, no block format); a later read or write pulls it back.
    void DropMemoryCopy();
    SurfaceDesc Desc(uint32_t level) const;
};

// What 2D and cube textures share: the core, its levels and the level locks.
template <class Base, GLenum Target>
class GlTextureOf : public Base, public GlObject {
public:
    explicit GlTextureOf(GlDevice* device);
    ~GlTextureOf() override;
    Pool GetPool() const override { return m_core.pool; }
    uint32_t GetLevelCount() const override { return m_core.memory.LevelCount(); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const override;
    void DropGl() override { m_core.Destroy(m_device); }
    GlTextureCore& Core() { return m_core; }

protected:
    Result LevelSurface(uint32_t face, uint32_t level, Ref<Surface>& out);
    Result LockLevel(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockLevel(uint32_t face, uint32_t level);

    GlTextureCore m_core;
};

extern template class GlTextureOf<Texture, GL_TEXTURE_2D>;
extern template class GlTextureOf<CubeTexture, GL_TEXTURE_CUBE_MAP>;

class GlTexture final : public GlTextureOf<Texture, GL_TEXTURE_2D> {
public:
    explicit GlTexture(GlDevice* device) : GlTextureOf(device) {}
    Result GetSurfaceLevel(uint32_t level, Ref<Surface>& out) override;
    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        return LockLevel(0, level, out, rect, flags);
    }
    Result UnlockRect(uint32_t level) override { return UnlockLevel(0, level); }
};

class GlCubeTexture final : public GlTextureOf<CubeTexture, GL_TEXTURE_CUBE_MAP> {
public:
    explicit GlCubeTexture(GlDevice* device) : GlTextureOf(device) {}
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& out) override;
    Result LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        return LockLevel(static_cast<uint32_t>(face), level, out, rect, flags);
    }
    Result UnlockRect(CubeFace face, uint32_t level) override
    {
        return UnlockLevel(static_cast<uint32_t>(face), level);
    }
};

// Where a surface sits in GL when drawn into.
struct GlColorAttachment {
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
    uint32_t width = 0, height = 0;
};

class GlSurface : public PixelSurface, public GlObject {
public:
    explicit GlSurface(GlDevice* device) : GlObject(device) {}
    virtual bool ColorAttachment(GlColorAttachment& /*out*/) const { return false; }
    virtual GLuint DepthRenderbuffer(bool& /*hasStencil*/) const { return 0; }
    // Called after the device drew into the surface.
    virtual void Rendered() {}
};

// Image surface: memory only.
class GlImageSurface final : public GlSurface {
public:
    GlImageSurface(GlDevice* device, Format format, uint32_t width, uint32_t height);
    Pool GetPool() const override { return Pool::SystemMem; }
    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) override;
    Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) override;
    void DropGl() override {}

private:
    TextureMemory m_memory;
};

// Colour target of its own (the back buffer, or a render target): a GL texture drawn
// through the framebuffer object.
class GlColorSurface final : public GlSurface {
public:
    GlColorSurface(GlDevice* device, Format format, uint32_t width, uint32_t height, bool lockable);
    ~GlColorSurface() override;
    Pool GetPool() const override { return Pool::Default; }
    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) override;
    Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) override;
    bool ColorAttachment(GlColorAttachment& out) const override;
    void DropGl() override;
    bool Valid() const { return m_name != 0; }

private:
    Format m_format;
    uint32_t m_width, m_height;
    bool m_lockable;
    GLuint m_name = 0;
    TextureMemory m_lockCopy; // pixels handed out by LockRect
    bool m_locked = false;
    Rect m_lockRect;
    uint32_t m_lockFlags = 0;
};

class GlDepthSurface final : public GlSurface {
public:
    GlDepthSurface(GlDevice* device, Format format, uint32_t width, uint32_t height);
    ~GlDepthSurface() override;
    Pool GetPool() const override { return Pool::Default; }
    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& out, const Rect*, uint32_t) override
    {
        out = {};
        return kErrInvalidCall;
    }
    Result UnlockRect() override { return kErrInvalidCall; }
    Result ReadBgra(const Rect&, uint8_t*, uint32_t) override { return kErrInvalidCall; }
    Result WriteBgra(const Rect&, const uint8_t*, uint32_t) override { return kErrInvalidCall; }
    GLuint DepthRenderbuffer(bool& hasStencil) const override;
    void DropGl() override;
    bool Valid() const { return m_name != 0; }

private:
    Format m_format;
    uint32_t m_width, m_height;
    GLuint m_name = 0;
};

// One level of one face of a texture, as a surface.
class GlLevelSurface final : public GlSurface {
public:
    GlLevelSurface(GlDevice* device, Ref<Resource> owner, GlTextureCore* core, uint32_t face, uint32_t level);
    Pool GetPool() const override { return m_core->pool; }
    SurfaceDesc GetDesc() const override { return m_core->Desc(m_level); }
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) override;
    Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) override;
    bool ColorAttachment(GlColorAttachment& out) const override;
    void Rendered() override { m_core->gpuNewer = true; }
    void DropGl() override {}

private:
    Ref<Resource> m_owner;
    GlTextureCore* m_core;
    uint32_t m_face, m_level;
};

class GlSystem;

class GlDevice final : public DeviceBase {
public:
    GlDevice(GlSystem* system, SDL_Window* window, bool ownsWindow, SDL_GLContext context,
        const CreationParams& creation, const PresentParams& params, const Caps& caps);
    ~GlDevice() override;
    // Builds the framebuffer objects and the back buffer; false when GL refuses.
    bool Init();

    using Device::SetRenderState;
    using Device::SetTextureStageState;

    Result GetSystem(Ref<System>& out) override
    {
        out = m_system;
        return kOk;
    }
    Result TestCooperativeLevel() override { return kOk; }
    Result Reset(PresentParams& params) override;
    Result Present(const Rect* source, const Rect* dest) override;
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

    Result SetLight(uint32_t index, const Light& light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetMaterial(const Material& material) override;

    Result SetVertexShader(uint32_t handle) override;
    Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
    Result CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t& handle,
        uint32_t usage) override;
    Result DeleteVertexShader(uint32_t handle) override;
    Result CreatePixelShader(const uint32_t* function, uint32_t& handle) override;
    Result SetPixelShader(uint32_t handle) override;
    Result DeletePixelShader(uint32_t handle) override;

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
        uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
        const void* indices, Format indexFormat, const void* vertices, uint32_t stride) override;

    void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) override;
    bool ShowCursor(bool show) override;
    Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, Surface* image) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;

    // For the resources.
    void MakeCurrent();
    void Register(GlObject* object) { m_objects.push_back(object); }
    void Unregister(GlObject* object);
    // Reads pixels of a colour attachment as BGRA rows.
    Result ReadColor(const GlColorAttachment& source, const Rect& rect, uint8_t* out, uint32_t pitch);
    // Called before pixels are written into a surface's texture: the back buffer's
    // texture is brought up to date first, and holds the picture afterwards.
    void BeforeColorWrite(const GlSurface* surface);
    // Drops texture bindings the state cache holds for a GL texture about to be deleted.
    void ForgetTexture(GLuint name);
    // Binds a texture on unit 0 for an upload, keeping the state cache right.
    void BindTextureForUpload(GLenum target, GLuint name);
    // Draws the screen-space triangles held back for a following draw under the same
    // state. Everything that draws otherwise, reads or writes pixels, or changes a
    // texture calls it first.
    void FlushHeldDraw();
    // GL draw calls made so far.
    uint64_t GlDrawCount() const { return m_glDraws; }

protected:
    void RenderTargetSize(uint32_t& width, uint32_t& height) const override;
    bool OwnsResource(const Resource* resource) const override;
    void WillChangeState() override;

private:
    struct DrawSource {
        GLuint buffer = 0;               // 0: client memory
        const uint8_t* base = nullptr;   // offset into the buffer, or a pointer
        const uint8_t* cpu = nullptr;    // the same bytes in memory
        uint32_t stride = 0;
        uint32_t vertexCount = 0;        // vertices readable from base
    };
    // A shader made by CreateVertexShader: its declaration and, when it has a function,
    // the translated program (one per fog variant, made on first use).
    struct VertexShaderRecord {
        VertexDeclaration declaration;
        bool hasFunction = false;
        VertexShaderCode code;
        VertexLayout layout; // declarations for the fixed pipeline
        GLuint programs[2] = {0, 0};
    };
    // A shader made by CreatePixelShader, with its programs by PixelProgramKey.
    struct PixelShaderRecord {
        PixelShaderCode code;
        std::map<std::string, GLuint> programs;
    };
    // How fog is made for a draw.
    struct FogPlan {
        FogSource source = FogSource::None;
        uint8_t mode = 0; // 0 none, 1 linear, 2 exp, 3 exp2
    };
    struct IndexSource {
        GLuint buffer = 0;
        const uint8_t* base = nullptr; // offset into the buffer, or a pointer
        GLenum type = GL_UNSIGNED_SHORT;
        uint32_t count = 0;
    };

    Result BuildTargets();
    Result AttachTargets();
    // Where the back buffer's latest picture is: its texture, the window, or both.
    enum class BackCopy : uint8_t { Texture, Window, Both };
    // Whether the next frame draws straight into the window: same size, a discarding
    // swap, and the alpha a back buffer with alpha needs.
    void ChooseBackBufferHome();
    // Copies the texture's rect src into the window's rect dst (rows counted from the
    // top in both), or the window's src into the texture's dst; leaves the bindings.
    void CopyBackBuffer(const GlColorAttachment& back, bool toWindow, const Rect& src, const Rect& dst,
        GLint windowHeight);
    // Copies the back buffer's whole picture between its texture and the window; both
    // hold it afterwards. The draw target's binding is kept.
    void SyncBackBuffer(bool toWindow);
    // Before a draw or clear: the bound target holds the back buffer's latest picture.
    void PrepareTarget();
    // The back buffer's texture; false without one.
    bool BackBufferAttachment(GlColorAttachment& out) const;
    bool IsBackBufferTexture(GLuint name) const;
    void ApplyViewport();
    void LoadProjection(bool pretransformed);
    void LoadModelView(bool pretransformed, bool lighting);
    void SetupLights();
    void ApplyRenderStates();
    void ApplyColorSum(bool pretransformed, const VertexLayout& layout, bool shader, bool specularOut);
    void ApplyLighting(bool enabled, const VertexLayout& layout);
    // `shaded`: a pixel shader combines, so the stages only bind and sample.
    void ApplyTextureStages(uint32_t activeStages, const FragmentKey* program, bool shaded = false);
    void ApplySampler(GlTextureCore& core, uint32_t stage);
    void ApplyCombiner(uint32_t stage);
    Result Draw(PrimitiveType type, uint32_t primitiveCount, const DrawSource& source, const IndexSource* indices,
        uint32_t minIndex);
    void InvalidateStateCache();
    // Programs: compiled text (0 when GL refuses it), cached by their key.
    GLuint CompileProgram(GLenum target, const std::string& text);
    void UseVertexProgram(GLuint program);
    void UseFragmentProgram(GLuint program);
    FogPlan ApplyFog(bool shader, bool pretransformed);
    FragmentKey BuildFragmentKey(uint32_t activeStages, const FogPlan& fog) const;
    uint32_t ActiveStages() const;
    void ApplyFixedVertexProgram(const VertexLayout& layout, bool pretransformed, bool specularOut, FogSource fog,
        uint32_t activeStages);
    void ApplyClipPlanes(bool enabled);
    Result ApplyShaderProgram(VertexShaderRecord& shader, const FogPlan& fog, bool specularOut);
    Result ApplyPixelShader(PixelShaderRecord& shader, const FogPlan& fog, bool vertexShader);
    // A stage's bump matrix to the fragment programs' kFragmentBumpMatrices + stage.
    void LoadBumpMatrix(uint32_t stage);
    void SetShaderAttributes(const VertexShaderRecord& shader, const uint8_t* base, uint32_t stride);
    void DisableShaderAttributes();
    void MarkRendered();
    GLuint WhiteTexture();

    Ref<System> m_system;
    SDL_Window* m_window;
    bool m_ownsWindow;
    SDL_GLContext m_context;
    PresentParams m_params;
    Caps m_caps;
    std::vector<GlObject*> m_objects;
    GLuint m_drawFbo = 0, m_readFbo = 0;
    GLuint m_white = 0;
    Ref<Surface> m_backBuffer, m_autoDepth, m_renderTarget, m_depth;
    uint32_t m_maxTargetWidth = 0, m_maxTargetHeight = 0; // largest back buffer
    // The back buffer drawn straight into the window, which saves the copy at Present.
    // The window's depth-stencil then stands in for the depth surface set with it.
    bool m_windowCapable = false; // clip control and a window depth-stencil of 24/8
    bool m_direct = false;        // this frame's back buffer is the window
    bool m_windowBound = false;   // the window is the draw target now
    bool m_windowAlpha = false;   // the window keeps 8 bits of alpha
    bool m_opaqueWindow = false;  // the window's alpha would show through: set to 1 before a swap
    BackCopy m_backIn = BackCopy::Texture;
    bool m_inScene = false;
    bool m_cursorShown = true;
    SDL_Cursor* m_cursor = nullptr;

    // What GL was last told, to skip repeated state changes.
    std::array<uint32_t, kRenderStateCount> m_applied{};
    bool m_appliedValid = false;
    int m_projectionMode = -1; // 0 transformed, 1 pretransformed
    Matrix m_appliedProjection, m_appliedView, m_appliedWorld;
    bool m_modelViewValid = false;
    uint32_t m_appliedSpecular = ~0u;
    Viewport m_appliedViewport{~0u, ~0u, 0, 0, -1.0f, -1.0f};
    bool m_lightsDirty = true;
    bool m_materialDirty = true;
    int m_lightingOn = -1;
    GLenum m_colorMaterial = ~0u; // 0: off
    uint32_t m_glLightsUsed = 0;  // GL lights switched on
    std::array<uint32_t, kMaxTextureStages> m_boundTexture{}; // GL names
    std::array<GLenum, kMaxTextureStages> m_enabledTarget{};
    std::array<std::array<uint32_t, 6>, kMaxTextureStages> m_appliedCombine{};
    std::array<uint64_t, kMaxTextureStages> m_appliedFactor{}; // ~0: unknown
    uint32_t m_textureUnits = 1;
    std::vector<float> m_positions; // scratch for pretransformed vertices

    // Generated programs and vertex shaders.
    std::map<std::string, GLuint> m_vertexPrograms, m_fragmentPrograms;
    std::map<uint32_t, VertexShaderRecord> m_shaders;
    uint32_t m_nextShader = 1;
    std::map<uint32_t, PixelShaderRecord> m_pixelShaders;
    uint32_t m_nextPixelShader = 1;
    GLuint m_boundVertexProgram = ~0u, m_boundFragmentProgram = ~0u; // 0: fixed GL, ~0: unknown
    bool m_constantsDirty = true;
    uint32_t m_attributesEnabled = 0; // generic attribute arrays switched on
    uint32_t m_clipPlanesOn = ~0u;

    // Screen-space triangles from memory (the GUI draws many small ones under one state)
    // are held back and drawn with those that follow under the same state in one call.
    struct HeldDraw {
        std::vector<uint8_t> vertices; // a triangle list
        uint32_t triangles = 0;
        uint32_t stride = 0;
        uint32_t vertexShader = 0;
        DeviceState state; // the state they were made under, once it changed
        bool stateSaved = false;
    };
    // Holds the draw back when it may join others; false when it is to be drawn now.
    bool HoldDraw(PrimitiveType type, uint32_t primitiveCount, const uint8_t* vertices, uint32_t stride);
    HeldDraw m_held;
    uint64_t m_glDraws = 0;
};

} // namespace platform::gfx
