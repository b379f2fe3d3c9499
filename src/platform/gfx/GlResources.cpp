/*
 * Backs the device's buffers, textures and surfaces with GL objects, mostly paired with a copy in
 * system memory. Locks hand out pointers into a memory copy, and unlocking sends the changed range
 * or rectangle to GL unless the lock was read-only. Textures add the other direction: `gpuNewer`
 * marks a level set whose current pixels are only on the GL side, and locks and writes first pull
 * them back through `SyncFromGpu`. Surfaces of texture levels work on the texture's own
 * `GlTextureCore`, so both share one memory copy, one flag and one upload path. `m_device` may be
 * null, and the code that can run then tests it before touching GL.
 */
#include <algorithm>
#include <vector>

#include "platform/gfx/GlDevice.h"
#include "platform/gfx/PixelFormat.h"

namespace platform::gfx {

// ---------------------------------------------------------------------------------
GlObject::GlObject(GlDevice* device) : m_device(device)
{
    if (m_device)
        m_device->Register(this);
}

// As the base destructor this runs after those of the derived classes, so the object is still
// registered while they delete their GL names.
GlObject::~GlObject()
{
    if (m_device)
        m_device->Unregister(this);
}

// ---------------------------------------------------------------------------------
namespace {

// Dynamic buffers are expected to be rewritten often, hence the stream hint. It guides the
// driver's placement only and does not restrict how the buffer may be used.
GLenum BufferUsageHint(uint32_t usage) { return (usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW; }

// Creates a GL buffer of `size` bytes on `target`.
GLuint MakeBuffer(GLenum target, uint32_t size, uint32_t usage)
{
    // Needs a current context. The storage is allocated with undefined content, and the target is
    // left unbound so that later pointer or index calls do not pick up this buffer by accident.
    GLuint name = 0;
    g_gl.GenBuffers(1, &name);
    g_gl.BindBuffer(target, name);
    g_gl.BufferData(target, size, nullptr, BufferUsageHint(usage));
    g_gl.BindBuffer(target, 0);
    return name;
}

// Sends a finished lock to the GL buffer: a discard orphans the old storage first,
// anything else writes in place.
void UploadSpan(GLenum target, GLuint name, const BufferMemory& memory, const LockSpan& span, uint32_t usage)
{
    g_gl.BindBuffer(target, name);
    // Respecifying the storage with the same size lets the driver give out fresh memory while
    // queued draws still read the old one. Content outside the span is then undefined on the GL
    // side.
    if (span.flags & kLockDiscard)
        g_gl.BufferData(target, memory.Size(), nullptr, BufferUsageHint(usage));
    // Offsets are the same in both copies: a span with offset 256 and size 64 sends bytes 256 to
    // 319 of the memory copy to the same place in the buffer.
    g_gl.BufferSubData(target, span.offset, span.size, memory.Bytes() + span.offset);
    g_gl.BindBuffer(target, 0);
}

} // namespace

template <class Base, class Desc, GLenum Target>
GlBuffer<Base, Desc, Target>::GlBuffer(GlDevice* device, const Desc& desc)
    : GlObject(device), m_memory(desc.size), m_desc(desc)
{
    // A system-memory buffer keeps `m_name` at zero, which is what later makes `Unlock` skip the
    // upload and `DropGl` do nothing.
    if (m_desc.pool != Pool::SystemMem) {
        m_device->MakeCurrent();
        m_name = MakeBuffer(Target, m_desc.size, m_desc.usage);
    }
}

template <class Base, class Desc, GLenum Target>
GlBuffer<Base, Desc, Target>::~GlBuffer()
{
    if (m_device)
        DropGl();
}

template <class Base, class Desc, GLenum Target>
void GlBuffer<Base, Desc, Target>::DropGl()
{
    // Needs a non-null device once a name exists. Zeroing the name makes a second call harmless.
    if (m_name) {
        m_device->MakeCurrent();
        g_gl.DeleteBuffers(1, &m_name);
        m_name = 0;
    }
}

template <class Base, class Desc, GLenum Target>
Result GlBuffer<Base, Desc, Target>::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    // Touches only the memory copy; the GL buffer stays as it was until `Unlock`.
    return m_memory.Lock(offset, size, data, flags);
}

template <class Base, class Desc, GLenum Target>
Result GlBuffer<Base, Desc, Target>::Unlock()
{
    LockSpan span;
    if (Result r = m_memory.Unlock(span); Failed(r))
        return r;
    // The upload is left out for buffers without a GL name, for read-only locks and for empty
    // spans. In these cases the unlock still succeeds.
    if (m_name && m_device && !(span.flags & kLockReadOnly) && span.size) {
        m_device->MakeCurrent();
        UploadSpan(Target, m_name, m_memory, span, m_desc.usage);
    }
    return kOk;
}

// The member bodies live in this source file, so each combination in use must be instantiated
// here, or it fails to link.
template class GlBuffer<VertexBuffer, VertexBufferDesc, GL_ARRAY_BUFFER>;
template class GlBuffer<IndexBuffer, IndexBufferDesc, GL_ELEMENT_ARRAY_BUFFER>;

// ---------------------------------------------------------------------------------
GLenum GlTextureCore::FaceTarget(uint32_t face) const
{
    // The six cube face targets are consecutive GL enums in the order +X, -X, +Y, -Y, +Z, -Z, so
    // face 2 gives the +Y target.
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

namespace {

// Call it for compressed formats only: whatever is neither DXT1 nor DXT3 is treated as DXT5.
GLenum CompressedInternal(Format format)
{
    switch (format) {
    case Format::DXT1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case Format::DXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    default: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}

} // namespace

// Settled once in `Create`. `Upload` must follow the same choice, because GL rejects compressed
// updates of a texture that was allocated as RGBA8.
bool GlTextureCore::UploadsCompressed() const { return compressedUploads; }

void GlTextureCore::Create(GlDevice& device)
{
    if (pool == Pool::SystemMem || pool == Pool::Scratch)
        return; // never bound, so never on the GL side
    device.MakeCurrent();
    glGenTextures(1, &name);
    device.BindTextureForUpload(target, name);
    // GL assumes a full mip chain by default and treats a texture with fewer levels as incomplete.
    // With 3 levels the maximum level becomes 2.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(memory.LevelCount()) - 1);
    compressedUploads = IsCompressedFormat(memory.GetFormat()) && g_gl.s3tc;
    bool compressed = compressedUploads;
    // A render target starts black, not with whatever the driver's memory held: a pass
    // may sample one that has not been drawn into yet.
    std::vector<uint8_t> zeros;
    // Storage is defined for each face and level here, since `Upload` only issues sub-image calls,
    // which need an existing level.
    for (uint32_t face = 0; face < memory.FaceCount(); ++face)
        for (uint32_t level = 0; level < memory.LevelCount(); ++level) {
            const LevelImage* image = memory.Level(face, level);
            const void* initial = nullptr;
            if ((usage & kUsageRenderTarget) != 0) {
                // Four bytes per BGRA pixel, so a 256 x 128 level takes 131072 zero bytes. Other
                // uncompressed textures pass null and have undefined content until their first
                // upload.
                zeros.assign(static_cast<std::size_t>(image->width) * image->height * 4, 0);
                initial = zeros.data();
            }
            if (compressed)
                g_gl.CompressedTexImage2D(FaceTarget(face), static_cast<GLint>(level),
                    CompressedInternal(memory.GetFormat()), static_cast<GLsizei>(image->width),
                    static_cast<GLsizei>(image->height), 0, static_cast<GLsizei>(image->bytes.size()),
                    image->bytes.data());
            else
                glTexImage2D(FaceTarget(face), static_cast<GLint>(level), GL_RGBA8, static_cast<GLsizei>(image->width),
                    static_cast<GLsizei>(image->height), 0, GL_BGRA, GL_UNSIGNED_BYTE, initial);
        }
    // A new GL texture has default sampling parameters, so whatever was remembered for an earlier
    // name must not carry over.
    sampler = GlSamplerCache{};
}

// Copies one level, or a rectangle of it, from memory to GL. A null `rect` means the whole level.
// Nothing happens for a texture without a GL name, such as a system-memory one, or for a level
// that does not exist.
void GlTextureCore::Upload(GlDevice& device, uint32_t face, uint32_t level, const Rect* rect)
{
    const LevelImage* image = memory.Level(face, level);
    if (!name || !image)
        return;
    if (UploadsCompressed()) {
        // Blocks go up whole levels at a time.
        device.MakeCurrent();
        device.BindTextureForUpload(target, name);
        g_gl.CompressedTexSubImage2D(FaceTarget(face), static_cast<GLint>(level), 0, 0,
            static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height),
            CompressedInternal(memory.GetFormat()), static_cast<GLsizei>(image->bytes.size()), image->bytes.data());
        return;
    }
    Rect r = rect ? *rect : WholeRect(image->width, image->height);
    // Reached for a compressed format only when the driver lacks S3TC; the texels are then held as
    // RGBA8 on the GL side.
    if (IsCompressedFormat(memory.GetFormat()))
        r = WholeRect(image->width, image->height); // decoded whole
    // Rows are packed tightly, so a rectangle 10 pixels wide has a pitch of 40. This relies on the
    // unpack row length being zero, which `GlColorSurface::WriteBgra` restores after changing it.
    uint32_t pitch = static_cast<uint32_t>(r.Width()) * 4;
    std::vector<uint8_t> bgra(static_cast<size_t>(pitch) * static_cast<uint32_t>(r.Height()));
    if (Failed(memory.ReadBgra(face, level, r, bgra.data(), pitch)))
        return;
    device.MakeCurrent();
    device.BindTextureForUpload(target, name);
    glTexSubImage2D(FaceTarget(face), static_cast<GLint>(level), r.left, r.top, r.Width(), r.Height(), GL_BGRA,
        GL_UNSIGNED_BYTE, bgra.data());
}

void GlTextureCore::Destroy(GlDevice* device)
{
    if (name && device) {
        device->MakeCurrent();
        // Must come before the deletion: GL may give the same name to a new texture, and the
        // device would otherwise mistake it for the one it remembers.
        device->ForgetTexture(name);
        glDeleteTextures(1, &name);
    }
    name = 0;
}

// Brings the memory copy up to date before it is locked or written. The held draw is flushed
// before the flag is looked at, and without newer GL pixels nothing more is done.
void GlTextureCore::SyncFromGpu(GlDevice& device)
{
    // A held draw may sample or draw into this texture.
    device.FlushHeldDraw();
    if (!gpuNewer || !name)
        return;
    gpuNewer = false;
    // The bytes were released by `DropMemoryCopy`. A texture that is needed in memory once is
    // likely to be needed again, so `keepsMemory` stops it from being dropped and read back over
    // and over.
    if (!memory.HoldsBytes()) {
        memory.RestoreBytes();
        keepsMemory = true;
    }
    // The flag covers the whole texture, so all faces and levels are read: a cube with 4 levels
    // takes 24 reads.
    for (uint32_t face = 0; face < memory.FaceCount(); ++face)
        for (uint32_t level = 0; level < memory.LevelCount(); ++level) {
            const LevelImage* image = memory.Level(face, level);
            Rect r = WholeRect(image->width, image->height);
            std::vector<uint8_t> bgra(static_cast<size_t>(image->width) * image->height * 4);
            GlColorAttachment att{name, FaceTarget(face), static_cast<GLint>(level), image->width, image->height};
            if (Succeeded(device.ReadColor(att, r, bgra.data(), image->width * 4)))
                memory.WriteBgra(face, level, r, bgra.data(), image->width * 4);
        }
}

void GlTextureCore::DropMemoryCopy()
{
    // The copy is released only if it could be rebuilt: GL must hold the texture, and the format
    // must convert from BGRA, as the read-back delivers that. Render targets and dynamic textures
    // keep their bytes.
    if (keepsMemory || !name || !memory.HoldsBytes() || (usage & (kUsageRenderTarget | kUsageDynamic)) != 0 ||
        !IsConvertibleColorFormat(memory.GetFormat()))
        return;
    // With the bytes gone, GL has the only pixels. Setting the flag makes the next lock go through
    // the restore and read-back in `SyncFromGpu`.
    if (memory.DropBytes())
        gpuNewer = true;
}

SurfaceDesc GlTextureCore::Desc(uint32_t level) const { return memory.LevelDesc(level, usage, pool); }

template <class Base, GLenum Target>
GlTextureOf<Base, Target>::GlTextureOf(GlDevice* device) : GlObject(device)
{
    m_core.target = Target;
}

template <class Base, GLenum Target>
GlTextureOf<Base, Target>::~GlTextureOf()
{
    // Runs before the `GlObject` destructor. With a null device only the name is cleared and no GL
    // call is made.
    m_core.Destroy(m_device);
}

template <class Base, GLenum Target>
Result GlTextureOf<Base, Target>::GetLevelDesc(uint32_t level, SurfaceDesc& out) const
{
    if (level >= GetLevelCount())
        return kErrInvalidCall;
    out = m_core.Desc(level);
    return kOk;
}

template <class Base, GLenum Target>
Result GlTextureOf<Base, Target>::LevelSurface(uint32_t face, uint32_t level, Ref<Surface>& out)
{
    // The surface stores a plain pointer to `m_core`, so it also takes a reference to this
    // texture, which keeps the core alive as long as the surface. Callers have already checked
    // face and level.
    out = Ref<Surface>::Adopt(
        new GlLevelSurface(m_device, Ref<Resource>(static_cast<Resource*>(this)), &m_core, face, level));
    return kOk;
}

template <class Base, GLenum Target>
Result GlTextureOf<Base, Target>::LockLevel(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect,
    uint32_t flags)
{
    // Without this the caller could see outdated pixels, or find that the bytes had been dropped.
    if (m_device)
        m_core.SyncFromGpu(*m_device);
    return m_core.memory.Lock(face, level, out, rect, flags);
}

template <class Base, GLenum Target>
Result GlTextureOf<Base, Target>::UnlockLevel(uint32_t face, uint32_t level)
{
    Rect r;
    uint32_t flags = 0;
    // The memory copy returns the rectangle and flags of the matching lock. If the unlock fails,
    // nothing is uploaded.
    if (Result res = m_core.memory.Unlock(face, level, r, flags); Failed(res))
        return res;
    if (m_device && !(flags & kLockReadOnly))
        m_core.Upload(*m_device, face, level, &r);
    return kOk;
}

template class GlTextureOf<Texture, GL_TEXTURE_2D>;
template class GlTextureOf<CubeTexture, GL_TEXTURE_CUBE_MAP>;

Result GlTexture::GetSurfaceLevel(uint32_t level, Ref<Surface>& out)
{
    // Cleared first, so the caller never keeps an old surface when the call fails.
    out = nullptr;
    if (level >= GetLevelCount() || !m_device)
        return kErrInvalidCall;
    return LevelSurface(0, level, out);
}

Result GlCubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& out)
{
    out = nullptr;
    // The unsigned conversion turns a negative face into a large number, so the single comparison
    // with 6 rejects both ends.
    uint32_t f = static_cast<uint32_t>(face);
    if (level >= GetLevelCount() || f >= 6 || !m_device)
        return kErrInvalidCall;
    return LevelSurface(f, level, out);
}

// ---------------------------------------------------------------------------------
GlImageSurface::GlImageSurface(GlDevice* device, Format format, uint32_t width, uint32_t height) : GlSurface(device)
{
    // One face and one level, hence the zeros in the calls below. This surface lives in memory
    // alone and has no GL object.
    m_memory.Init(format, width, height, 1, 1);
}

SurfaceDesc GlImageSurface::GetDesc() const
{
    SurfaceDesc d;
    const LevelImage* image = m_memory.Level(0, 0);
    d.format = m_memory.GetFormat();
    d.pool = Pool::SystemMem;
    d.width = image->width;
    d.height = image->height;
    d.size = static_cast<uint32_t>(image->bytes.size());
    return d;
}

Result GlImageSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags)
{
    return m_memory.Lock(0, 0, out, rect, flags);
}

