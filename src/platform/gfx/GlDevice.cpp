/*
 * Implements a Direct3D-style rendering interface on an SDL window and an OpenGL context.
 * CreateGlSystem starts the video subsystem and returns the system, whose CreateDevice makes the
 * context, loads the shared g_gl table, checks the requested size and hands window and context to
 * a new device. The back buffer lives either in a texture behind a framebuffer object or directly
 * in the window. m_backIn records which of the two holds the current picture, and drawing, reading
 * and presenting copy between them when the one they need is stale. GL work needs this device's
 * context current, so methods call MakeCurrent first.
 */
#include "platform/gfx/GlDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/GlSystem.h"
#include "platform/gfx/PixelFormat.h"

namespace platform::gfx {

// One table serves the whole process. Load refills it for whichever context is current, so its
// flags describe the context of the latest load.
GlApi g_gl;

namespace {

// Stores the looked-up address even when it is null, so a caller can ignore the result and test
// the pointer later, as is done for ProvokingVertex.
template <class T>
bool Fetch(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return slot != nullptr;
}

// Makes a texture of checked arguments: its pixels in memory and its GL texture.
template <class T, class Interface>
Result MakeTexture(GlDevice& device, Format format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
    uint32_t usage, Pool pool, Ref<Interface>& out)
{
    // The holder adopts the new object at once, so the early return below releases it without
    // further cleanup.
    auto* t = new T(&device);
    Ref<Interface> holder = Ref<Interface>::Adopt(t);
    GlTextureCore& core = t->Core();
    if (!core.memory.Init(format, width, height, levels, faces))
        return kErrInvalidCall;
    // Usage and pool are in place before Create makes the GL texture, and the caller's reference
    // is filled in last, when nothing can fail any more.
    core.usage = usage;
    core.pool = pool;
    core.Create(device);
    out = std::move(holder);
    return kOk;
}

} // namespace

// Looks up the required entry points without stopping at the first gap and gathers the outcome in
// ok. Optional ones are fetched without touching ok.
bool GlApi::Load()
{
    bool ok = true;
    ok &= Fetch(GenFramebuffers, "glGenFramebuffers");
    ok &= Fetch(DeleteFramebuffers, "glDeleteFramebuffers");
    ok &= Fetch(BindFramebuffer, "glBindFramebuffer");
    ok &= Fetch(FramebufferTexture2D, "glFramebufferTexture2D");
    ok &= Fetch(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
    ok &= Fetch(CheckFramebufferStatus, "glCheckFramebufferStatus");
    ok &= Fetch(GenRenderbuffers, "glGenRenderbuffers");
    ok &= Fetch(DeleteRenderbuffers, "glDeleteRenderbuffers");
    ok &= Fetch(BindRenderbuffer, "glBindRenderbuffer");
    ok &= Fetch(RenderbufferStorage, "glRenderbufferStorage");
    ok &= Fetch(BlitFramebuffer, "glBlitFramebuffer");
    ok &= Fetch(GenBuffers, "glGenBuffers");
    ok &= Fetch(DeleteBuffers, "glDeleteBuffers");
    ok &= Fetch(BindBuffer, "glBindBuffer");
    ok &= Fetch(BufferData, "glBufferData");
    ok &= Fetch(BufferSubData, "glBufferSubData");
    ok &= Fetch(ActiveTexture, "glActiveTexture");
    ok &= Fetch(ClientActiveTexture, "glClientActiveTexture");
    ok &= Fetch(BlendEquation, "glBlendEquation");
    ok &= Fetch(SecondaryColorPointer, "glSecondaryColorPointer");
    Fetch(ProvokingVertex, "glProvokingVertex");
    ok &= Fetch(CompressedTexImage2D, "glCompressedTexImage2D");
    ok &= Fetch(CompressedTexSubImage2D, "glCompressedTexSubImage2D");
    ok &= Fetch(FogCoordPointer, "glFogCoordPointer");
    // A non-null address does not prove support, because some drivers return one for any name, so
    // the extension is asked for as well. When it is absent the fetch is skipped, and the explicit
    // null clears a pointer left from an earlier context.
    if (SDL_GL_ExtensionSupported("GL_ARB_clip_control") != SDL_TRUE || !Fetch(ClipControl, "glClipControl"))
        ClipControl = nullptr;
    // Vertex and fragment programs share these six functions. The chain stops at the first missing
    // one, which turns both kinds off.
    bool programs = Fetch(GenPrograms, "glGenProgramsARB") && Fetch(DeletePrograms, "glDeleteProgramsARB") &&
                    Fetch(BindProgram, "glBindProgramARB") && Fetch(ProgramString, "glProgramStringARB") &&
                    Fetch(ProgramEnvParameter4fv, "glProgramEnvParameter4fvARB") &&
                    Fetch(ProgramLocalParameter4fv, "glProgramLocalParameter4fvARB");
    // Vertex programs also need the generic attribute arrays; fragment programs below do without
    // them.
    vertexProgram = programs && SDL_GL_ExtensionSupported("GL_ARB_vertex_program") == SDL_TRUE &&
                    Fetch(VertexAttribPointer, "glVertexAttribPointerARB") &&
                    Fetch(EnableVertexAttribArray, "glEnableVertexAttribArrayARB") &&
                    Fetch(DisableVertexAttribArray, "glDisableVertexAttribArrayARB");
    fragmentProgram = programs && SDL_GL_ExtensionSupported("GL_ARB_fragment_program") == SDL_TRUE;
    // Compressed-texture support is only recorded. Its absence does not fail the load.
    s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
    // Set in the environment, the device decodes block-compressed textures itself.
    if (SDL_getenv("TORVANE_GL_NO_S3TC"))
        s3tc = false;
    // Framebuffer objects are mandatory, since even a device that draws into the window reads and
    // copies through one.
    ok &= SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object") == SDL_TRUE;
    vertexArrayBgra = SDL_GL_ExtensionSupported("GL_ARB_vertex_array_bgra") == SDL_TRUE ||
                      SDL_GL_ExtensionSupported("GL_EXT_vertex_array_bgra") == SDL_TRUE;
    mirrorClamp = SDL_GL_ExtensionSupported("GL_ARB_texture_mirror_clamp_to_edge") == SDL_TRUE ||
                  SDL_GL_ExtensionSupported("GL_EXT_texture_mirror_clamp") == SDL_TRUE;
    // BGRA vertex arrays are a requirement as well, so after a successful load vertexArrayBgra is
    // true, while s3tc, mirrorClamp and both program flags may still be false.
    return ok && vertexArrayBgra;
}

// ---------------------------------------------------------------------------------
// The system: adapters and device creation.
class GlSystem final : public System {
public:
    GlSystem() = default;

    // The single adapter has index 0, and the methods that take an adapter index refuse any other.
    uint32_t GetAdapterCount() override { return 1; }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps& out) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
        ResourceType resourceType, Format format) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
        Format renderTargetFormat, Format depthFormat) override;
    // params is both input and output: in windowed mode a zero back-buffer width or height is
    // replaced with the window's size.
    Result CreateDevice(uint32_t adapter, DeviceType type, NativeWindow focusWindow, uint32_t behaviorFlags,
        PresentParams& params, Ref<Device>& out) override;

    // Caps of what the device builds on this GL: limits from a context (a short-lived
    // one when no device exists yet).
    const Caps& DeviceCaps();

private:
    // Needs a current context with g_gl already loaded for it, because it reads the flags there
    // and queries GL for limits.
    void FillCaps();
    Caps m_caps;
    // Set by FillCaps and cleared by CreateDevice, so that caps taken from a probe context are not
    // reused for the real one.
    bool m_haveCaps = false;
};

namespace {

// The video subsystem starts once and stays up until the process ends: closing the
// display would unload the GL driver, which leaves its own allocations behind.
bool StartVideo()
{
    // Remembers success only. After a failed start the next call tries again.
    static bool started = false;
    if (!started)
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return started;
}

// SDL applies these attributes to windows and contexts created afterwards, and a window's pixel
// format is fixed when it is made. This therefore has to run before SDL_CreateWindow, not just
// before the context is created.
void SetContextAttributes()
{
    // Version 2.1 still has the fixed-function pipeline, which the device uses for matrices,
    // lighting and fog.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window's own depth-stencil and alpha serve the back buffer when the device
    // draws straight into the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // These sizes are requests, not guarantees. Init reads back the depth, stencil and alpha sizes
    // actually granted before it decides whether the window can hold the back buffer.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

// Compressed formats are accepted whatever g_gl.s3tc says, because the device can decode them
// itself.
bool IsTextureFormat(Format f) { return IsConvertibleColorFormat(f) || IsCompressedFormat(f); }

// The formats allowed for back buffers, render targets and textures with render-target usage.
bool IsTargetFormat(Format f)
{
    return f == Format::A8R8G8B8 || f == Format::X8R8G8B8 || f == Format::R5G6B5;
}

// The depth formats accepted for automatic depth buffers, separate depth surfaces and format
// checks alike.
bool IsGlDepthFormat(Format f) { return f == Format::D16 || f == Format::D24X8 || f == Format::D24S8; }

// The largest back buffer the current GL context can make: a texture drawn into through
// a framebuffer, with a depth renderbuffer of its size.
void TargetSizeLimit(uint32_t& width, uint32_t& height)
{
    // The zeros stay if a query fails, which gives a limit of 0 and so refuses every size.
    GLint texture = 0, renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const GLint edge = std::min(texture, renderbuffer);
    // The smallest of the three limits wins for each dimension. With textures up to 16384,
    // renderbuffers up to 8192 and a viewport of 16384 by 4096, edge is 8192 and the result is
    // 8192 by 4096. The lower bound of 0 keeps a negative value from wrapping to a huge unsigned
    // one.
    width = static_cast<uint32_t>(std::max(0, std::min(edge, viewport[0])));
    height = static_cast<uint32_t>(std::max(0, std::min(edge, viewport[1])));
}

// A size equal to the limit fits. Zero passes too, so callers test for zero themselves.
bool FitsTargetLimit(const PresentParams& params, uint32_t maxWidth, uint32_t maxHeight)
{
    return params.backBufferWidth <= maxWidth && params.backBufferHeight <= maxHeight;
}

// A 16-bit desktop is reported as R5G6B5 and any other depth as X8R8G8B8, including 24 and 32
// bits.
Format DesktopFormat(const SDL_DisplayMode& mode)
{
    return SDL_BITSPERPIXEL(mode.format) == 16 ? Format::R5G6B5 : Format::X8R8G8B8;
}

} // namespace

// Reports the desktop mode of the first display, which stays the same while a fullscreen window
// has switched the current mode. The device's GetDisplayMode reports the current mode instead.
Result GlSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out)
{
    SDL_DisplayMode mode;
    if (adapter != 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return kErrInvalidCall;
    out.width = static_cast<uint32_t>(mode.w);
    out.height = static_cast<uint32_t>(mode.h);
    out.refreshRate = static_cast<uint32_t>(mode.refresh_rate);
    out.format = DesktopFormat(mode);
    return kOk;
}

void GlSystem::FillCaps()
{
    // What the device builds on this GL; the programs extend the fixed pipeline of GL
    // where they are there (g_gl is loaded for the current context).
    Caps& c = m_caps;
    // Starts from empty caps because the texture operations below are added with |=, and a refill
    // must not keep bits from an earlier context.
    c = Caps{};
    // This flag stands for vertex programs only. Features that need fragment programs test
    // g_gl.fragmentProgram separately.
    bool programs = g_gl.vertexProgram;
    c.devCaps = kDevCapsHwTransformAndLight | kDevCapsDrawPrimTlVertex;
    c.primitiveMiscCaps =
        kMiscCapsMaskZ | kMiscCapsCullNone | kMiscCapsCullCW | kMiscCapsCullCCW | kMiscCapsColorWriteEnable | kMiscCapsBlendOp;
    c.rasterCaps = kRasterDither | kRasterZTest | kRasterMipMapLodBias | kRasterZBias | kRasterFogVertex |
                   kRasterFogTable | kRasterWFog | kRasterZFog | (programs ? kRasterFogRange : 0u);
    c.textureCaps = kTexCapsPerspective | kTexCapsAlpha | kTexCapsMipMap | kTexCapsCubeMap | kTexCapsMipCubeMap |
                    (programs ? kTexCapsProjected : 0u);
    c.textureAddressCaps = kAddressCapsWrap | kAddressCapsMirror | kAddressCapsClamp | kAddressCapsBorder;
    for (TextureOp op : {TextureOp::Disable, TextureOp::SelectArg1, TextureOp::SelectArg2, TextureOp::Modulate,
             TextureOp::Modulate2x, TextureOp::Modulate4x, TextureOp::Add, TextureOp::AddSigned,
             TextureOp::AddSigned2x, TextureOp::Subtract, TextureOp::BlendDiffuseAlpha, TextureOp::BlendTextureAlpha,
             TextureOp::BlendFactorAlpha, TextureOp::BlendCurrentAlpha, TextureOp::DotProduct3})
        c.textureOpCaps |= TextureOpCapBit(op);
    // These operations are offered only with fragment programs, as the device does not claim them
    // for the fixed texture stages.
    if (g_gl.fragmentProgram)
        for (TextureOp op : {TextureOp::AddSmooth, TextureOp::BlendTextureAlphaPM, TextureOp::ModulateAlphaAddColor,
                 TextureOp::ModulateColorAddAlpha, TextureOp::ModulateInvAlphaAddColor,
                 TextureOp::ModulateInvColorAddAlpha, TextureOp::MultiplyAdd, TextureOp::Lerp})
            c.textureOpCaps |= TextureOpCapBit(op);
    // Bump environment mapping offsets the next stage's lookup in the stage program; the
    // luminance variant is not built.
    if (g_gl.fragmentProgram)
        c.textureOpCaps |= TextureOpCapBit(TextureOp::BumpEnvMap);
    c.vertexProcessingCaps = kVertexCapsMaterialSource | kVertexCapsDirectionalLights | kVertexCapsPositionalLights |
                             kVertexCapsLocalViewer | (programs ? kVertexCapsTexGen : 0u);
    c.maxStreams = 1;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    // Holds when vertex programs do the lighting. Without them it is replaced further down by GL's
    // own limit.
    c.maxActiveLights = 8;
    c.vertexShaderVersion = programs ? VertexShaderVersion(1, 1) : 0;
    c.maxVertexShaderConst = programs ? kShaderConstants : 0;
    c.pixelShaderVersion = g_gl.fragmentProgram ? PixelShaderVersion(1, 1) : 0;
    // The starting values stand in for any query that fails and are then clamped to usable numbers
    // below.
    GLint size = 0, units = 0, lights = 0, planes = 0;
    GLfloat points[2] = {1.0f, 1.0f};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, points);
    // Never reports less than 64, so a failed query that leaves 0 still yields a usable size.
    c.maxTextureWidth = c.maxTextureHeight = static_cast<uint32_t>(std::max(size, 64));
    // At least one stage is reported and never more than the device's own arrays of
    // kMaxTextureStages. A query result of 0 units becomes 1.
    c.maxTextureBlendStages = c.maxSimultaneousTextures =
        static_cast<uint32_t>(std::clamp(units, 1, static_cast<int>(kMaxTextureStages)));
    // The fixed pipeline lights the vertices here, so GL's count applies, capped at 8: a driver
    // with 16 lights still reports 8.
    if (!programs)
        c.maxActiveLights = static_cast<uint32_t>(std::clamp(lights, 0, 8));
    c.maxUserClipPlanes = static_cast<uint32_t>(std::clamp(planes, 0, static_cast<int>(kMaxClipPlanes)));
    // Element 1 is the upper end of the driver's point size range.
    c.maxPointSize = points[1];
    m_haveCaps = true;
}