Result GlImageSurface::UnlockRect()
{
    // The rectangle and flags are discarded because there is no GL copy to update.
    Rect r;
    uint32_t flags;
    return m_memory.Unlock(0, 0, r, flags);
}

Result GlImageSurface::ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch)
{
    return m_memory.ReadBgra(0, 0, rect, out, pitch);
}

Result GlImageSurface::WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch)
{
    return m_memory.WriteBgra(0, 0, rect, in, pitch);
}

// ---------------------------------------------------------------------------------
GlColorSurface::GlColorSurface(GlDevice* device, Format format, uint32_t width, uint32_t height, bool lockable)
    : GlSurface(device), m_format(format), m_width(width), m_height(height), m_lockable(lockable)
{
    m_device->MakeCurrent();
    glGenTextures(1, &m_name);
    m_device->BindTextureForUpload(GL_TEXTURE_2D, m_name);
    // The default minifying filter wants mipmaps. Limiting the texture to level 0 and using
    // nearest filters makes it complete with its single level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Empties errors left by earlier calls, so that the check after the allocation reports on this
    // texture only.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
        GL_UNSIGNED_BYTE, nullptr);
    // A failed allocation shows as a zero name: `ColorAttachment` then returns false, and reads
    // and writes return `kErrInvalidCall`.
    if (glGetError() != GL_NO_ERROR)
        DropGl();
}