// Returns cached caps if there are any, otherwise fills them from the current context, otherwise
// from a temporary hidden window and context that are gone again on return.
const Caps& GlSystem::DeviceCaps()
{
    if (m_haveCaps)
        return m_caps;
    if (SDL_GL_GetCurrentContext()) {
        g_gl.Load();
        FillCaps();
        return m_caps;
    }
    // No context yet: make a small hidden one to ask.
    SetContextAttributes();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context) {
        g_gl.Load();
        FillCaps();
        // The context is detached before it is deleted, so no deleted context stays current on
        // this thread.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
    // Done outside the context branch, so a window whose context could not be made is destroyed
    // too.
    if (window)
        SDL_DestroyWindow(window);
    // m_haveCaps stays false on this path, so the guesses are not cached as real caps and the next
    // call probes again.
    if (!m_haveCaps) {
        // Guesses that keep callers going; a device would not be made anyway.
        m_caps.maxTextureWidth = m_caps.maxTextureHeight = 2048;
        m_caps.maxTextureBlendStages = m_caps.maxSimultaneousTextures = 8;
    }
    return m_caps;
}

Result GlSystem::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps& out)
{
    if (adapter != 0)
        return kErrInvalidCall;
    out = DeviceCaps();
    // The type goes into the caller's copy only; the cached caps serve every device type.
    out.deviceType = type;
    return kOk;
}

Result GlSystem::CheckDeviceFormat(uint32_t adapter, DeviceType /*type*/, Format /*adapterFormat*/, uint32_t usage,
    ResourceType resourceType, Format format)
{
    if (adapter != 0)
        return kErrInvalidCall;
    bool ok;
    // The depth-stencil bit is tested first and wins when both usage bits are set. Depth formats
    // are available as plain surfaces only, not as textures.
    if (usage & kUsageDepthStencil)
        ok = IsGlDepthFormat(format) && resourceType == ResourceType::Surface;
    else if (usage & kUsageRenderTarget)
        ok = IsTargetFormat(format);
    else
        ok = IsTextureFormat(format);
    return ok ? kOk : kErrNotAvailable;
}

// Target and depth formats are checked independently, so any supported pair matches. R5G6B5 with
// D24S8 is accepted even though their pixel sizes differ.
Result GlSystem::CheckDepthStencilMatch(uint32_t adapter, DeviceType /*type*/, Format /*adapterFormat*/,
    Format renderTargetFormat, Format depthFormat)
{
    if (adapter != 0)
        return kErrInvalidCall;
    return IsTargetFormat(renderTargetFormat) && IsGlDepthFormat(depthFormat) ? kOk : kErrNotAvailable;
}

// Arguments are checked before anything is created. Until the device object exists, each failure
// path has to undo the context and any window made here by hand; afterwards the device's
// destructor does it.
Result GlSystem::CreateDevice(uint32_t adapter, DeviceType type, NativeWindow focusWindow, uint32_t behaviorFlags,
    PresentParams& params, Ref<Device>& out)
{
    // Cleared first, so the caller holds no device after any failure.
    out = nullptr;
    if (adapter != 0)
        return kErrInvalidCall;
    if (!IsTargetFormat(params.backBufferFormat))
        return kErrNotAvailable;
    if (params.enableAutoDepthStencil && !IsGlDepthFormat(params.autoDepthStencilFormat))
        return kErrInvalidCall;

    SetContextAttributes();
    // The device window takes precedence over the focus window.
    auto* window = static_cast<SDL_Window*>(params.deviceWindow ? params.deviceWindow : focusWindow);
    bool ownsWindow = false;
    // With neither window given, a hidden one is made and owned by the device. Each missing
    // dimension gets its own default: a width of 1024 with height 0 gives 1024 by 480.
    if (!window) {
        uint32_t w = params.backBufferWidth ? params.backBufferWidth : 640;
        uint32_t h = params.backBufferHeight ? params.backBufferHeight : 480;
        window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(w),
            static_cast<int>(h), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            return kErrNotAvailable;
        ownsWindow = true;
    }
    // Only windowed mode may leave a dimension at zero. It is taken from the window and written
    // back to the caller's params, with at least 1 pixel for a window that reports no area.
    if (params.windowed && (params.backBufferWidth == 0 || params.backBufferHeight == 0)) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (params.backBufferWidth == 0)
            params.backBufferWidth = static_cast<uint32_t>(std::max(w, 1));
        if (params.backBufferHeight == 0)
            params.backBufferHeight = static_cast<uint32_t>(std::max(h, 1));
    }
    // Only a fullscreen request can still have a zero here, and it has no window size to fall back
    // on.
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
        if (ownsWindow)
            SDL_DestroyWindow(window);
        return kErrInvalidCall;
    }

    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        if (ownsWindow)
            SDL_DestroyWindow(window);
        return kErrNotAvailable;
    }
    // Entry points and limits belong to a context, so it must be current before Load and the limit
    // queries.
    SDL_GL_MakeCurrent(window, context);
    // A size past the driver's limits is refused before the window or GL sees it.
    uint32_t maxWidth = 0, maxHeight = 0;
    const bool loaded = g_gl.Load();
    if (loaded)
        TargetSizeLimit(maxWidth, maxHeight);
    // Two failures share this cleanup: a missing GL feature gives kErrNotAvailable, while an
    // oversized back buffer gives kErrInvalidCall.
    if (!loaded || !FitsTargetLimit(params, maxWidth, maxHeight)) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
        if (ownsWindow)
            SDL_DestroyWindow(window);
        return loaded ? kErrInvalidCall : kErrNotAvailable;
    }
    // The window gets its size before the switch, since SDL picks the fullscreen mode from it.
    // Both happen before Init, which compares the drawable size with the back buffer to choose
    // where the picture lives.
    if (!params.windowed) {
        SDL_SetWindowSize(window, static_cast<int>(params.backBufferWidth), static_cast<int>(params.backBufferHeight));
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    }
    // Caps from an earlier context are dropped. The new context is current, so DeviceCaps refills
    // from it without making a probe window.
    m_haveCaps = false;
    Caps caps = DeviceCaps();
    caps.deviceType = type;
    CreationParams creation{adapter, type, focusWindow, behaviorFlags};
    // From here the device owns the context, and the window too if ownsWindow is set.
    auto* device = new GlDevice(this, window, ownsWindow, context, creation, params, caps);
    Ref<Device> holder = Ref<Device>::Adopt(device);
    if (!device->Init())
        return kErrNotAvailable; // the holder's release tears the context down
    out = std::move(holder);
    return kOk;
}

// Returns null when video cannot start; a system therefore exists only with SDL video running.
Ref<System> CreateGlSystem()
{
    if (!StartVideo())
        return nullptr;
    return Ref<System>::Adopt(new GlSystem());
}

// The context attributes are set before the window is made, so a device can later create its
// context on it. Returns null when video or the window fails.
NativeWindow CreateGlWindow(const char* title, uint32_t width, uint32_t height, bool visible)
{
    if (!StartVideo())
        return nullptr;
    SetContextAttributes();
    SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
    return window;
}

// Meant for windows from CreateGlWindow. A window that CreateDevice made itself is destroyed with
// its device. Null is ignored.
void DestroyGlWindow(NativeWindow window)
{
    if (!window)
        return;
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

// Empties the whole event queue even after a close request is found, and drops all other events.
// Code that needs input events cannot poll for them after this call. The Escape key counts as a
// close request.
bool PollWindowClose()
{
    bool close = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            close = true;
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            close = true;
        else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)
            close = true;
    }
    return close;
}

// ---------------------------------------------------------------------------------
// The device: life cycle, targets, presentation.
GlDevice::GlDevice(GlSystem* system, SDL_Window* window, bool ownsWindow, SDL_GLContext context,
    const CreationParams& creation, const PresentParams& params, const Caps& caps)
    : m_system(system), m_window(window), m_ownsWindow(ownsWindow), m_context(context), m_params(params), m_caps(caps)
{
    m_creation = creation;
    // A display whose ramp can be read takes one (a compositor without ramps cannot).
    Uint16 red[256], green[256], blue[256];
    // The ramp itself is thrown away; only the success of reading it matters. The bit is added to
    // this device's copy of the caps, so GlSystem's cached caps do not have it.
    if (m_window && SDL_GetWindowGammaRamp(m_window, red, green, blue) == 0)
        m_caps.caps2 |= kCaps2FullScreenGamma;
}

// Takes things down from users to owners: references first, then GL objects, programs,
// framebuffers and textures, and finally the context and window. GL names can only be deleted
// while their context is current, so nothing that deletes one may move below the context's end.
GlDevice::~GlDevice()
{
    MakeCurrent();
    // The held draw and the state can refer to buffers and textures. Letting go of them here means
    // that objects with no other owner are destroyed while GL still works.
    m_held = HeldDraw{};
    m_state = DeviceState{};
    m_backBuffer = nullptr;
    m_autoDepth = nullptr;
    m_renderTarget = nullptr;
    m_depth = nullptr;
    // What callers still hold loses its GL side now, while the context lives.
    std::vector<GlObject*> left = m_objects;
    // The loop walks a copy, so an object that unregisters itself on the way cannot disturb the
    // iteration. Orphan follows DropGl, since surviving objects must not reach back to a dead
    // device.
    for (GlObject* object : left) {
        object->DropGl();
        object->Orphan();
    }
    m_objects.clear();
    // Without either kind of program the delete function may be null, so the whole block is
    // skipped. Programs are unbound before their names are deleted.
    if (g_gl.vertexProgram || g_gl.fragmentProgram) {
        UseVertexProgram(0);
        UseFragmentProgram(0);
        // Both maps go from a key to a program name. A name of 0 stands for no program and has
        // nothing to delete.
        for (auto* programs : {&m_vertexPrograms, &m_fragmentPrograms})
            for (auto& [key, name] : *programs)
                if (name)
                    g_gl.DeletePrograms(1, &name);
        for (auto& [handle, shader] : m_shaders)
            for (GLuint name : shader.programs)
                if (name)
                    g_gl.DeletePrograms(1, &name);
        // A pixel shader keeps its programs in a keyed map, a vertex shader in a plain sequence of
        // names, hence the two loop shapes.
        for (auto& [handle, shader] : m_pixelShaders)
            for (auto& [key, name] : shader.programs)
                if (name)
                    g_gl.DeletePrograms(1, &name);
    }
    if (m_drawFbo)
        g_gl.DeleteFramebuffers(1, &m_drawFbo);
    if (m_readFbo)
        g_gl.DeleteFramebuffers(1, &m_readFbo);
    if (m_white)
        glDeleteTextures(1, &m_white);
    // The default cursor is selected first, so SDL is not left showing a freed one.
    if (m_cursor) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(m_cursor);
    }
    // Detach, delete, then destroy the window, which goes only if the device made it; a caller's
    // window stays.
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
    if (m_ownsWindow)
        SDL_DestroyWindow(m_window);
}

// Compares first, as switching contexts is costly and this runs at the start of many methods.
void GlDevice::MakeCurrent()
{
    if (SDL_GL_GetCurrentContext() != m_context)
        SDL_GL_MakeCurrent(m_window, m_context);
}

// An object that is not in the list is ignored, so a second call or one after the list was cleared
// does no harm.
void GlDevice::Unregister(GlObject* object)
{
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it != m_objects.end())
        m_objects.erase(it);
}

// Also rejects null and resources that are not GL objects, because the cast then yields null.
bool GlDevice::OwnsResource(const Resource* resource) const
{
    auto* object = dynamic_cast<const GlObject*>(resource);
    return object && object->Owner() == this;
}

void GlDevice::RenderTargetSize(uint32_t& width, uint32_t& height) const
{
    SurfaceDesc d = m_renderTarget ? m_renderTarget->GetDesc() : SurfaceDesc{};
    width = d.width;
    height = d.height;
}

// The order matters: the framebuffer objects and the window's abilities must be known before
// ChooseBackBufferHome, and its choice before BuildTargets attaches anything.
bool GlDevice::Init()
{
    MakeCurrent();
    // GL's default alignment of 4 would assume padding after short rows: three 16-bit pixels take
    // 6 bytes but would be stepped over as 8. With 1, rows are read and written tightly packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    m_textureUnits = static_cast<uint32_t>(std::clamp(units, 1, static_cast<int>(kMaxTextureStages)));
    g_gl.GenFramebuffers(1, &m_drawFbo);
    g_gl.GenFramebuffers(1, &m_readFbo);
    // GL normally takes a flat-shaded primitive's colour from its last vertex. Where the driver
    // allows it, the first vertex is used, as in Direct3D.
    if (g_gl.ProvokingVertex)
        g_gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Keeps the specular colour apart from the diffuse one, so it is added after texturing rather
    // than darkened by the texture.
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glDisable(GL_FOG);
    // Each texture unit has its own texture matrix, so every unit is selected in turn.
    for (uint32_t unit = 0; unit < m_textureUnits; ++unit) {
        g_gl.ActiveTexture(GL_TEXTURE0 + unit);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    // Leaves unit 0 and the modelview matrix selected after the loop moved both.
    g_gl.ActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    // Anything but the immediate interval waits for one refresh; longer intervals are not told
    // apart.
    SDL_GL_SetSwapInterval(m_params.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
    // Kept for Reset, which checks new sizes against these limits.
    TargetSizeLimit(m_maxTargetWidth, m_maxTargetHeight);
    int depthBits = 0, stencilBits = 0, alphaBits = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depthBits);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencilBits);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits);
    // An A8R8G8B8 back buffer may live in the window only if the window has at least 8 alpha bits.
    m_windowAlpha = alphaBits >= 8;
    // A window whose pixels carry alpha is blended with the desktop by a compositor.
    m_opaqueWindow = alphaBits > 0 && SDL_ISPIXELFORMAT_ALPHA(SDL_GetWindowPixelFormat(m_window));
    // Set in the environment, the device draws through the back buffer's texture always.
    m_windowCapable = g_gl.ClipControl && depthBits >= 24 && stencilBits >= 8 && !SDL_getenv("TORVANE_GL_NO_DIRECT");
    ChooseBackBufferHome();
    if (Failed(BuildTargets()))
        return false;
    ResetState(m_params.enableAutoDepthStencil);
    // The calls above set GL state directly, so remembered values can no longer be relied on.
    InvalidateStateCache();
    return true;
}