GlColorSurface::~GlColorSurface()
{
    if (m_device)
        DropGl();
}

void GlColorSurface::DropGl()
{
    if (m_name) {
        m_device->MakeCurrent();
        m_device->ForgetTexture(m_name);
        glDeleteTextures(1, &m_name);
        m_name = 0;
    }
}

SurfaceDesc GlColorSurface::GetDesc() const
{
    SurfaceDesc d;
    d.format = m_format;
    d.usage = kUsageRenderTarget;
    d.pool = Pool::Default;
    d.width = m_width;
    d.height = m_height;
    d.size = FormatRowBytes(m_format, m_width) * m_height;
    return d;
}

bool GlColorSurface::ColorAttachment(GlColorAttachment& out) const
{
    if (!m_name)
        return false;
    out = {m_name, GL_TEXTURE_2D, 0, m_width, m_height};
    return true;
}

Result GlColorSurface::ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch)
{
    GlColorAttachment att;
    if (!m_device || !ColorAttachment(att) || !RectInside(rect, m_width, m_height))
        return kErrInvalidCall;
    return m_device->ReadColor(att, rect, out, pitch);
}

Result GlColorSurface::WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch)
{
    // The pitch must be a multiple of 4 because GL counts the row length in pixels: a pitch of
    // 1024 becomes 256.
    if (!m_device || !m_name || !RectInside(rect, m_width, m_height) || pitch % 4)
        return kErrInvalidCall;
    m_device->MakeCurrent();
    m_device->BeforeColorWrite(this);
    m_device->BindTextureForUpload(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, rect.Width(), rect.Height(), GL_BGRA, GL_UNSIGNED_BYTE, in);
    // The row length is context state. Left set, it would skew the texture uploads that expect
    // tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return kOk;
}

// GL textures cannot be mapped, so a lock reads the rectangle into `m_lockCopy` and hands out a
// pointer into that. `UnlockRect` carries the result back. Only one lock at a time is accepted.
Result GlColorSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags)
{
    out = {};
    if (!m_lockable || m_locked || !IsConvertibleColorFormat(m_format))
        return kErrInvalidCall;
    Rect r = rect ? *rect : WholeRect(m_width, m_height);
    if (!RectInside(r, m_width, m_height))
        return kErrInvalidCall;
    // The copy has the size of the whole surface, so that the rectangle keeps its coordinates, but
    // only the locked part is filled.
    m_lockCopy.Init(m_format, m_width, m_height, 1, 1);
    uint32_t pitch = static_cast<uint32_t>(r.Width()) * 4;
    std::vector<uint8_t> bgra(static_cast<size_t>(pitch) * static_cast<uint32_t>(r.Height()));
    if (Result res = ReadBgra(r, bgra.data(), pitch); Failed(res))
        return res;
    m_lockCopy.WriteBgra(0, 0, r, bgra.data(), pitch);
    if (Result res = m_lockCopy.Lock(0, 0, out, &r, flags); Failed(res))
        return res;
    // Set only after every step has succeeded, so a failed lock leaves the surface unlocked and
    // can be retried.
    m_locked = true;
    m_lockRect = r;
    m_lockFlags = flags;
    return kOk;
}