// Creates the back buffer and optional depth surface from m_params, binds them and clears them.
// Used by both Init and Reset, after ChooseBackBufferHome has set m_direct.
Result GlDevice::BuildTargets()
{
    auto* back = new GlColorSurface(this, m_params.backBufferFormat, m_params.backBufferWidth,
        m_params.backBufferHeight, (m_params.flags & kPresentFlagLockableBackBuffer) != 0);
    // The reference is adopted before validity is checked, so the surface already has an owner
    // when the check fails.
    m_backBuffer = Ref<Surface>::Adopt(back);
    if (!back->Valid())
        return kErrOutOfVideoMemory;
    // A Reset that turns automatic depth off must not keep the previous depth surface.
    m_autoDepth = nullptr;
    if (m_params.enableAutoDepthStencil) {
        auto* depth = new GlDepthSurface(this, m_params.autoDepthStencilFormat, m_params.backBufferWidth,
            m_params.backBufferHeight);
        m_autoDepth = Ref<Surface>::Adopt(depth);
        if (!depth->Valid())
            return kErrOutOfVideoMemory;
    }
    m_renderTarget = m_backBuffer;
    m_depth = m_autoDepth;
    // Start with a black back buffer rather than whatever the memory held.
    if (Result r = AttachTargets(); Failed(r))
        return r;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    // Depth and stencil are cleared only when a depth surface is in use.
    glClear(GL_COLOR_BUFFER_BIT | (m_depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    // The clear reached only the home that is bound, so that copy alone is current.
    m_backIn = m_windowBound ? BackCopy::Window : BackCopy::Texture;
    return kOk;
}

// Binds m_renderTarget and m_depth for drawing and sets m_windowBound to say whether drawing goes
// to the window. Has to run after any change to the targets or to m_direct.
Result GlDevice::AttachTargets()
{
    MakeCurrent();
    // Values no real viewport or projection has make the next draw set both again, since their
    // vertical placement depends on the kind of target.
    m_appliedViewport = Viewport{~0u, ~0u, 0, 0, -1.0f, -1.0f};
    m_projectionMode = -1;
    // The back buffer with a depth surface: the window and its own depth-stencil, rows
    // kept top-down by the clip control's upper-left origin (which also keeps the faces'
    // winding as the texture sees it).
    m_windowBound = m_direct && m_renderTarget == m_backBuffer && m_depth;
    // m_windowCapable implies that ClipControl was found. The origin is not part of a framebuffer,
    // so it has to be switched back for texture targets too.
    if (m_windowCapable)
        g_gl.ClipControl(m_windowBound ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    if (m_windowBound) {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        return kOk;
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    GlColorAttachment color;
    auto* target = dynamic_cast<GlSurface*>(m_renderTarget.Get());
    if (!target || !target->ColorAttachment(color))
        return kErrInvalidCall;
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, color.target, color.texture, color.level);
    bool stencil = false;
    // Name 0 detaches the renderbuffer, which removes the depth surface of the previous target
    // when there is none now.
    GLuint depth = 0;
    if (auto* d = dynamic_cast<GlSurface*>(m_depth.Get()))
        depth = d->DepthRenderbuffer(stencil);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // A depth surface without stencil clears this point, so an earlier surface's stencil does not
    // remain attached.
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil ? depth : 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Sizes and formats that the driver cannot combine show up here, after colour and depth are
    // both attached.
    if (g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return kErrInvalidCall;
    return kOk;
}

// Only sets m_direct; AttachTargets must follow before drawing. The window qualifies when it can
// hold the format, frames are discarded after a swap, and sizes match exactly. An 800 by 600 back
// buffer in a 1024 by 768 window stays in a texture, because presenting has to scale it.
void GlDevice::ChooseBackBufferHome()
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    const bool alpha = m_params.backBufferFormat == Format::A8R8G8B8;
    m_direct = m_windowCapable && (m_windowAlpha || !alpha) && m_params.swapEffect == SwapEffect::Discard &&
               static_cast<uint32_t>(w) == m_params.backBufferWidth &&
               static_cast<uint32_t>(h) == m_params.backBufferHeight;
}

bool GlDevice::BackBufferAttachment(GlColorAttachment& out) const
{
    auto* surface = dynamic_cast<GlSurface*>(m_backBuffer.Get());
    return surface && surface->ColorAttachment(out);
}

// Name 0 never matches, so a missing texture is not mistaken for the back buffer.
bool GlDevice::IsBackBufferTexture(GLuint name) const
{
    GlColorAttachment back;
    return name && BackBufferAttachment(back) && back.texture == name;
}

// Copies between the back buffer's texture, attached to m_readFbo for either direction, and the
// window. Leaves the framebuffer bindings and read and draw buffers changed, so the caller
// restores them.
void GlDevice::CopyBackBuffer(const GlColorAttachment& back, bool toWindow, const Rect& src, const Rect& dst,
    GLint windowHeight)
{
    const GLenum textureSide = toWindow ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
    g_gl.BindFramebuffer(textureSide, m_readFbo);
    g_gl.FramebufferTexture2D(textureSide, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back.texture, 0);
    g_gl.BindFramebuffer(toWindow ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(toWindow ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glDrawBuffer(toWindow ? GL_BACK : GL_COLOR_ATTACHMENT0);
    // Blits are clipped by the scissor rectangle, so a leftover one would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    // Back-buffer rows run top-down, window rows bottom-up: the copy turns the image over.
    const GLenum filter = src.Width() != dst.Width() || src.Height() != dst.Height() ? GL_LINEAR : GL_NEAREST;
    // Swapped vertical coordinates do the flip. In a window 600 high, a destination from row 0 to
    // row 100 is given as 600 to 500.
    if (toWindow)
        g_gl.BlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, windowHeight - dst.top, dst.right,
            windowHeight - dst.bottom, GL_COLOR_BUFFER_BIT, filter);
    else
        g_gl.BlitFramebuffer(src.left, windowHeight - src.top, src.right, windowHeight - src.bottom, dst.left, dst.top,
            dst.right, dst.bottom, GL_COLOR_BUFFER_BIT, filter);
    // The texture does not stay attached to the helper framebuffer between uses.
    g_gl.FramebufferTexture2D(textureSide, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

// Copies the entire picture one way at its own size and then rebinds the current target. The
// window's height can be taken from the back buffer because the window holds a picture only when
// sizes were equal.
void GlDevice::SyncBackBuffer(bool toWindow)
{
    GlColorAttachment back;
    if (!BackBufferAttachment(back))
        return;
    MakeCurrent();
    const Rect whole = WholeRect(back.width, back.height);
    CopyBackBuffer(back, toWindow, whole, whole, static_cast<GLint>(back.height));
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, m_windowBound ? 0 : m_drawFbo);
    glDrawBuffer(m_windowBound ? GL_BACK : GL_COLOR_ATTACHMENT0);
    glReadBuffer(m_windowBound ? GL_BACK : GL_COLOR_ATTACHMENT0);
    m_backIn = BackCopy::Both;
}

// Called before rendering into the bound target. If the back buffer is bound in one home while its
// only current picture is in the other, it is copied over first. For example, after drawing in the
// window and then dropping the depth surface, the target becomes the texture and receives the
// window's picture.
void GlDevice::PrepareTarget()
{
    if (m_renderTarget != m_backBuffer)
        return;
    if (m_backIn == (m_windowBound ? BackCopy::Texture : BackCopy::Window))
        SyncBackBuffer(m_windowBound);
}

// For writes that go to a surface's texture rather than through drawing. The texture is first
// brought up to date, since the write may cover only part of it, and then counts as the only
// current copy.
void GlDevice::BeforeColorWrite(const GlSurface* surface)
{
    FlushHeldDraw();
    if (!surface || surface != m_backBuffer.Get())
        return;
    if (m_backIn == BackCopy::Window)
        SyncBackBuffer(false);
    m_backIn = BackCopy::Texture;
}

Result GlDevice::Reset(PresentParams& params)
{
    FlushHeldDraw();
    // An open scene ends here even if the new parameters are refused below.
    if (m_inScene)
        m_inScene = false;
    if (!IsTargetFormat(params.backBufferFormat))
        return kErrNotAvailable;
    if (params.enableAutoDepthStencil && !IsGlDepthFormat(params.autoDepthStencilFormat))
        return kErrInvalidCall;
    if (params.windowed && (params.backBufferWidth == 0 || params.backBufferHeight == 0)) {
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if (params.backBufferWidth == 0)
            params.backBufferWidth = static_cast<uint32_t>(std::max(w, 1));
        if (params.backBufferHeight == 0)
            params.backBufferHeight = static_cast<uint32_t>(std::max(h, 1));
    }
    // A size past the driver's limits is refused before the window or GL sees it.
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0 ||
        !FitsTargetLimit(params, m_maxTargetWidth, m_maxTargetHeight))
        return kErrInvalidCall;
    MakeCurrent();
    // Fullscreen parameters are applied every time, as the size may differ; a windowed reset
    // touches the window only when leaving fullscreen. Going from 640 by 480 to 800 by 600 in a
    // window changes the back buffer but not the window.
    if (params.windowed != m_params.windowed || !params.windowed) {
        if (!params.windowed)
            SDL_SetWindowSize(m_window, static_cast<int>(params.backBufferWidth),
                static_cast<int>(params.backBufferHeight));
        SDL_SetWindowFullscreen(m_window, params.windowed ? 0 : SDL_WINDOW_FULLSCREEN);
    }
    // The device stays on its window; the caller's params are corrected to say so.
    params.deviceWindow = m_params.deviceWindow;
    m_params = params;
    ChooseBackBufferHome();
    // The state goes back to a new device's; bound objects are let go first.
    m_state = DeviceState{};
    // Released before the new surfaces are made, so the old ones do not stay alive through these
    // references.
    m_renderTarget = nullptr;
    m_depth = nullptr;
    if (Result r = BuildTargets(); Failed(r))
        return r;
    ResetState(m_params.enableAutoDepthStencil);
    InvalidateStateCache();
    SDL_GL_SetSwapInterval(m_params.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
    return kOk;
}

Result GlDevice::Present(const Rect* source, const Rect* dest)
{
    FlushHeldDraw();
    if (m_inScene)
        return kErrInvalidCall;
    MakeCurrent();
    GlColorAttachment back;
    if (!BackBufferAttachment(back))
        return kErrInvalidCall;
    int windowW = 0, windowH = 0;
    SDL_GL_GetDrawableSize(m_window, &windowW, &windowH);
    // Without a source the whole back buffer is shown, and without a destination the whole
    // drawable area is filled, scaling if sizes differ.
    Rect src = source ? *source : WholeRect(back.width, back.height);
    Rect dst = dest ? *dest : Rect{0, 0, windowW, windowH};
    if (!RectInside(src, back.width, back.height) || dst.Width() <= 0 || dst.Height() <= 0)
        return kErrInvalidCall;

    const Rect whole = WholeRect(back.width, back.height);
    // True when presenting would copy each pixel onto itself, so that a picture drawn in the
    // window can be swapped as it is.
    const bool inPlace = std::memcmp(&src, &whole, sizeof src) == 0 && std::memcmp(&dst, &whole, sizeof dst) == 0 &&
                         static_cast<uint32_t>(windowW) == back.width && static_cast<uint32_t>(windowH) == back.height;
    // A copy is needed when the picture is only in the texture, or when it must be cropped, moved
    // or scaled. The copy reads the texture, so a picture held only by the window is fetched into
    // it first.
    if (m_backIn == BackCopy::Texture || !inPlace) {
        if (m_backIn == BackCopy::Window)
            SyncBackBuffer(false);
        CopyBackBuffer(back, true, src, dst, windowH);
    }
    // Otherwise the window holds the picture already.
    if (m_opaqueWindow) {
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glDisable(GL_SCISSOR_TEST);
        // Only alpha is written: every pixel becomes opaque while its colour stays, so the desktop
        // does not show through.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Forgets the remembered colour mask, so the next draw issues its own again.
        m_applied[static_cast<uint32_t>(RenderState::ColorWriteEnable)] = ~0u;
    }
    SDL_GL_SwapWindow(m_window);
    // What the window's back buffer holds after a swap is not known.
    if (m_backIn == BackCopy::Both)
        m_backIn = BackCopy::Texture;
    // The window may have been resized since the last frame, so the choice of home is made anew
    // for the next one.
    ChooseBackBufferHome();
    if (m_params.swapEffect == SwapEffect::Discard) {
        // A discarded swap chain: the next frame starts on a black back buffer, not on
        // what earlier frames left in it.
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_direct ? 0 : m_readFbo);
        // For a texture home the helper framebuffer carries the texture just for this clear.
        if (!m_direct)
            g_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back.texture, 0);
        glDrawBuffer(m_direct ? GL_BACK : GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        m_applied[static_cast<uint32_t>(RenderState::ColorWriteEnable)] = ~0u;
        if (!m_direct)
            g_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // Only the chosen home was cleared, so it alone holds the new frame's starting picture.
        m_backIn = m_direct ? BackCopy::Window : BackCopy::Texture;
    }
    // Binds the render target again after the copies and clears, and takes up a changed choice of
    // home.
    return AttachTargets();
}

// Reads a rectangle as four-byte BGRA pixels, with pitch bytes from one row to the next. pitch
// must be a multiple of 4 and cover the rectangle's width.
Result GlDevice::ReadColor(const GlColorAttachment& source, const Rect& rect, uint8_t* out, uint32_t pitch)
{
    FlushHeldDraw();
    if (!RectInside(rect, source.width, source.height) || pitch % 4 || pitch / 4 < static_cast<uint32_t>(rect.Width()))
        return kErrInvalidCall;
    MakeCurrent();
    // The read goes through the texture, so a back buffer whose picture is only in the window is
    // copied there first.
    if (m_backIn == BackCopy::Window && IsBackBufferTexture(source.texture))
        SyncBackBuffer(false);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.target, source.texture, source.level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    Result result = kErrInvalidCall;
    if (g_gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // GL counts the row length in pixels, so a pitch of 1024 bytes becomes 256. It is set back
        // to 0 afterwards, as later reads would otherwise inherit it.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        glReadPixels(rect.left, rect.top, rect.Width(), rect.Height(), GL_BGRA, GL_UNSIGNED_BYTE, out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        result = kOk;
    }
    g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_windowBound ? 0 : m_drawFbo);
    glReadBuffer(m_windowBound ? GL_BACK : GL_COLOR_ATTACHMENT0);
    return result;
}

Result GlDevice::GetDeviceCaps(Caps& out)
{
    out = m_caps;
    return kOk;
}

Result GlDevice::GetDisplayMode(DisplayMode& out)
{
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(m_window);
    // A window whose display cannot be found falls back to the first display.
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0)
        return kErrInvalidCall;
    out.width = static_cast<uint32_t>(mode.w);
    out.height = static_cast<uint32_t>(mode.h);
    out.refreshRate = static_cast<uint32_t>(mode.refresh_rate);
    out.format = DesktopFormat(mode);
    return kOk;
}

// A fixed figure of 268435456 bytes, that is 256 MiB. It is not measured and does not fall as
// textures are created.
uint32_t GlDevice::GetAvailableTextureMem() { return 256u << 20; }

Result GlDevice::GetBackBuffer(uint32_t index, Ref<Surface>& out)
{
    out = nullptr;
    // A count of 0 is treated as 1. Every valid index returns the same surface, because only one
    // back buffer exists.
    if (index >= std::max(1u, m_params.backBufferCount))
        return kErrInvalidCall;
    out = m_backBuffer;
    return kOk;
}

Result GlDevice::GetRenderTarget(Ref<Surface>& out)
{
    out = m_renderTarget;
    return kOk;
}

Result GlDevice::GetDepthStencilSurface(Ref<Surface>& out)
{
    out = m_depth;
    // Without a depth surface the caller gets both a null reference and kErrNotFound.
    return m_depth ? kOk : kErrNotFound;
}

// A null colour surface keeps the current target, whereas a null depth surface removes depth. The
// held draw is flushed first because it belongs to the old targets.
Result GlDevice::SetRenderTarget(Surface* color, Surface* depth)
{
    FlushHeldDraw();
    if ((color && !OwnsResource(color)) || (depth && !OwnsResource(depth)))
        return kErrInvalidCall;
    GlColorAttachment att;
    auto* glColor = dynamic_cast<GlSurface*>(color);
    if (color && (!(color->GetDesc().usage & kUsageRenderTarget) || !glColor->ColorAttachment(att)))
        return kErrInvalidCall;
    bool stencil;
    auto* glDepth = dynamic_cast<GlSurface*>(depth);
    if (depth && (!glDepth || !glDepth->DepthRenderbuffer(stencil)))
        return kErrInvalidCall;
    Surface* target = color ? color : m_renderTarget.Get();
    // Depth may be larger than the colour target but not smaller in either dimension: 1024 by 1024
    // depth suits a 1024 by 512 target.
    if (depth) {
        SurfaceDesc cd = target->GetDesc(), dd = depth->GetDesc();
        if (dd.width < cd.width || dd.height < cd.height)
            return kErrInvalidCall;
    }
    // Keeps the previous surfaces alive until the new pair is known to work; on failure they are
    // put back and attached again.
    Ref<Surface> oldColor = m_renderTarget, oldDepth = m_depth;
    if (color)
        m_renderTarget = Ref<Surface>(color);
    m_depth = Ref<Surface>(depth);
    if (Result r = AttachTargets(); Failed(r)) {
        m_renderTarget = oldColor;
        m_depth = oldDepth;
        AttachTargets();
        return r;
    }
    // A new colour target resets the viewport to its full size. Changing only the depth surface
    // leaves the viewport alone.
    if (color) {
        SurfaceDesc cd = color->GetDesc();
        m_state.viewport = Viewport{0, 0, cd.width, cd.height, 0.0f, 1.0f};
    }
    return kOk;
}

Result GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t /*multiSampleType*/,
    Ref<Surface>& out)
{
    out = nullptr;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || !IsGlDepthFormat(format))
        return kErrInvalidCall;
    auto* s = new GlDepthSurface(this, format, width, height);
    Ref<Surface> holder = Ref<Surface>::Adopt(s);
    // The holder already owns the surface, so this return releases it.
    if (!s->Valid())
        return kErrOutOfVideoMemory;
    out = std::move(holder);
    return kOk;
}