Result GlColorSurface::UnlockRect()
{
    if (!m_locked)
        return kErrInvalidCall;
    Rect r;
    uint32_t flags;
    m_lockCopy.Unlock(0, 0, r, flags);
    m_locked = false;
    if (!(m_lockFlags & kLockReadOnly)) {
        // For a 64 x 32 rectangle the pitch is 256 and the buffer 8192 bytes. The pitch is a
        // multiple of 4 by construction, as `WriteBgra` demands.
        uint32_t pitch = static_cast<uint32_t>(r.Width()) * 4;
        std::vector<uint8_t> bgra(static_cast<size_t>(pitch) * static_cast<uint32_t>(r.Height()));
        m_lockCopy.ReadBgra(0, 0, r, bgra.data(), pitch);
        WriteBgra(r, bgra.data(), pitch);
    }
    return kOk;
}

// ---------------------------------------------------------------------------------
GlDepthSurface::GlDepthSurface(GlDevice* device, Format format, uint32_t width, uint32_t height)
    : GlSurface(device), m_format(format), m_width(width), m_height(height)
{
    GLenum internal;
    // The three listed formats get depth without stencil; everything else falls back to 24 bits of
    // depth with 8 of stencil.
    switch (format) {
    case Format::D16: internal = GL_DEPTH_COMPONENT16; break;
    case Format::D24X8: internal = GL_DEPTH_COMPONENT24; break;
    case Format::D32: internal = GL_DEPTH_COMPONENT32; break;
    default: internal = GL_DEPTH24_STENCIL8; break;
    }
    m_device->MakeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    g_gl.GenRenderbuffers(1, &m_name);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, m_name);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // As with colour surfaces, failure leaves the name at zero, and `DepthRenderbuffer` then
    // returns 0, which is no renderbuffer in GL.
    if (glGetError() != GL_NO_ERROR)
        DropGl();
}