Result GlDevice::CreateImageSurface(uint32_t width, uint32_t height, Format format, Ref<Surface>& out)
{
    out = nullptr;
    // Compressed formats are not accepted for image surfaces.
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        !IsConvertibleColorFormat(format))
        return kErrInvalidCall;
    out = Ref<Surface>::Adopt(new GlImageSurface(this, format, width, height));
    return kOk;
}

Result GlDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t /*multiSampleType*/,
    bool lockable, Ref<Surface>& out)
{
    out = nullptr;
    // Render targets are bounded by the texture limits in this device's caps, and may use only the
    // target formats.
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
        !IsTargetFormat(format))
        return kErrInvalidCall;
    auto* s = new GlColorSurface(this, format, width, height, lockable);
    Ref<Surface> holder = Ref<Surface>::Adopt(s);
    if (!s->Valid())
        return kErrOutOfVideoMemory;
    out = std::move(holder);
    return kOk;
}

Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
    Pool pool, Ref<Texture>& out)
{
    out = nullptr;
    // Depth textures are refused, and a render-target texture must be in the default pool with a
    // format that can be drawn into.
    bool bad = width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
               !IsTextureFormat(format) || (usage & kUsageDepthStencil) ||
               ((usage & kUsageRenderTarget) && (pool != Pool::Default || !IsTargetFormat(format)));
    if (bad)
        return kErrInvalidCall;
    return MakeTexture<GlTexture>(*this, format, width, height, levels, 1, usage, pool, out);
}