GlDepthSurface::~GlDepthSurface()
{
    if (m_device)
        DropGl();
}

void GlDepthSurface::DropGl()
{
    if (m_name) {
        m_device->MakeCurrent();
        g_gl.DeleteRenderbuffers(1, &m_name);
        m_name = 0;
    }
}

SurfaceDesc GlDepthSurface::GetDesc() const
{
    SurfaceDesc d;
    d.format = m_format;
    d.usage = kUsageDepthStencil;
    d.pool = Pool::Default;
    d.width = m_width;
    d.height = m_height;
    d.size = FormatBytesPerPixel(m_format) * m_width * m_height;
    return d;
}

GLuint GlDepthSurface::DepthRenderbuffer(bool& hasStencil) const
{
    // Derived from the requested format, not asked of GL, so it must agree with the internal
    // format chosen in the constructor.
    hasStencil = FormatHasStencil(m_format);
    return m_name;
}

// ---------------------------------------------------------------------------------
GlLevelSurface::GlLevelSurface(GlDevice* device, Ref<Resource> owner, GlTextureCore* core, uint32_t face,
    uint32_t level)
    : GlSurface(device), m_owner(std::move(owner)), m_core(core), m_face(face), m_level(level)
{
}

// Locks the texture's own memory, so this lock and one made through `LockLevel` for the same face
// and level share the same lock state.
Result GlLevelSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags)
{
    if (m_device)
        m_core->SyncFromGpu(*m_device);
    return m_core->memory.Lock(m_face, m_level, out, rect, flags);
}

Result GlLevelSurface::UnlockRect()
{
    Rect r;
    uint32_t flags = 0;
    if (Result res = m_core->memory.Unlock(m_face, m_level, r, flags); Failed(res))
        return res;
    if (m_device && !(flags & kLockReadOnly))
        m_core->Upload(*m_device, m_face, m_level, &r);
    return kOk;
}

Result GlLevelSurface::ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch)
{
    // A draw still held back could change these pixels, so it has to reach GL before deciding
    // where to read from.
    if (m_device)
        m_device->FlushHeldDraw();
    GlColorAttachment att;
    // Reads just the rectangle straight from GL. The memory copy is not refreshed and `gpuNewer`
    // stays set, which spares a read-back of the whole texture.
    if (m_core->gpuNewer && m_device && ColorAttachment(att))
        return m_device->ReadColor(att, rect, out, pitch);
    return m_core->memory.ReadBgra(m_face, m_level, rect, out, pitch);
}

Result GlLevelSurface::WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch)
{
    // The rest of the level must be current too, since `Upload` may send the whole level for
    // compressed formats, not just the rectangle.
    if (m_device)
        m_core->SyncFromGpu(*m_device);
    if (Result r = m_core->memory.WriteBgra(m_face, m_level, rect, in, pitch); Failed(r))
        return r;
    if (m_device)
        m_core->Upload(*m_device, m_face, m_level, &rect);
    return kOk;
}

bool GlLevelSurface::ColorAttachment(GlColorAttachment& out) const
{
    // Fails for a level that does not exist or a texture without a GL name, so callers must check
    // the result before using `out`.
    const LevelImage* image = m_core->memory.Level(m_face, m_level);
    if (!m_core->name || !image)
        return false;
    out = {m_core->name, m_core->FaceTarget(m_face), static_cast<GLint>(m_level), image->width, image->height};
    return true;
}

} // namespace platform::gfx