Result GlDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
    Ref<CubeTexture>& out)
{
    out = nullptr;
    bool bad = edge == 0 || edge > m_caps.maxTextureWidth || !IsTextureFormat(format) || (usage & kUsageDepthStencil) ||
               ((usage & kUsageRenderTarget) && (pool != Pool::Default || !IsTargetFormat(format)));
    if (bad)
        return kErrInvalidCall;
    // A cube is built as six square faces that share one memory layout.
    return MakeTexture<GlCubeTexture>(*this, format, edge, edge, levels, 6, usage, pool, out);
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, Ref<VertexBuffer>& out)
{
    out = nullptr;
    VertexBufferDesc desc;
    // Argument checks and the filling of desc are shared with the helper, so the buffer is built
    // only from an accepted description.
    if (Result r = VertexBufferArgs(length, usage, fvf, pool, desc); Failed(r))
        return r;
    out = Ref<VertexBuffer>::Adopt(new GlVertexBuffer(this, desc));
    return kOk;
}

Result GlDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, Ref<IndexBuffer>& out)
{
    out = nullptr;
    IndexBufferDesc desc;
    if (Result r = IndexBufferArgs(length, usage, format, pool, desc); Failed(r))
        return r;
    out = Ref<IndexBuffer>::Adopt(new GlIndexBuffer(this, desc));
    return kOk;
}

Result GlDevice::BeginScene()
{
    FlushHeldDraw();
    // Scenes do not nest: a second begin fails and leaves the first scene open. Present in turn
    // refuses to run until EndScene.
    if (m_inScene)
        return kErrInvalidCall;
    m_inScene = true;
    return kOk;
}

Result GlDevice::EndScene()
{
    FlushHeldDraw();
    if (!m_inScene)
        return kErrInvalidCall;
    m_inScene = false;
    return kOk;
}

// Clears the given rectangles, or the whole viewport when count is 0. All checks come first, so a
// bad depth or stencil request clears nothing, not even colour.
Result GlDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
    FlushHeldDraw();
    if ((flags & ~(kClearTarget | kClearDepth | kClearStencil)) || flags == 0 || (count && !rects))
        return kErrInvalidCall;
    if ((flags & (kClearDepth | kClearStencil)) && !m_depth)
        return kErrInvalidCall;
    if ((flags & kClearStencil) && !FormatHasStencil(m_depth->GetDesc().format))
        return kErrInvalidCall;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(z >= 0.0f && z <= 1.0f))
        return kErrInvalidCall;
    MakeCurrent();
    PrepareTarget();
    const Viewport& vp = m_state.viewport;
    Rect area{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
        static_cast<int32_t>(vp.y + vp.height)};
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        ColorValue c = ColorFromArgb(color);
        glClearColor(c.r, c.g, c.b, c.a);
        // glClear obeys the write masks, so each is opened for the buffers being cleared.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearDepth) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        // Only the low 8 bits count: 0x1FF clears to 0xFF.
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFFFFFFFFu);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glEnable(GL_SCISSOR_TEST);
    Rect whole = area;
    uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        Rect r = count ? rects[i] : whole;
        // Each rectangle is cut to the viewport. One that ends up empty is skipped, since
        // glScissor rejects negative sizes.
        r.left = std::max(r.left, area.left);
        r.top = std::max(r.top, area.top);
        r.right = std::min(r.right, area.right);
        r.bottom = std::min(r.bottom, area.bottom);
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        // Scissor rows count from the bottom in a window, but textures here keep their top row at
        // 0. With a back buffer 600 high, rows 10 to 110 start at 490.
        const int32_t row = m_windowBound ? static_cast<int32_t>(m_params.backBufferHeight) - r.bottom : r.top;
        glScissor(r.left, row, r.Width(), r.Height());
        glClear(bits);
    }
    glDisable(GL_SCISSOR_TEST);
    // Masks were opened for the clear; the next draw sets them again.
    m_applied[static_cast<uint32_t>(RenderState::ColorWriteEnable)] = ~0u;
    m_applied[static_cast<uint32_t>(RenderState::DepthWriteEnable)] = ~0u;
    // The marker differs from ~0u because that is a normal full stencil mask, which would look as
    // if it were already applied.
    m_applied[static_cast<uint32_t>(RenderState::StencilWriteMask)] = ~0u - 1;
    MarkRendered();
    return kOk;
}

// Parses and stores the shader code without making a GL program here; the record keeps its
// programs by key. Handle 0 is returned on failure.
Result GlDevice::CreatePixelShader(const uint32_t* function, uint32_t& handle)
{
    handle = 0;
    if (!g_gl.fragmentProgram)
        return kErrNotAvailable;
    PixelShaderRecord record;
    if (Failed(ParsePixelShader(function, 65536, record.code)))
        return kErrInvalidCall;
    handle = m_nextPixelShader++;
    m_pixelShaders.emplace(handle, std::move(record));
    return kOk;
}

Result GlDevice::SetPixelShader(uint32_t handle)
{
    // Handle 0 selects no pixel shader and is always accepted.
    if (handle != 0 && !m_pixelShaders.count(handle))
        return kErrInvalidCall;
    m_state.pixelShader = handle;
    return kOk;
}

Result GlDevice::DeletePixelShader(uint32_t handle)
{
    FlushHeldDraw();
    auto it = m_pixelShaders.find(handle);
    if (it == m_pixelShaders.end())
        return kErrInvalidCall;
    MakeCurrent();
    for (auto& [key, name] : it->second.programs)
        if (name) {
            // A program in use is unbound before deletion, so m_boundFragmentProgram does not keep
            // a name that GL may hand out again.
            if (m_boundFragmentProgram == name)
                UseFragmentProgram(0);
            g_gl.DeletePrograms(1, &name);
        }
    m_pixelShaders.erase(it);
    // The state must not go on naming a handle that no longer exists.
    if (m_state.pixelShader == handle)
        m_state.pixelShader = 0;
    return kOk;
}

// The base class keeps the ramp, so the result of setting it on the window can be ignored.
void GlDevice::SetGammaRamp(uint32_t flags, const GammaRamp& ramp)
{
    DeviceBase::SetGammaRamp(flags, ramp);
    // Not every display has a ramp (a virtual one has none); the ramp is kept anyway.
    SDL_SetWindowGammaRamp(m_window, ramp.red, ramp.green, ramp.blue);
}

// Returns the visibility from before the call, not the new one.
bool GlDevice::ShowCursor(bool show)
{
    bool was = m_cursorShown;
    m_cursorShown = show;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    return was;
}

Result GlDevice::SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, Surface* image)
{
    if (!image) {
        // The default cursor replaces the custom one before that is freed.
        SDL_SetCursor(SDL_GetDefaultCursor());
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        m_cursor = nullptr;
        return kOk;
    }
    auto* pixels = dynamic_cast<PixelSurface*>(image);
    SurfaceDesc d = image->GetDesc();
    // The image must be an A8R8G8B8 surface of this device, at most 256 pixels each way, with the
    // hot spot inside it.
    if (!pixels || !OwnsResource(image) || d.format != Format::A8R8G8B8 || d.width > 256 || d.height > 256 ||
        hotSpotX >= d.width || hotSpotY >= d.height)
        return kErrInvalidCall;
    std::vector<uint8_t> bgra(static_cast<size_t>(d.width) * d.height * 4);
    if (Result r = pixels->ReadBgra(WholeRect(d.width, d.height), bgra.data(), d.width * 4); Failed(r))
        return r;
    // The SDL surface uses the vector's memory without copying it, so bgra has to outlive it.
    // ARGB8888 names a 32-bit value, which on a little-endian machine lies in memory as B, G, R,
    // A, matching ReadBgra.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(bgra.data(), static_cast<int>(d.width),
        static_cast<int>(d.height), 32, static_cast<int>(d.width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return kErrOutOfMemory;
    SDL_Cursor* cursor =
        SDL_CreateColorCursor(surface, static_cast<int>(hotSpotX), static_cast<int>(hotSpotY));
    SDL_FreeSurface(surface);
    if (!cursor)
        return kErrNotAvailable;
    // The old cursor is freed only after the new one is active. Any earlier failure leaves the old
    // one in place.
    SDL_SetCursor(cursor);
    if (m_cursor)
        SDL_FreeCursor(m_cursor);
    m_cursor = cursor;
    return kOk;
}

// The position is relative to the device's window, not to the desktop.
void GlDevice::SetCursorPosition(int32_t x, int32_t y, uint32_t /*flags*/)
{
    SDL_WarpMouseInWindow(m_window, x, y);
}

} // namespace platform::gfx
