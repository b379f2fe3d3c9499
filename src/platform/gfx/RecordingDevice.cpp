/*
 * Plays a graphics system in memory: it keeps real bytes for buffers and pixels, checks calls
 * against a profile and writes them down as text with their results, but rasterises nothing. A
 * RecordingSystem creates RecordingDevices; they and their resources share one RecordingLog, which
 * also holds planned failures and the loss state. A typical call builds its argument text, asks
 * the log for a planned failure, validates, acts through DeviceBase or the memory classes and ends
 * in Record. Successful draws also leave a DrawRecord. Resources register with their device and
 * detach when destroyed.
 */
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/MemoryResources.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/ShaderTokens.h"
#include "platform/gfx/VertexFormat.h"

namespace platform::gfx {
namespace {

// ---------------------------------------------------------------------------------
// Argument text.
std::string Str(uint32_t v) { return std::to_string(v); }
// Integers are covered at 32 bits only. A 64-bit size_t would be ambiguous between the overloads,
// so callers cast such counts to uint32_t first.
std::string Str(int32_t v) { return std::to_string(v); }
std::string Str(bool v) { return v ? "true" : "false"; }
std::string Str(const std::string& s) { return s; }
// Needed for string literals: without it a const char* would convert to bool rather than to
// std::string, and "null" would be logged as "true".
std::string Str(const char* s) { return s; }
// %g keeps six significant digits and drops trailing zeros: 1.0f reads "1", 0.25f reads "0.25" and
// 1000000.0f reads "1e+06". Texts compared with the log have to use this form.
std::string Str(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}
std::string Str(Format f) { return FormatName(f); }
std::string Hex(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

// Joins the parts through the Str overloads, so Args(3u, true, 0.5f) gives "3, true, 0.5". The
// comma depends on the text so far being non-empty, so a leading empty part adds none. An overload
// for a built-in type must be declared above this template to be found.
template <class... T>
std::string Args(const T&... parts)
{
    std::string out;
    ((out += (out.empty() ? "" : ", ") + Str(parts)), ...);
    return out;
}

std::string PoolText(Pool p)
{
    switch (p) {
    case Pool::Default: return "Default";
    case Pool::Managed: return "Managed";
    case Pool::SystemMem: return "SystemMem";
    case Pool::Scratch: return "Scratch";
    }
    // Reached only by a value outside the enum, since the four cases return.
    return "Pool?";
}

// Names the known bits in table order, whatever order the caller combined them in: Dynamic with
// WriteOnly gives "WriteOnly|Dynamic". Bits the table does not know are added at the end as one
// hex number, so no part of the argument is lost from the log.
std::string UsageText(uint32_t usage)
{
    static const std::pair<uint32_t, const char*> kBits[] = {{kUsageRenderTarget, "RenderTarget"},
        {kUsageDepthStencil, "DepthStencil"}, {kUsageWriteOnly, "WriteOnly"},
        {kUsageSoftwareProcessing, "SoftwareProcessing"}, {kUsageDoNotClip, "DoNotClip"}, {kUsagePoints, "Points"},
        {kUsageDynamic, "Dynamic"}};
    std::string text;
    for (auto [bit, name] : kBits)
        if (usage & bit)
            text += (text.empty() ? "" : "|") + std::string(name);
    uint32_t known = 0;
    for (auto [bit, name] : kBits)
        known |= bit;
    if (usage & ~known)
        text += (text.empty() ? "" : "|") + Hex(usage & ~known);
    return text.empty() ? "0" : text;
}

// Joins names as UsageText does, but bits outside the table leave no trace in the text. With none
// of the four set the result is "0".
std::string LockText(uint32_t flags)
{
    static const std::pair<uint32_t, const char*> kBits[] = {{kLockReadOnly, "ReadOnly"},
        {kLockNoSysLock, "NoSysLock"}, {kLockNoOverwrite, "NoOverwrite"}, {kLockDiscard, "Discard"}};
    std::string text;
    for (auto [bit, name] : kBits)
        if (flags & bit)
            text += (text.empty() ? "" : "|") + std::string(name);
    return text.empty() ? "0" : text;
}

std::string ClearText(uint32_t flags)
{
    std::string text;
    if (flags & kClearTarget)
        text += "Target";
    if (flags & kClearDepth)
        text += (text.empty() ? "" : "|") + std::string("Depth");
    if (flags & kClearStencil)
        text += (text.empty() ? "" : "|") + std::string("Stencil");
    return text.empty() ? "0" : text;
}

std::string PrimitiveText(PrimitiveType t)
{
    switch (t) {
    case PrimitiveType::PointList: return "PointList";
    case PrimitiveType::LineList: return "LineList";
    case PrimitiveType::LineStrip: return "LineStrip";
    case PrimitiveType::TriangleList: return "TriangleList";
    case PrimitiveType::TriangleStrip: return "TriangleStrip";
    case PrimitiveType::TriangleFan: return "TriangleFan";
    }
    return "Primitive?";
}

std::string RectText(const Rect* r)
{
    if (!r)
        return "null";
    return "[" + Args(r->left, r->top, r->right, r->bottom) + "]";
}

// Shortens the identity to one word to keep common transform entries readable. Other matrices
// print their 16 values in storage order, separated by spaces rather than commas, so they stay one
// argument in the list.
std::string MatrixText(const Matrix& m)
{
    if (MatrixIsIdentity(m))
        return "identity";
    std::string text = "[";
    for (int i = 0; i < 16; ++i)
        text += (i ? " " : "") + Str(m.Data()[i]);
    return text + "]";
}

std::string ColorText(const ColorValue& c) { return "(" + Args(c.r, c.g, c.b, c.a) + ")"; }

// A vertex shader handle and a vertex format code share one number, and kFvfReserved0 tells them
// apart. The shift undoes the encoding of CreateVertexShader: with the flag in bit 0, shader
// number 5 has handle 11 and reads "shader5".
std::string ShaderText(uint32_t handle)
{
    return (handle & kFvfReserved0) ? "shader" + Str(handle >> 1) : "fvf " + Hex(handle);
}

// ---------------------------------------------------------------------------------
// Recording resources.
class RecNamed {
public:
    virtual ~RecNamed() = default;
    // The device finds this interface by dynamic_cast from a Resource pointer, so a recording
    // class has to derive from both.
    virtual const std::string& RecName() const = 0;
    // Compared with this device in OwnsResource; null once the device has been destroyed.
    virtual const RecordingDevice* RecDevice() const = 0;
};

// Life-cycle part every recording resource shares.
class RecLife : public RecNamed {
public:
    // self must be the address of the object's Resource part: Detach and the log compare
    // addresses, and the RecLife part of the same object may lie elsewhere. Untracked objects use
    // kind as their full name and stay out of the log's live list.
    RecLife(RecordingDevice* device, std::shared_ptr<RecordingLog> log, const void* self, const char* kind,
        bool tracked)
        : m_device(device), m_log(std::move(log)), m_self(self)
    {
        // Has to go through m_log, because the parameter log was already moved from in the
        // initialiser list.
        m_name = tracked ? m_log->NameResource(self, kind) : std::string(kind);
        m_tracked = tracked;
    }
    // The derived class is already destroyed at this point, so m_self serves as an address only
    // and nothing may be called through it.
    ~RecLife() override
    {
        if (m_tracked)
            m_log->ForgetResource(m_self);
        if (m_device)
            m_device->Detach(static_cast<const Resource*>(m_self));
    }
    const std::string& RecName() const override { return m_name; }
    const RecordingDevice* RecDevice() const override { return m_device; }
    // Called from the device's destructor, so that a resource living longer does not call Detach
    // on a device that no longer exists.
    void Orphan() { m_device = nullptr; }

protected:
    RecordingDevice* m_device;
    // Shared, so a resource that outlives both device and system can still record its calls and
    // give up its name.
    std::shared_ptr<RecordingLog> m_log;
    const void* m_self;
    std::string m_name;
    bool m_tracked = true;
};

// A vertex or index buffer: bytes in memory behind the interface `Base`.
template <class Base, class Desc>
class RecBuffer final : public Base, public RecLife {
public:
    // The memory takes its size from desc once and keeps it, so desc has to be filled by
    // VertexBufferArgs or IndexBufferArgs first. Casting this to Resource is allowed here because
    // Base is constructed before RecLife.
    RecBuffer(RecordingDevice* device, std::shared_ptr<RecordingLog> log, const Desc& desc, const char* kind)
        : RecLife(device, std::move(log), static_cast<const Resource*>(this), kind, true), m_memory(desc.size),
          m_desc(desc)
    {
    }
    Pool GetPool() const override { return m_desc.pool; }
    Desc GetDesc() const override { return m_desc; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        std::string args = Args(m_name, offset, size, LockText(flags));
        // A planned failure returns before the memory is touched, so the buffer does not count as
        // locked. The caller gets a null pointer, and the entry has the same arguments as a real
        // lock.
        if (Result r = m_log->Planned("Lock"); Failed(r)) {
            if (data)
                *data = nullptr;
            return m_log->Record("Lock", args, r);
        }
        return m_log->Record("Lock", args, m_memory.Lock(offset, size, data, flags));
    }
    // Does not ask Planned, so a failure planned for "Unlock" never comes due here. The span that
    // the memory reports is dropped, because the locked bytes are the final storage and need no
    // copying.
    Result Unlock() override
    {
        LockSpan span;
        return m_log->Record("Unlock", m_name, m_memory.Unlock(span));
    }
    // Lets the draw calls read the bytes without a lock and therefore without an entry in the log.
    BufferMemory& Memory() { return m_memory; }

private:
    BufferMemory m_memory;
    Desc m_desc;
};

using RecVertexBuffer = RecBuffer<VertexBuffer, VertexBufferDesc>;
using RecIndexBuffer = RecBuffer<IndexBuffer, IndexBufferDesc>;

// Pixels of a texture (all faces and levels) or of a lone surface.
struct RecPixels {
    TextureMemory memory;
    uint32_t usage = 0;
    // The surfaces made in MakeImplicitSurfaces rely on this default, since they set up memory and
    // usage by hand instead of calling Init.
    Pool pool = Pool::Default;

    SurfaceDesc Desc(uint32_t level) const { return memory.LevelDesc(level, usage, pool); }
    void Init(Format format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces, uint32_t use, Pool where)
    {
        memory.Init(format, width, height, levels, faces);
        usage = use;
        pool = where;
    }
};

// A surface that views one level of one face of a texture's pixels.
class RecLevelSurface final : public PixelSurface, public RecNamed {
public:
    // The owner reference keeps the texture alive as long as the surface exists, which is required
    // because pixels points into the texture object. The surface is not registered with the
    // device, so it never shows up by itself in the strict check of Reset; its texture does.
    RecLevelSurface(Ref<Resource> owner, RecPixels* pixels, std::shared_ptr<RecordingLog> log,
        const RecordingDevice* device, std::string name, uint32_t face, uint32_t level)
        : m_owner(std::move(owner)), m_pixels(pixels), m_log(std::move(log)), m_device(device),
          m_name(std::move(name)), m_face(face), m_level(level)
    {
    }
    Pool GetPool() const override { return m_pixels->pool; }
    SurfaceDesc GetDesc() const override
    {
        SurfaceDesc d = m_pixels->Desc(m_level);
        return d;
    }
    // Locks the same level of the same TextureMemory as the texture's own LockRect. Only the text
    // differs: level 0 of tex3 begins with "tex3[0]" here and with "tex3, 0" when locked through
    // the texture.
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        std::string args = Args(m_name, RectText(rect), LockText(flags));
        if (Result r = m_log->Planned("LockRect"); Failed(r)) {
            out = {};
            return m_log->Record("LockRect", args, r);
        }
        return m_log->Record("LockRect", args, m_pixels->memory.Lock(m_face, m_level, out, rect, flags));
    }
    Result UnlockRect() override
    {
        Rect r;
        uint32_t flags;
        return m_log->Record("UnlockRect", m_name, m_pixels->memory.Unlock(m_face, m_level, r, flags));
    }
    // Pixel access through ReadBgra and WriteBgra makes no log entry and asks for no planned
    // failure, so copying done with them does not mix with the recorded calls.
    Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) override
    {
        return m_pixels->memory.ReadBgra(m_face, m_level, rect, out, pitch);
    }
    Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) override
    {
        return m_pixels->memory.WriteBgra(m_face, m_level, rect, in, pitch);
    }
    const std::string& RecName() const override { return m_name; }
    // Asks the owner first, because the texture is told when its device goes away, while the
    // pointer stored here would keep the old address.
    const RecordingDevice* RecDevice() const override
    {
        auto* named = dynamic_cast<const RecNamed*>(m_owner.Get());
        return named ? named->RecDevice() : m_device;
    }

private:
    Ref<Resource> m_owner;
    RecPixels* m_pixels;
    std::shared_ptr<RecordingLog> m_log;
    const RecordingDevice* m_device;
    std::string m_name;
    uint32_t m_face, m_level;
};

class RecSurface final : public PixelSurface, public RecLife {
public:
    // tracked is false for the surfaces the device makes by itself. They are called plain
    // "backbuffer" or "autodepth", without a number, and do not count as live resources in the
    // log.
    RecSurface(RecordingDevice* device, std::shared_ptr<RecordingLog> log, const char* kind, bool tracked)
        : RecLife(device, std::move(log), static_cast<const Resource*>(this), kind, tracked)
    {
    }
    Pool GetPool() const override { return m_pixels.pool; }
    SurfaceDesc GetDesc() const override { return m_pixels.Desc(0); }
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        std::string args = Args(m_name, RectText(rect), LockText(flags));
        // Planned is asked even for a surface that cannot be locked, so the attempt still counts
        // towards a planned failure. If both apply, the planned result wins over kErrInvalidCall.
        if (Result r = m_log->Planned("LockRect"); Failed(r) || !m_lockable) {
            out = {};
            return m_log->Record("LockRect", args, Failed(r) ? r : kErrInvalidCall);
        }
        return m_log->Record("LockRect", args, m_pixels.memory.Lock(0, 0, out, rect, flags));
    }
    Result UnlockRect() override
    {
        Rect r;
        uint32_t flags;
        return m_log->Record("UnlockRect", m_name, m_pixels.memory.Unlock(0, 0, r, flags));
    }
    Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) override
    {
        return m_pixels.memory.ReadBgra(0, 0, rect, out, pitch);
    }
    Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) override
    {
        return m_pixels.memory.WriteBgra(0, 0, rect, in, pitch);
    }
    RecPixels& Pixels() { return m_pixels; }
    // Surfaces start out lockable. The creating code turns this off for depth surfaces, for render
    // targets not asked to be lockable, and for a back buffer without the present flag.
    void SetLockable(bool on) { m_lockable = on; }

private:
    RecPixels m_pixels;
    bool m_lockable = true;
};

// What 2D and cube textures share: their pixels, levels and the recorded level locks.
template <class Base>
class RecTextureOf : public Base, public RecLife {
public:
    RecTextureOf(RecordingDevice* device, std::shared_ptr<RecordingLog> log, const char* kind)
        : RecLife(device, std::move(log), static_cast<const Resource*>(this), kind, true)
    {
    }
    Pool GetPool() const override { return m_pixels.pool; }
    uint32_t GetLevelCount() const override { return m_pixels.memory.LevelCount(); }
    // Makes no log entry, and leaves out untouched when the level does not exist.
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const override
    {
        if (level >= GetLevelCount())
            return kErrInvalidCall;
        out = m_pixels.Desc(level);
        return kOk;
    }
    RecPixels& Pixels() { return m_pixels; }

protected:
    // Makes a new surface object on each call, so two requests for one level give different
    // pointers to the same pixels. The caller must have checked face and level. Nothing is
    // recorded and no number is used up; the name comes from the texture, as in "cube4[2,1]" for
    // face 2, level 1.
    Result LevelSurface(uint32_t face, uint32_t level, const std::string& suffix, Ref<Surface>& out)
    {
        out = Ref<Surface>::Adopt(new RecLevelSurface(Ref<Resource>(static_cast<Resource*>(this)), &m_pixels, m_log,
            m_device, m_name + "[" + suffix + "]", face, level));
        return kOk;
    }
    // The argument text comes ready-made from the subclass, because a cube lock names a face and a
    // 2D lock does not. A planned failure clears out, so no pointer from an earlier lock remains
    // in it.
    Result LockLevel(const std::string& args, uint32_t face, uint32_t level, LockedRect& out, const Rect* rect,
        uint32_t flags)
    {
        if (Result r = m_log->Planned("LockRect"); Failed(r)) {
            out = {};
            return m_log->Record("LockRect", args, r);
        }
        return m_log->Record("LockRect", args, m_pixels.memory.Lock(face, level, out, rect, flags));
    }
    Result UnlockLevel(const std::string& args, uint32_t face, uint32_t level)
    {
        // Filled by the memory and then dropped: writes went straight to the stored pixels, so no
        // changed area has to be carried anywhere.
        Rect r;
        uint32_t flags;
        return m_log->Record("UnlockRect", args, m_pixels.memory.Unlock(face, level, r, flags));
    }

    RecPixels m_pixels;
};

class RecTexture final : public RecTextureOf<Texture> {
public:
    RecTexture(RecordingDevice* device, std::shared_ptr<RecordingLog> log) : RecTextureOf(device, std::move(log), "tex")
    {
    }
    Result GetSurfaceLevel(uint32_t level, Ref<Surface>& out) override
    {
        // Checked here because LevelSurface does no checking. A refused request is not recorded,
        // and out keeps its old value.
        if (level >= GetLevelCount())
            return kErrInvalidCall;
        return LevelSurface(0, level, Str(level), out);
    }
    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        // A 2D texture is stored as a single face, hence the fixed 0.
        return LockLevel(Args(m_name, level, RectText(rect), LockText(flags)), 0, level, out, rect, flags);
    }
    Result UnlockRect(uint32_t level) override { return UnlockLevel(Args(m_name, level), 0, level); }
};

class RecCubeTexture final : public RecTextureOf<CubeTexture> {
public:
    RecCubeTexture(RecordingDevice* device, std::shared_ptr<RecordingLog> log)
        : RecTextureOf(device, std::move(log), "cube")
    {
    }
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& out) override
    {
        uint32_t f = static_cast<uint32_t>(face);
        // The face is tested as a number, because a cast can give the enum a value beyond its six
        // faces.
        if (level >= GetLevelCount() || f >= 6)
            return kErrInvalidCall;
        return LevelSurface(f, level, Str(f) + "," + Str(level), out);
    }
    Result LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override
    {
        uint32_t f = static_cast<uint32_t>(face);
        return LockLevel(Args(m_name, f, level, RectText(rect), LockText(flags)), f, level, out, rect, flags);
    }
    Result UnlockRect(CubeFace face, uint32_t level) override
    {
        uint32_t f = static_cast<uint32_t>(face);
        return UnlockLevel(Args(m_name, f, level), f, level);
    }
};

bool Contains(const std::vector<Format>& list, Format f)
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

// v & (v - 1) clears the lowest set bit, so only a power of two gives 0: 64 & 63 is 0, while 96 &
// 95 is 64. The first test keeps 0 itself out.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Gives 0 for block-compressed formats, which CheckDepthStencilMatch then treats as not being 16
// bits wide.
uint32_t ColorBits(Format f) { return FormatBytesPerPixel(f) * 8; }
// Anything but the two 16-bit formats counts as 32, so the argument must already be known to be a
// depth format.
uint32_t DepthBits(Format f) { return (f == Format::D16 || f == Format::D15S1) ? 16 : 32; }

} // namespace

// ---------------------------------------------------------------------------------
// DrawRecord
float DrawRecord::VertexFloat(uint32_t vertex, uint32_t byteOffset) const
{
    float v = 0.0f;
    // vertex counts from the first copied vertex, not from the start of the source buffer. With
    // stride 20, vertex 2 and byteOffset 12 the value starts at byte 52, so 56 bytes must be
    // present. Past the end the result is 0, which looks the same as a stored 0.
    size_t at = static_cast<size_t>(vertex) * stride + byteOffset;
    if (at + 4 <= vertices.size())
        std::memcpy(&v, vertices.data() + at, 4);
    return v;
}

// Same addressing and limits as VertexFloat, for members that hold whole numbers, such as packed
// colours. Reading those as float would give meaningless values.
uint32_t DrawRecord::VertexUint(uint32_t vertex, uint32_t byteOffset) const
{
    uint32_t v = 0;
    size_t at = static_cast<size_t>(vertex) * stride + byteOffset;
    // The copy goes through memcpy because a member may lie at an address that is not aligned for
    // its type.
    if (at + 4 <= vertices.size())
        std::memcpy(&v, vertices.data() + at, 4);
    return v;
}

// ---------------------------------------------------------------------------------
// RecordingLog
void RecordingLog::Clear()
{
    // Only recorded calls and draws go. Planned failures, live names and the number counter stay,
    // so resources created after a Clear continue the old numbering.
    m_calls.clear();
    m_draws.clear();
}

std::vector<std::string> RecordingLog::CallTexts(std::string_view name) const
{
    std::vector<std::string> texts;
    // An empty name selects all calls. The texts come out in the order the calls were recorded.
    for (const RecordedCall& c : m_calls)
        if (name.empty() || c.name == name)
            texts.push_back(c.Text());
    return texts;
}

size_t RecordingLog::CountCalls(std::string_view name) const
{
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const RecordedCall& c) { return c.name == name; }));
}

bool RecordingLog::HasCall(std::string_view text) const
{
    // Compares the whole text, arguments included, so one differing number or a missing argument
    // means no match. CountCalls is the looser test, by name alone.
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const RecordedCall& c) { return c.Text() == text; });
}

// Counting starts now, not at the beginning of the log: with nth 2 the next matching call passes
// and the one after it fails. A name ending in * matches by prefix, so "Create*" covers
// CreateTexture and CreateDevice alike. Plans reach only the calls that ask Planned, among them
// Lock, LockRect, Present, Reset and the Create functions.
void RecordingLog::FailCall(std::string name, uint32_t nth, Result result)
{
    // A count of 0 would wrap to the largest value at its first decrement, and the plan would not
    // fire.
    if (nth == 0)
        nth = 1;
    m_failures.push_back({std::move(name), nth, result});
}

// Counts one call against the matching plans and returns the result of the first that comes due,
// or kOk. Asking is what counts, so a call must ask exactly once. Matching plans step down
// together: with plans for "Lock" at 1 and 2, the first Lock fires one and lowers the other to 1,
// and the second Lock fires that. Works while recording is off too.
Result RecordingLog::Planned(std::string_view name)
{
    Result result = kOk;
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        const std::string& pattern = it->name;
        // The star itself is left out of the comparison, so a lone "*" compares two empty texts
        // and matches any name.
        bool match = !pattern.empty() && pattern.back() == '*'
                         ? name.substr(0, pattern.size() - 1) == std::string_view(pattern).substr(0, pattern.size() - 1)
                         : name == pattern;
        if (match && --it->remaining == 0) {
            if (result == kOk)
                result = it->result;
            // erase returns the element after the removed one, so the loop must go round without
            // stepping again or it would skip a plan.
            it = m_failures.erase(it);
            continue;
        }
        ++it;
    }
    return result;
}

// Hands back the result it was given, so a caller can record and return in one statement. With
// recording off the entry is dropped, but the result still passes through.
Result RecordingLog::Record(std::string name, std::string args, Result result)
{
    if (m_recording)
        m_calls.push_back({std::move(name), std::move(args), result});
    return result;
}

void RecordingLog::AddDraw(DrawRecord record)
{
    // Follows the same switch as Record, so the list of draws and the list of calls pause
    // together.
    if (m_recording)
        m_draws.push_back(std::move(record));
}

// One counter serves all kinds, so tex7 may be followed by vb8, and a number stands for one
// resource in the whole log. The new name goes to the end of the live list, which therefore stays
// in creation order.
std::string RecordingLog::NameResource(const void* resource, const char* kind)
{
    std::string name = std::string(kind) + std::to_string(m_nextId++);
    m_live.emplace_back(resource, name);
    return name;
}

// Knows only tracked resources that are still alive. The implicit surfaces, level surfaces and
// destroyed resources give "?".
std::string RecordingLog::ResourceName(const void* resource) const
{
    if (!resource)
        return "null";
    for (const auto& [p, name] : m_live)
        if (p == resource)
            return name;
    return "?";
}

// Has to run when a resource dies. The allocator may reuse its address, and ResourceName stops at
// the first match, which would then be the old name. An unknown address is ignored.
void RecordingLog::ForgetResource(const void* resource)
{
    auto it = std::find_if(m_live.begin(), m_live.end(), [&](const auto& e) { return e.first == resource; });
    if (it != m_live.end())
        m_live.erase(it);
}

// Lists tracked resources in creation order. Once those have been released the list is empty, even
// while a device still holds its implicit surfaces.
std::vector<std::string> RecordingLog::LiveResourceNames() const
{
    std::vector<std::string> names;
    for (const auto& e : m_live)
        names.push_back(e.second);
    return names;
}

// ---------------------------------------------------------------------------------
// Profiles
RecordingProfile RecordingProfile::Full()
{
    // Starts from the member defaults and sets only what follows, so the display mode and texture
    // memory keep their default values. No power-of-two or square-only bit is set among the
    // texture caps, so CreateTexture accepts a size such as 100x60.
    RecordingProfile p;
    Caps& c = p.caps;
    c.devCaps = kDevCapsHwTransformAndLight | kDevCapsDrawPrimTlVertex;
    c.caps2 = kCaps2FullScreenGamma;
    c.primitiveMiscCaps =
        kMiscCapsMaskZ | kMiscCapsCullNone | kMiscCapsCullCW | kMiscCapsCullCCW | kMiscCapsColorWriteEnable | kMiscCapsBlendOp;
    c.rasterCaps = kRasterDither | kRasterZTest | kRasterFogVertex | kRasterFogTable | kRasterMipMapLodBias |
                   kRasterZBias | kRasterZFog | kRasterWFog | kRasterFogRange;
    c.textureCaps = kTexCapsPerspective | kTexCapsAlpha | kTexCapsProjected | kTexCapsCubeMap | kTexCapsMipMap |
                    kTexCapsMipCubeMap;
    c.textureAddressCaps = kAddressCapsWrap | kAddressCapsMirror | kAddressCapsClamp | kAddressCapsBorder;
    // Walks the numeric values from Disable to Lerp, which relies on the operations between them
    // being numbered without gaps.
    for (uint32_t op = static_cast<uint32_t>(TextureOp::Disable); op <= static_cast<uint32_t>(TextureOp::Lerp); ++op)
        c.textureOpCaps |= TextureOpCapBit(static_cast<TextureOp>(op));
    c.vertexProcessingCaps = kVertexCapsTexGen | kVertexCapsMaterialSource | kVertexCapsDirectionalLights |
                             kVertexCapsPositionalLights | kVertexCapsLocalViewer;
    c.maxTextureWidth = c.maxTextureHeight = 2048;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 8;
    c.maxActiveLights = 8;
    c.maxUserClipPlanes = 6;
    c.maxStreams = 16;
    c.maxPrimitiveCount = 0xFFFFF;
    // Has to stay above 0xFFFF for CreateIndexBuffer to accept 32-bit indices.
    c.maxVertexIndex = 0xFFFFFF;
    c.maxPointSize = 64.0f;
    c.vertexShaderVersion = VertexShaderVersion(1, 1);
    c.maxVertexShaderConst = 96;
    c.pixelShaderVersion = PixelShaderVersion(1, 1);
    p.textureFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R8G8B8, Format::R5G6B5, Format::X1R5G5B5,
        Format::A1R5G5B5, Format::A4R4G4B4, Format::X4R4G4B4, Format::A8, Format::L8, Format::A8L8, Format::V8U8,
        Format::DXT1, Format::DXT3, Format::DXT5};
    // Kept apart from the texture formats because the checks are separate: a texture with render
    // target usage needs its format in both lists, a plain render target only in this one.
    p.renderTargetFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5};
    p.depthFormats = {Format::D16, Format::D24S8, Format::D24X8, Format::D32};
    p.backBufferFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5};
    return p;
}

RecordingProfile RecordingProfile::Minimal()
{
    // The limits are low enough to lead callers into their fallbacks. Without
    // kDevCapsHwTransformAndLight, CreateDevice refuses hardware vertex processing, and without
    // kTexCapsCubeMap no cube texture can be created. Fields not set here keep the defaults of the
    // profile.
    RecordingProfile p;
    Caps& c = p.caps;
    c.devCaps = kDevCapsDrawPrimTlVertex;
    c.primitiveMiscCaps = kMiscCapsMaskZ | kMiscCapsCullNone | kMiscCapsCullCW | kMiscCapsCullCCW;
    c.rasterCaps = kRasterZTest | kRasterFogVertex;
    // The power-of-two bit comes without the conditional one, so 100x64 is refused even with a
    // single level, while 128x64 is accepted.
    c.textureCaps = kTexCapsPerspective | kTexCapsPow2 | kTexCapsAlpha | kTexCapsMipMap;
    c.textureAddressCaps = kAddressCapsWrap | kAddressCapsClamp;
    for (TextureOp op : {TextureOp::Disable, TextureOp::SelectArg1, TextureOp::SelectArg2, TextureOp::Modulate,
             TextureOp::Add})
        c.textureOpCaps |= TextureOpCapBit(op);
    c.vertexProcessingCaps = kVertexCapsDirectionalLights | kVertexCapsPositionalLights;
    c.maxTextureWidth = c.maxTextureHeight = 256;
    c.maxTextureBlendStages = 2;
    c.maxSimultaneousTextures = 2;
    c.maxActiveLights = 8;
    c.maxUserClipPlanes = 0;
    c.maxStreams = 1;
    c.maxPrimitiveCount = 0xFFFF;
    // Exactly what a 16-bit index can reach, so CreateIndexBuffer refuses Format::Index32 under
    // this profile.
    c.maxVertexIndex = 0xFFFF;
    c.maxPointSize = 1.0f;
    p.displayMode = {800, 600, 60, Format::R5G6B5};
    // 8388608, a fixed figure: GetAvailableTextureMem returns it unchanged however many textures
    // exist.
    p.textureMemory = 8u << 20;
    p.textureFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A1R5G5B5, Format::A4R4G4B4,
        Format::L8, Format::A8};
    p.renderTargetFormats = {Format::X8R8G8B8, Format::R5G6B5};
    p.depthFormats = {Format::D16};
    p.backBufferFormats = {Format::X8R8G8B8, Format::R5G6B5};
    return p;
}

// ---------------------------------------------------------------------------------
// RecordingSystem
RecordingSystem::RecordingSystem(RecordingProfile profile)
    : m_log(std::make_shared<RecordingLog>()), m_profile(std::move(profile))
{
}

Ref<RecordingSystem> CreateRecordingSystem(RecordingProfile profile)
{
    return Ref<RecordingSystem>::Adopt(new RecordingSystem(std::move(profile)));
}

uint32_t RecordingSystem::GetAdapterCount()
{
    m_log->Record("GetAdapterCount", "");
    return m_profile.adapterCount;
}

Result RecordingSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out)
{
    if (adapter >= m_profile.adapterCount)
        return m_log->Record("GetAdapterDisplayMode", Args(adapter), kErrInvalidCall);
    out = m_profile.displayMode;
    return m_log->Record("GetAdapterDisplayMode", Args(adapter));
}

// The same caps answer for any adapter and device type in range; only the two identifying fields
// are filled in from the call. For an adapter out of range, out is left alone.
Result RecordingSystem::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps& out)
{
    std::string args = Args(adapter, static_cast<uint32_t>(type));
    if (adapter >= m_profile.adapterCount)
        return m_log->Record("GetDeviceCaps", args, kErrInvalidCall);
    out = m_profile.caps;
    out.adapterOrdinal = adapter;
    out.deviceType = type;
    return m_log->Record("GetDeviceCaps", args);
}

// usage picks the list to search, and depth usage wins if render target usage is set as well.
// adapterFormat and type appear in the text but do not affect the answer. A wrong adapter is an
// invalid call, whereas a format that is not offered is merely not available.
Result RecordingSystem::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
    ResourceType resourceType, Format format)
{
    std::string args =
        Args(adapter, static_cast<uint32_t>(type), adapterFormat, UsageText(usage), static_cast<uint32_t>(resourceType), format);
    if (adapter >= m_profile.adapterCount)
        return m_log->Record("CheckDeviceFormat", args, kErrInvalidCall);
    bool ok;
    if (usage & kUsageDepthStencil)
        ok = Contains(m_profile.depthFormats, format);
    else if (usage & kUsageRenderTarget)
        ok = Contains(m_profile.renderTargetFormats, format);
    else
        ok = Contains(m_profile.textureFormats, format);
    if (resourceType == ResourceType::CubeTexture && !(m_profile.caps.textureCaps & kTexCapsCubeMap))
        ok = false;
    return m_log->Record("CheckDeviceFormat", args, ok ? kOk : kErrNotAvailable);
}

Result RecordingSystem::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
    Format renderTargetFormat, Format depthFormat)
{
    std::string args = Args(adapter, static_cast<uint32_t>(type), adapterFormat, renderTargetFormat, depthFormat);
    if (adapter >= m_profile.adapterCount)
        return m_log->Record("CheckDepthStencilMatch", args, kErrInvalidCall);
    // The colour format may come from either list, because a depth surface can be paired with the
    // back buffer as well as with a created render target.
    bool ok = Contains(m_profile.depthFormats, depthFormat) &&
              (Contains(m_profile.renderTargetFormats, renderTargetFormat) ||
                  Contains(m_profile.backBufferFormats, renderTargetFormat));
    // Compares whether each side is 16 bits wide, not the exact sizes. R8G8B8 at 24 bits therefore
    // goes with D24S8 at 32, while R5G6B5 goes with D16 but not with D24S8.
    if (ok && m_profile.depthMustMatchColorBits)
        ok = (ColorBits(renderTargetFormat) == 16) == (DepthBits(depthFormat) == 16);
    return m_log->Record("CheckDepthStencilMatch", args, ok ? kOk : kErrNotAvailable);
}

Result RecordingSystem::CreateDevice(uint32_t adapter, DeviceType type, NativeWindow focusWindow,
    uint32_t behaviorFlags, PresentParams& params, Ref<Device>& out)
{
    // Cleared before any check, so the failing paths all leave a null device.
    out = nullptr;
    std::string args = Args(adapter, static_cast<uint32_t>(type), Hex(behaviorFlags), params.backBufferWidth,
        params.backBufferHeight, params.backBufferFormat, Str(params.windowed));
    // Asked before the arguments are checked, so an attempt with bad arguments also counts towards
    // a planned failure.
    if (Result r = m_log->Planned("CreateDevice"); Failed(r))
        return m_log->Record("CreateDevice", args, r);
    if (adapter >= m_profile.adapterCount)
        return m_log->Record("CreateDevice", args, kErrInvalidCall);
    if ((behaviorFlags & kCreateHardwareVertexProcessing) && !(m_profile.caps.devCaps & kDevCapsHwTransformAndLight))
        return m_log->Record("CreateDevice", args, kErrInvalidCall);
    if (!Contains(m_profile.backBufferFormats, params.backBufferFormat))
        return m_log->Record("CreateDevice", args, kErrNotAvailable);
    if (params.enableAutoDepthStencil && !Contains(m_profile.depthFormats, params.autoDepthStencilFormat))
        return m_log->Record("CreateDevice", args, kErrInvalidCall);
    // params goes both ways: the caller sees the 640 or 480 put in for a 0. args was built
    // earlier, so the log shows the 0 that was asked for.
    if (params.backBufferWidth == 0)
        params.backBufferWidth = 640;
    if (params.backBufferHeight == 0)
        params.backBufferHeight = 480;
    CreationParams creation{adapter, type, focusWindow, behaviorFlags};
    // The device receives the system's own log, so the calls of system, devices and resources form
    // one sequence.
    out = Ref<Device>::Adopt(new RecordingDevice(this, m_log, m_profile, params, creation));
    return m_log->Record("CreateDevice", args);
}

// ---------------------------------------------------------------------------------
// RecordingDevice
RecordingDevice::RecordingDevice(RecordingSystem* system, std::shared_ptr<RecordingLog> log,
    const RecordingProfile& profile, const PresentParams& params, const CreationParams& creation)
    : m_system(system), m_log(std::move(log)), m_profile(profile), m_params(params)
{
    m_creation = creation;
    // The same two steps as in Reset, surfaces first and then the state. The flag tells ResetState
    // whether there is an automatic depth surface.
    MakeImplicitSurfaces();
    ResetState(m_params.enableAutoDepthStencil);
}

RecordingDevice::~RecordingDevice()
{
    // Objects still held elsewhere outlive the device; they stop reporting back.
    m_state = DeviceState{};
    // These releases can destroy surfaces, whose destructors call Detach and shorten m_resources.
    // They have to be finished before the loop below walks that list.
    m_backBuffer = nullptr;
    m_autoDepth = nullptr;
    m_renderTarget = nullptr;
    m_depth = nullptr;
    // What remains is held by someone else. Orphan only clears a pointer, so the list does not
    // change during the loop.
    for (const Resource* r : m_resources)
        if (auto* life = dynamic_cast<RecLife*>(const_cast<Resource*>(r)))
            life->Orphan();
}

// Used by the constructor and by Reset, with m_params already final. The surfaces are registered
// by hand instead of through Keep, so the log shows no creation call for them.
void RecordingDevice::MakeImplicitSurfaces()
{
    auto* back = new RecSurface(this, m_log, "backbuffer", false);
    back->Pixels().memory.Init(m_params.backBufferFormat, m_params.backBufferWidth, m_params.backBufferHeight, 1, 1);
    back->Pixels().usage = kUsageRenderTarget;
    back->SetLockable((m_params.flags & kPresentFlagLockableBackBuffer) != 0);
    m_resources.push_back(back);
    m_backBuffer = Ref<Surface>::Adopt(back);
    // The back buffer is the colour target until SetRenderTarget chooses another, so
    // m_renderTarget is not null after this.
    m_renderTarget = m_backBuffer;
    m_autoDepth = nullptr;
    if (m_params.enableAutoDepthStencil) {
        auto* depth = new RecSurface(this, m_log, "autodepth", false);
        depth->Pixels().memory.Init(m_params.autoDepthStencilFormat, m_params.backBufferWidth,
            m_params.backBufferHeight, 1, 1);
        depth->Pixels().usage = kUsageDepthStencil;
        depth->SetLockable(false);
        m_resources.push_back(depth);
        m_autoDepth = Ref<Surface>::Adopt(depth);
    }
    // Null without an automatic depth surface. Clear then refuses depth and stencil until
    // SetRenderTarget brings one.
    m_depth = m_autoDepth;
}

// Called from the destructor of a resource, so the argument may be compared but not used as an
// object. An address that is not in the list is ignored.
void RecordingDevice::Detach(const Resource* resource)
{
    auto it = std::find(m_resources.begin(), m_resources.end(), resource);
    if (it != m_resources.end())
        m_resources.erase(it);
}

// Last step of a successful creation: registers the resource, hands it to the caller and records
// the call with the new name at the end, as in " -> tex3". m_resources holds a plain pointer, not
// a reference, so registering does not keep a resource alive; the resource removes itself when
// destroyed.
template <class T, class Interface>
Result RecordingDevice::Keep(T* resource, Ref<Interface>& out, const char* call, const std::string& args)
{
    m_resources.push_back(resource);
    out = Ref<Interface>::Adopt(resource);
    return Rec(call, args + " -> " + resource->RecName());
}

// Follows the current target, so the answer changes with SetRenderTarget and is not tied to the
// back buffer.
void RecordingDevice::RenderTargetSize(uint32_t& width, uint32_t& height) const
{
    SurfaceDesc d = m_renderTarget ? m_renderTarget->GetDesc() : SurfaceDesc{};
    width = d.width;
    height = d.height;
}

// False for null, for a resource of another device and for one whose device has been destroyed.
// Level surfaces count as owned, because they answer with the device of their texture.
bool RecordingDevice::OwnsResource(const Resource* resource) const
{
    auto* named = dynamic_cast<const RecNamed*>(resource);
    return named && named->RecDevice() == this;
}

Result RecordingDevice::Rec(std::string name, std::string args, Result result)
{
    return m_log->Record(std::move(name), std::move(args), result);
}

// Asked once at the start of a creation. It records only a planned failure; otherwise the entry is
// left to Keep or to the check that refuses the call, so a creation appears once in the log.
Result RecordingDevice::CreateCheck(const char* name, const std::string& args)
{
    if (Result r = m_log->Planned(name); Failed(r))
        return Rec(name, args, r);
    return kOk;
}

// Takes the name from the object itself, unlike RecordingLog::ResourceName. It therefore also
// works for the implicit surfaces and for level surfaces, which are not in the live list.
std::string RecordingDevice::Name(const void* resource) const
{
    if (!resource)
        return "null";
    if (auto* named = dynamic_cast<const RecNamed*>(static_cast<const Resource*>(resource)))
        return named->RecName();
    return "?";
}

Result RecordingDevice::GetSystem(Ref<System>& out)
{
    out = m_system;
    return Rec("GetSystem", "");
}

Result RecordingDevice::TestCooperativeLevel()
{
    // The loss state lives in the shared log, so all devices of a system see the same one. Asking
    // does not change it; within the device only a successful Reset sets it back to Operational.
    switch (m_log->Loss()) {
    case LossState::Lost: return Rec("TestCooperativeLevel", "", kErrDeviceLost);
    case LossState::NotReset: return Rec("TestCooperativeLevel", "", kErrDeviceNotReset);
    default: return Rec("TestCooperativeLevel", "");
    }
}

// Changes nothing until all checks have passed, so a refused reset leaves the surfaces, the state
// and params as they were.
Result RecordingDevice::Reset(PresentParams& params)
{
    std::string args = Args(params.backBufferWidth, params.backBufferHeight, params.backBufferFormat, params.windowed);
    if (Result r = m_log->Planned("Reset"); Failed(r))
        return Rec("Reset", args, r);
    // A device that is still Lost cannot be reset. NotReset and Operational both go on.
    if (m_log->Loss() == LossState::Lost)
        return Rec("Reset", args, kErrDeviceLost);
    // m_resources lists what is still alive, so a default-pool object held by anyone stops a
    // strict reset, while those of the other pools may stay. The two implicit surfaces are exempt
    // because they are replaced further down. The search ends at the first hit, whose name goes
    // into the entry, for instance "live vb2".
    if (m_strictReset) {
        for (const Resource* r : m_resources) {
            if (r->GetPool() != Pool::Default || r == m_backBuffer.Get() || r == m_autoDepth.Get())
                continue;
            // A default-pool object still alive makes the reset fail, as on the hardware.
            return Rec("Reset", args + ", live " + Name(r), kErrInvalidCall);
        }
    }
    if (!Contains(m_profile.backBufferFormats, params.backBufferFormat))
        return Rec("Reset", args, kErrNotAvailable);
    // A 0 keeps the size in force, unlike in CreateDevice, where it means 640 or 480. An 800x600
    // device reset with 0x0 stays at 800x600, and the caller finds these numbers in params.
    if (params.backBufferWidth == 0)
        params.backBufferWidth = m_params.backBufferWidth;
    if (params.backBufferHeight == 0)
        params.backBufferHeight = m_params.backBufferHeight;
    m_params = params;
    // Lets go of the old surfaces before new ones are made. An old back buffer that someone still
    // holds lives on, stays in m_resources and no longer counts as implicit, so it stops the next
    // strict reset.
    m_backBuffer = nullptr;
    m_autoDepth = nullptr;
    m_renderTarget = nullptr;
    m_depth = nullptr;
    MakeImplicitSurfaces();
    ResetState(m_params.enableAutoDepthStencil);
    // A reset also ends an open scene, so drawing needs a new BeginScene.
    m_inScene = false;
    m_log->SetLoss(LossState::Operational);
    return Rec("Reset", args);
}

// Loss and an open scene are tested before Planned, so a present refused for these reasons does
// not use up a planned failure. Lost and NotReset both come back as kErrDeviceLost;
// TestCooperativeLevel tells them apart. Only a successful call raises m_presents.
Result RecordingDevice::Present(const Rect* source, const Rect* dest)
{
    std::string args = Args(RectText(source), RectText(dest));
    if (m_log->Loss() != LossState::Operational)
        return Rec("Present", args, kErrDeviceLost);
    if (m_inScene)
        return Rec("Present", args, kErrInvalidCall);
    if (Result r = m_log->Planned("Present"); Failed(r))
        return Rec("Present", args, r);
    ++m_presents;
    return Rec("Present", args);
}

Result RecordingDevice::GetCreationParameters(CreationParams& out)
{
    Rec("GetCreationParameters", "");
    return DeviceBase::GetCreationParameters(out);
}

Result RecordingDevice::GetDeviceCaps(Caps& out)
{
    out = m_profile.caps;
    out.adapterOrdinal = m_creation.adapter;
    out.deviceType = m_creation.deviceType;
    return Rec("GetDeviceCaps", "");
}

Result RecordingDevice::GetDisplayMode(DisplayMode& out)
{
    // Comes from the profile and does not follow the size or format of the back buffer.
    out = m_profile.displayMode;
    return Rec("GetDisplayMode", "");
}

uint32_t RecordingDevice::GetAvailableTextureMem()
{
    Rec("GetAvailableTextureMem", "");
    return m_profile.textureMemory;
}

Result RecordingDevice::GetBackBuffer(uint32_t index, Ref<Surface>& out)
{
    // A single surface stands for all back buffers: with a count of 2, indices 0 and 1 return the
    // same object.
    if (index >= m_params.backBufferCount) {
        out = nullptr;
        return Rec("GetBackBuffer", Args(index), kErrInvalidCall);
    }
    out = m_backBuffer;
    return Rec("GetBackBuffer", Args(index));
}

Result RecordingDevice::GetRenderTarget(Ref<Surface>& out)
{
    out = m_renderTarget;
    return Rec("GetRenderTarget", "");
}

Result RecordingDevice::GetDepthStencilSurface(Ref<Surface>& out)
{
    out = m_depth;
    // Without a depth surface the call fails with kErrNotFound and out is null.
    return Rec("GetDepthStencilSurface", "", m_depth ? kOk : kErrNotFound);
}

// The checks all come before the first assignment, so a refused call leaves targets and viewport
// alone. The two null arguments differ: a null colour keeps the current target, while a null depth
// takes the depth surface away.
Result RecordingDevice::SetRenderTarget(Surface* color, Surface* depth)
{
    std::string args = Args(Name(color), Name(depth));
    if ((color && !OwnsResource(color)) || (depth && !OwnsResource(depth)))
        return Rec("SetRenderTarget", args, kErrInvalidCall);
    if (color && !(color->GetDesc().usage & kUsageRenderTarget))
        return Rec("SetRenderTarget", args, kErrInvalidCall);
    if (depth && !IsDepthFormat(depth->GetDesc().format))
        return Rec("SetRenderTarget", args, kErrInvalidCall);
    // The depth surface is measured against the target that will be in force after the call, and
    // must be at least as large both ways. A 1024x768 target refuses a 1024x600 depth surface even
    // though the widths agree.
    Surface* target = color ? color : m_renderTarget.Get();
    if (depth) {
        SurfaceDesc cd = target->GetDesc(), dd = depth->GetDesc();
        if (dd.width < cd.width || dd.height < cd.height)
            return Rec("SetRenderTarget", args, kErrInvalidCall);
    }
    if (color) {
        m_renderTarget = Ref<Surface>(color);
        SurfaceDesc cd = color->GetDesc();
        // A new colour target resets the viewport to its full area and depth range, so a caller
        // that wants a smaller one must set it afterwards. With a null colour the viewport stays.
        m_state.viewport = Viewport{0, 0, cd.width, cd.height, 0.0f, 1.0f};
    }
    m_depth = Ref<Surface>(depth);
    return Rec("SetRenderTarget", args);
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
    uint32_t multiSampleType, Ref<Surface>& out)
{
    out = nullptr;
    std::string args = Args(width, height, format, multiSampleType);
    if (Result r = CreateCheck("CreateDepthStencilSurface", args); Failed(r))
        return r;
    // Two separate format tests: IsDepthFormat asks about the kind of format, Contains whether the
    // profile offers it. multiSampleType is only written to the log.
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || !IsDepthFormat(format) ||
        !Contains(m_profile.depthFormats, format))
        return Rec("CreateDepthStencilSurface", args, kErrInvalidCall);
    auto* s = new RecSurface(this, m_log, "depth", true);
    s->Pixels().Init(format, width, height, 1, 1, kUsageDepthStencil, Pool::Default);
    s->SetLockable(false);
    return Keep(s, out, "CreateDepthStencilSurface", args);
}

Result RecordingDevice::CreateImageSurface(uint32_t width, uint32_t height, Format format, Ref<Surface>& out)
{
    out = nullptr;
    std::string args = Args(width, height, format);
    if (Result r = CreateCheck("CreateImageSurface", args); Failed(r))
        return r;
    // The format lists of the profile are not consulted, since the surface lives in system memory.
    // The format only has to be convertible to BGRA or block-compressed, and depth formats are
    // refused.
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || IsDepthFormat(format) ||
        !(IsConvertibleColorFormat(format) || IsCompressedFormat(format)))
        return Rec("CreateImageSurface", args, kErrInvalidCall);
    auto* s = new RecSurface(this, m_log, "image", true);
    s->Pixels().Init(format, width, height, 1, 1, 0, Pool::SystemMem);
    return Keep(s, out, "CreateImageSurface", args);
}

Result RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSampleType,
    bool lockable, Ref<Surface>& out)
{
    out = nullptr;
    std::string args = Args(width, height, format, multiSampleType, lockable);
    if (Result r = CreateCheck("CreateRenderTarget", args); Failed(r))
        return r;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        !Contains(m_profile.renderTargetFormats, format))
        return Rec("CreateRenderTarget", args, kErrInvalidCall);
    auto* s = new RecSurface(this, m_log, "rt", true);
    s->Pixels().Init(format, width, height, 1, 1, kUsageRenderTarget, Pool::Default);
    s->SetLockable(lockable);
    return Keep(s, out, "CreateRenderTarget", args);
}

Result RecordingDevice::CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
    const Point* destPoints)
{
    // Only the number of rectangles goes into the log, not their coordinates or the target points.
    std::string args = Args(Name(source), count, Name(dest));
    // Returns before any pixel is copied, so a planned failure leaves dest as it was.
    if (Result r = m_log->Planned("CopyRects"); Failed(r))
        return Rec("CopyRects", args, r);
    return Rec("CopyRects", args, DeviceBase::CopyRects(source, sourceRects, count, dest, destPoints));
}

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
    Pool pool, Ref<Texture>& out)
{
    out = nullptr;
    std::string args = Args(width, height, levels, UsageText(usage), format, PoolText(pool));
    if (Result r = CreateCheck("CreateTexture", args); Failed(r))
        return r;
    const Caps& caps = m_profile.caps;
    // The conditional bit lifts the power-of-two rule for textures of exactly one level. With both
    // bits set, 100x64 passes with levels 1 but not with 2 or 0.
    bool pow2Only = (caps.textureCaps & kTexCapsPow2) &&
                    !((caps.textureCaps & kTexCapsNonPow2Conditional) && levels == 1);
    // A render target texture must be in the default pool and have a format from both lists.
    // Depth-stencil usage is refused whatever the format, so depth surfaces come from
    // CreateDepthStencilSurface.
    bool bad = width == 0 || height == 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight ||
               !Contains(m_profile.textureFormats, format) || (pow2Only && (!IsPow2(width) || !IsPow2(height))) ||
               ((caps.textureCaps & kTexCapsSquareOnly) && width != height) ||
               ((usage & kUsageRenderTarget) &&
                   (pool != Pool::Default || !Contains(m_profile.renderTargetFormats, format))) ||
               (usage & kUsageDepthStencil);
    if (bad)
        return Rec("CreateTexture", args, kErrInvalidCall);
    auto* t = new RecTexture(this, m_log);
    t->Pixels().Init(format, width, height, levels, 1, usage, pool);
    return Keep(t, out, "CreateTexture", args);
}

Result RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
    Ref<CubeTexture>& out)
{
    out = nullptr;
    std::string args = Args(edge, levels, UsageText(usage), format, PoolText(pool));
    if (Result r = CreateCheck("CreateCubeTexture", args); Failed(r))
        return r;
    const Caps& caps = m_profile.caps;
    // The edge is measured against maxTextureWidth alone, because the faces are square. Cube
    // textures have their own power-of-two bit, so the rule for 2D textures does not carry over.
    bool bad = edge == 0 || edge > caps.maxTextureWidth || !(caps.textureCaps & kTexCapsCubeMap) ||
               !Contains(m_profile.textureFormats, format) ||
               ((caps.textureCaps & kTexCapsCubeMapPow2) && !IsPow2(edge)) ||
               ((usage & kUsageRenderTarget) &&
                   (pool != Pool::Default || !Contains(m_profile.renderTargetFormats, format))) ||
               (usage & kUsageDepthStencil);
    if (bad)
        return Rec("CreateCubeTexture", args, kErrInvalidCall);
    auto* t = new RecCubeTexture(this, m_log);
    t->Pixels().Init(format, edge, edge, levels, 6, usage, pool);
    return Keep(t, out, "CreateCubeTexture", args);
}

Result RecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
    Ref<VertexBuffer>& out)
{
    out = nullptr;
    std::string args = Args(length, UsageText(usage), Hex(fvf), PoolText(pool));
    if (Result r = CreateCheck("CreateVertexBuffer", args); Failed(r))
        return r;
    VertexBufferDesc desc;
    // VertexBufferArgs both checks the arguments and fills desc, from which the buffer takes its
    // size and pool, so no buffer may be made after it fails.
    if (Result r = VertexBufferArgs(length, usage, fvf, pool, desc); Failed(r))
        return Rec("CreateVertexBuffer", args, r);
    auto* b = new RecVertexBuffer(this, m_log, desc, "vb");
    return Keep(b, out, "CreateVertexBuffer", args);
}

Result RecordingDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
    Ref<IndexBuffer>& out)
{
    out = nullptr;
    std::string args = Args(length, UsageText(usage), format, PoolText(pool));
    if (Result r = CreateCheck("CreateIndexBuffer", args); Failed(r))
        return r;
    IndexBufferDesc desc;
    if (Result r = IndexBufferArgs(length, usage, format, pool, desc); Failed(r))
        return Rec("CreateIndexBuffer", args, r);
    // 32-bit indices need a card that addresses more than 16-bit vertex indices.
    if (format == Format::Index32 && m_profile.caps.maxVertexIndex <= 0xFFFF)
        return Rec("CreateIndexBuffer", args, kErrInvalidCall);
    auto* b = new RecIndexBuffer(this, m_log, desc, "ib");
    return Keep(b, out, "CreateIndexBuffer", args);
}

Result RecordingDevice::BeginScene()
{
    // A second BeginScene is refused before Planned is asked, so it does not use up a failure
    // planned for the next real one.
    if (m_inScene)
        return Rec("BeginScene", "", kErrInvalidCall);
    if (Result r = m_log->Planned("BeginScene"); Failed(r))
        return Rec("BeginScene", "", r);
    m_inScene = true;
    return Rec("BeginScene", "");
}

Result RecordingDevice::EndScene()
{
    // Scenes do not nest: one EndScene closes the scene, and another without a BeginScene fails.
    // No planned failure is asked for here.
    if (!m_inScene)
        return Rec("EndScene", "", kErrInvalidCall);
    m_inScene = false;
    return Rec("EndScene", "");
}

Result RecordingDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
    uint32_t stencil)
{
    std::string args = Args(count, ClearText(flags), Hex(color), z, stencil);
    // The loop condition guards the case of a count with null rects. That call is refused below,
    // but its text is built first.
    for (uint32_t i = 0; rects && i < count; ++i)
        args += ", " + RectText(&rects[i]);
    if ((flags & ~(kClearTarget | kClearDepth | kClearStencil)) || flags == 0 || (count && !rects))
        return Rec("Clear", args, kErrInvalidCall);
    // Has to stand before the stencil test, which uses m_depth without checking it again.
    if ((flags & (kClearDepth | kClearStencil)) && !m_depth)
        return Rec("Clear", args, kErrInvalidCall);
    if ((flags & kClearStencil) && !FormatHasStencil(m_depth->GetDesc().format))
        return Rec("Clear", args, kErrInvalidCall);
    // Applies even when only the target is cleared, so a colour clear with z 2 is refused too.
    if (z < 0.0f || z > 1.0f)
        return Rec("Clear", args, kErrInvalidCall);
    // Clearing is recorded but not carried out, so pixels read back from the target keep their
    // earlier values.
    return Rec("Clear", args);
}

Result RecordingDevice::SetViewport(const Viewport& viewport)
{
    std::string args = Args(viewport.x, viewport.y, viewport.width, viewport.height, viewport.minZ, viewport.maxZ);
    // The base call runs as an argument of Rec, so it is done before the entry is made and the
    // entry carries its result. The state calls that follow work the same way: DeviceBase keeps
    // the state, this class only writes the call down.
    return Rec("SetViewport", args, DeviceBase::SetViewport(viewport));
}

Result RecordingDevice::GetViewport(Viewport& out)
{
    // Recorded before the base call, so the entry does not show the result of
    // DeviceBase::GetViewport, only the caller gets it.
    Rec("GetViewport", "");
    return DeviceBase::GetViewport(out);
}

Result RecordingDevice::SetTransform(TransformKind kind, const Matrix& matrix)
{
    return Rec("SetTransform", Args(TransformName(kind), MatrixText(matrix)), DeviceBase::SetTransform(kind, matrix));
}

Result RecordingDevice::GetTransform(TransformKind kind, Matrix& out)
{
    return Rec("GetTransform", TransformName(kind), DeviceBase::GetTransform(kind, out));
}

Result RecordingDevice::SetRenderState(RenderState state, uint32_t value)
{
    return Rec("SetRenderState", Args(RenderStateName(state), RenderStateValueText(state, value)),
        DeviceBase::SetRenderState(state, value));
}

Result RecordingDevice::GetRenderState(RenderState state, uint32_t& out)
{
    return Rec("GetRenderState", RenderStateName(state), DeviceBase::GetRenderState(state, out));
}

Result RecordingDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value)
{
    return Rec("SetTextureStageState", Args(stage, StageStateName(state), StageStateValueText(state, value)),
        DeviceBase::SetTextureStageState(stage, state, value));
}

Result RecordingDevice::GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out)
{
    return Rec("GetTextureStageState", Args(stage, StageStateName(state)),
        DeviceBase::GetTextureStageState(stage, state, out));
}

Result RecordingDevice::SetTexture(uint32_t stage, BaseTexture* texture)
{
    return Rec("SetTexture", Args(stage, Name(texture)), DeviceBase::SetTexture(stage, texture));
}

Result RecordingDevice::GetTexture(uint32_t stage, Ref<BaseTexture>& out)
{
    return Rec("GetTexture", Args(stage), DeviceBase::GetTexture(stage, out));
}

Result RecordingDevice::SetMaterial(const Material& m)
{
    return Rec("SetMaterial",
        Args(ColorText(m.diffuse), ColorText(m.ambient), ColorText(m.specular), ColorText(m.emissive), m.power),
        DeviceBase::SetMaterial(m));
}

Result RecordingDevice::GetMaterial(Material& out)
{
    return Rec("GetMaterial", "", DeviceBase::GetMaterial(out));
}

Result RecordingDevice::SetLight(uint32_t index, const Light& l)
{
    static const char* const kTypes[] = {"?", "Point", "Spot", "Directional"};
    // The type is compared as a number before it picks an entry of the table, so a value of 4 or
    // more reads "?" like 0 instead of reaching past the end.
    uint32_t type = static_cast<uint32_t>(l.type);
    std::string args = Args(index, type < 4 ? kTypes[type] : "?", ColorText(l.diffuse),
        "(" + Args(l.position[0], l.position[1], l.position[2]) + ")",
        "(" + Args(l.direction[0], l.direction[1], l.direction[2]) + ")", l.range);
    return Rec("SetLight", args, DeviceBase::SetLight(index, l));
}

Result RecordingDevice::GetLight(uint32_t index, Light& out)
{
    return Rec("GetLight", Args(index), DeviceBase::GetLight(index, out));
}

Result RecordingDevice::LightEnable(uint32_t index, bool enable)
{
    return Rec("LightEnable", Args(index, enable), DeviceBase::LightEnable(index, enable));
}

Result RecordingDevice::GetLightEnable(uint32_t index, bool& out)
{
    return Rec("GetLightEnable", Args(index), DeviceBase::GetLightEnable(index, out));
}

Result RecordingDevice::SetClipPlane(uint32_t index, const float plane[4])
{
    // A null plane is written as "null" so that building the text does not read through it. The
    // base class still receives the null and decides the result.
    std::string args = plane ? Args(index, plane[0], plane[1], plane[2], plane[3]) : Args(index, "null");
    return Rec("SetClipPlane", args, DeviceBase::SetClipPlane(index, plane));
}

Result RecordingDevice::GetClipPlane(uint32_t index, float plane[4])
{
    return Rec("GetClipPlane", Args(index), DeviceBase::GetClipPlane(index, plane));
}

Result RecordingDevice::SetVertexShader(uint32_t handle)
{
    return Rec("SetVertexShader", ShaderText(handle), DeviceBase::SetVertexShader(handle));
}

Result RecordingDevice::GetVertexShader(uint32_t& out)
{
    return Rec("GetVertexShader", "", DeviceBase::GetVertexShader(out));
}

Result RecordingDevice::CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t& handle,
    uint32_t usage)
{
    handle = 0;
    // Both token streams are parsed before a planned failure is asked for, because the argument
    // text needs their lengths. A shader without code is logged as "fixed", one with code as
    // "code" and its token count.
    size_t declTokens = 0, functionTokens = 0;
    VertexDeclaration decl;
    VertexShaderCode code;
    bool declOk = Succeeded(ParseVertexDeclaration(declaration, 4096, decl, &declTokens));
    bool codeOk = !function || Succeeded(ParseVertexShader(function, 65536, code, &functionTokens));
    std::string args = Args(static_cast<uint32_t>(declTokens),
        function ? "code " + Str(static_cast<uint32_t>(functionTokens)) : std::string("fixed"), UsageText(usage));
    if (Result r = CreateCheck("CreateVertexShader", args); Failed(r))
        return r;
    if (!declOk || !codeOk)
        return Rec("CreateVertexShader", args, kErrInvalidCall);
    // When the caps report no shader version, shader code needs a device created with software
    // vertex processing. A declaration without code is accepted either way.
    if (function && ShaderVersionNumber(m_profile.caps.vertexShaderVersion) == 0 &&
        !(m_creation.behaviorFlags & kCreateSoftwareVertexProcessing))
        return Rec("CreateVertexShader", args, kErrInvalidCall);
    // The shift makes room for the flag that sets shader handles apart from vertex format codes:
    // number 5 becomes 10, and 11 with the flag in bit 0. ShaderText turns it back into 5.
    handle = (m_nextShader++ << 1) | kFvfReserved0;
    m_vertexShaders.push_back(handle);
    RecordedShader& record = m_shaderRecords[handle];
    // The tokens are copied, so Shader can return them after the caller has freed its arrays. The
    // parsed lengths say how much to copy, so this must stay behind the checks.
    record.declaration.assign(declaration, declaration + declTokens);
    if (function)
        record.function.assign(function, function + functionTokens);
    return Rec("CreateVertexShader", args + " -> " + ShaderText(handle));
}

// The pointer leads into the stored record, so it must not be used after DeleteVertexShader for
// that handle. An unknown handle gives null.
const RecordedShader* RecordingDevice::Shader(uint32_t handle) const
{
    auto it = m_shaderRecords.find(handle);
    return it == m_shaderRecords.end() ? nullptr : &it->second;
}

Result RecordingDevice::DeleteVertexShader(uint32_t handle)
{
    auto it = std::find(m_vertexShaders.begin(), m_vertexShaders.end(), handle);
    if (it == m_vertexShaders.end())
        return Rec("DeleteVertexShader", ShaderText(handle), kErrInvalidCall);
    m_vertexShaders.erase(it);
    m_shaderRecords.erase(handle);
    // Deleting the current shader leaves 0 selected, so later draws do not record a handle whose
    // tokens are gone.
    if (m_state.vertexShader == handle)
        m_state.vertexShader = 0;
    return Rec("DeleteVertexShader", ShaderText(handle));
}

namespace {

// "reg, count" and, when they fit below `limit`, the constants' values four by four.
std::string ConstantArgs(uint32_t reg, const void* data, uint32_t count, uint32_t limit)
{
    std::string args = Args(reg, count);
    // Written as a subtraction so that reg + count cannot wrap. With limit 96, reg 94 and count 2
    // read eight floats; with count 3 the data is not read and the text is just "94, 3".
    if (data && reg < limit && count <= limit - reg) {
        const auto* f = static_cast<const float*>(data);
        // A comma starts each register and spaces part its four values, so one constant at
        // register 4 reads "4, 1, 1 0 0 0".
        for (uint32_t i = 0; i < count * 4; ++i)
            args += (i % 4 ? " " : ", ") + Str(f[i]);
    }
    return args;
}

} // namespace

Result RecordingDevice::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
    return Rec("SetVertexShaderConstant", ConstantArgs(reg, data, count, kVertexShaderConstants),
               DeviceBase::SetVertexShaderConstant(reg, data, count));
}

Result RecordingDevice::SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
    return Rec("SetPixelShaderConstant", ConstantArgs(reg, data, count, kPixelShaderConstants),
               DeviceBase::SetPixelShaderConstant(reg, data, count));
}

Result RecordingDevice::CreatePixelShader(const uint32_t* function, uint32_t& handle)
{
    handle = 0;
    if (Result r = CreateCheck("CreatePixelShader", ""); Failed(r))
        return r;
    PixelShaderCode code;
    // Null code and missing shader support are ruled out before the parser runs. Unlike for vertex
    // shaders, no creation flag makes up for a missing version in the caps.
    if (!function || ShaderVersionNumber(m_profile.caps.pixelShaderVersion) == 0 ||
        Failed(ParsePixelShader(function, 65536, code)))
        return Rec("CreatePixelShader", "", kErrInvalidCall);
    // The counter is shared with vertex shaders, but the number is used plainly, since a pixel
    // shader handle is never mixed with a vertex format code. After a vertex shader with number 5,
    // this handle is 6.
    handle = m_nextShader++;
    return Rec("CreatePixelShader", "-> " + Str(handle));
}

Result RecordingDevice::SetPixelShader(uint32_t handle)
{
    m_state.pixelShader = handle;
    return Rec("SetPixelShader", Args(handle));
}

Result RecordingDevice::DeletePixelShader(uint32_t handle)
{
    // Deleting the current shader leaves no pixel shader selected.
    if (m_state.pixelShader == handle)
        m_state.pixelShader = 0;
    return Rec("DeletePixelShader", Args(handle));
}

Result RecordingDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride)
{
    return Rec("SetStreamSource", Args(stream, Name(buffer), stride), DeviceBase::SetStreamSource(stream, buffer, stride));
}

Result RecordingDevice::GetStreamSource(uint32_t stream, Ref<VertexBuffer>& out, uint32_t& stride)
{
    return Rec("GetStreamSource", Args(stream), DeviceBase::GetStreamSource(stream, out, stride));
}

Result RecordingDevice::SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex)
{
    return Rec("SetIndices", Args(Name(buffer), baseVertexIndex), DeviceBase::SetIndices(buffer, baseVertexIndex));
}

Result RecordingDevice::GetIndices(Ref<IndexBuffer>& out, uint32_t& baseVertexIndex)
{
    return Rec("GetIndices", "", DeviceBase::GetIndices(out, baseVertexIndex));
}

// Copies everything a draw depends on, so later changes to buffers, states or bindings do not
// alter the record. vertices must already point at the first vertex used, and the caller must have
// checked the ranges, because nothing is checked here. It makes no call entry; the draw functions
// do that afterwards.
Result RecordingDevice::RecordDraw(const char* call, PrimitiveType type, uint32_t primitiveCount,
    const uint8_t* vertices, uint32_t stride, uint32_t firstVertex, uint32_t vertexCount, const void* indices,
    Format indexFormat, uint32_t firstIndex, uint32_t indexCount, uint32_t baseVertex)
{
    DrawRecord d;
    d.call = call;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.vertexShader = m_state.vertexShader;
    d.stride = stride;
    d.firstVertex = firstVertex;
    d.vertexCount = vertexCount;
    d.vertices.assign(vertices, vertices + static_cast<size_t>(vertexCount) * stride);
    // Indices are widened to 32 bits but keep their values. To find one in the copy, add
    // baseVertexIndex and subtract firstVertex: with base 100 and minIndex 4 firstVertex is 104,
    // so index 6 is vertex 106 of the buffer and number 2 in the copy.
    if (indices) {
        d.indices.resize(indexCount);
        for (uint32_t i = 0; i < indexCount; ++i)
            d.indices[i] = indexFormat == Format::Index16 ? static_cast<const uint16_t*>(indices)[firstIndex + i]
                                                          : static_cast<const uint32_t*>(indices)[firstIndex + i];
    }
    d.baseVertexIndex = baseVertex;
    d.renderStates = m_state.renderStates;
    d.stageStates = m_state.stageStates;
    // Textures are kept by name, so a record does not hold them alive. A stage without a texture
    // gets an empty name, not "null".
    for (uint32_t i = 0; i < kMaxTextureStages; ++i)
        d.textures[i] = m_state.textures[i] ? Name(m_state.textures[i].Get()) : std::string();
    d.transforms = m_state.transforms;
    d.viewport = m_state.viewport;
    d.renderTarget = Name(m_renderTarget.Get());
    m_log->AddDraw(std::move(d));
    return kOk;
}


Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    std::string args = Args(PrimitiveText(type), startVertex, primitiveCount);
    // Geometry is taken from stream 0 alone; what is bound to other streams does not reach the
    // record.
    const StreamBinding& s = m_state.streams[0];
    if (Result r = CheckDrawCall(m_inScene, s.stride, type, primitiveCount, m_profile.caps.maxPrimitiveCount);
        Failed(r))
        return Rec("DrawPrimitive", args, r);
    // The cast also fails for an empty binding, so this one test covers a missing buffer and a
    // foreign one.
    auto* vb = dynamic_cast<RecVertexBuffer*>(s.buffer.Get());
    if (!vb)
        return Rec("DrawPrimitive", args, kErrInvalidCall);
    uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    // Added in 64 bits, because startVertex 0xFFFFFFFF plus 3 would wrap to 2 and pass the size
    // test. With stride 20, start 10 and two separate triangles, the draw needs 16 * 20 = 320
    // bytes.
    uint64_t end = (static_cast<uint64_t>(startVertex) + count) * s.stride;
    if (end > vb->Memory().Size())
        return Rec("DrawPrimitive", args, kErrInvalidCall);
    // The draw is stored before its call entry, and only once the checks have passed, so a refused
    // draw leaves a call entry without a DrawRecord.
    RecordDraw("DrawPrimitive", type, primitiveCount, vb->Memory().Bytes() + static_cast<size_t>(startVertex) * s.stride,
        s.stride, startVertex, count, nullptr, Format::Index16, 0, 0, 0);
    return Rec("DrawPrimitive", args);
}

Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
    uint32_t startIndex, uint32_t primitiveCount)
{
    std::string args = Args(PrimitiveText(type), minIndex, vertexCount, startIndex, primitiveCount);
    const StreamBinding& s = m_state.streams[0];
    if (Result r = CheckDrawCall(m_inScene, s.stride, type, primitiveCount, m_profile.caps.maxPrimitiveCount);
        Failed(r))
        return Rec("DrawIndexedPrimitive", args, r);
    auto* vb = dynamic_cast<RecVertexBuffer*>(s.buffer.Get());
    auto* ib = dynamic_cast<RecIndexBuffer*>(m_state.indices.Get());
    // An indexed draw needs both buffers and a vertex range that is not empty.
    if (!vb || !ib || vertexCount == 0)
        return Rec("DrawIndexedPrimitive", args, kErrInvalidCall);
    Format format = ib->GetDesc().format;
    uint32_t indexSize = format == Format::Index16 ? 2 : 4;
    uint32_t indexCount = PrimitiveVertexCount(type, primitiveCount);
    // The index range must be known to lie inside the buffer before CheckIndices reads it.
    if ((static_cast<uint64_t>(startIndex) + indexCount) * indexSize > ib->Memory().Size())
        return Rec("DrawIndexedPrimitive", args, kErrInvalidCall);
    // The first vertex in the buffer is base plus minIndex. vertexCount is counted from there, so
    // the size test and the copy cover only the range that was announced, not the whole buffer.
    uint64_t first = static_cast<uint64_t>(m_state.baseVertexIndex) + minIndex;
    if ((first + vertexCount) * s.stride > vb->Memory().Size())
        return Rec("DrawIndexedPrimitive", args, kErrInvalidCall);
    // The indices are held against the announced range, because RecordDraw copies only those
    // vertices and an index outside it would have no vertex in the record.
    if (Result r = CheckIndices(ib->Memory().Bytes(), format, startIndex, indexCount, minIndex, vertexCount); Failed(r))
        return Rec("DrawIndexedPrimitive", args, r);
    RecordDraw("DrawIndexedPrimitive", type, primitiveCount, vb->Memory().Bytes() + first * s.stride, s.stride,
        static_cast<uint32_t>(first), vertexCount, ib->Memory().Bytes(), format, startIndex, indexCount,
        m_state.baseVertexIndex);
    return Rec("DrawIndexedPrimitive", args);
}

Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
    uint32_t stride)
{
    std::string args = Args(PrimitiveText(type), primitiveCount, stride);
    // Null vertices are refused only after the general checks, so an error from CheckDrawCall
    // takes precedence over kErrInvalidCall.
    if (Result r = CheckDrawCall(m_inScene, stride, type, primitiveCount, m_profile.caps.maxPrimitiveCount);
        Failed(r) || !vertices)
        return Rec("DrawPrimitiveUP", args, Failed(r) ? r : kErrInvalidCall);
    // Drawing from memory unbinds stream 0 and the indices.
    m_state.streams[0] = StreamBinding{};
    m_state.indices = nullptr;
    uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    RecordDraw("DrawPrimitiveUP", type, primitiveCount, static_cast<const uint8_t*>(vertices), stride, 0, count,
        nullptr, Format::Index16, 0, 0, 0);
    return Rec("DrawPrimitiveUP", args);
}

Result RecordingDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
    uint32_t primitiveCount, const void* indices, Format indexFormat, const void* vertices, uint32_t stride)
{
    std::string args = Args(PrimitiveText(type), minIndex, vertexCount, primitiveCount, indexFormat, stride);
    if (Result r = CheckDrawCall(m_inScene, stride, type, primitiveCount, m_profile.caps.maxPrimitiveCount);
        Failed(r) || !vertices || !indices || vertexCount == 0)
        return Rec("DrawIndexedPrimitiveUP", args, Failed(r) ? r : kErrInvalidCall);
    uint32_t indexCount = PrimitiveVertexCount(type, primitiveCount);
    // Runs before the bindings are dropped, so a draw refused for a bad index leaves stream 0 and
    // the indices bound.
    if (Result r = CheckIndices(indices, indexFormat, 0, indexCount, minIndex, vertexCount); Failed(r))
        return Rec("DrawIndexedPrimitiveUP", args, r);
    m_state.streams[0] = StreamBinding{};
    m_state.indices = nullptr;
    // The copy starts at vertex minIndex of the caller's array, so the record is laid out as for
    // DrawIndexedPrimitive. The base is 0 because no index buffer takes part: with minIndex 4,
    // index 6 is number 2 in the copy.
    RecordDraw("DrawIndexedPrimitiveUP", type, primitiveCount,
        static_cast<const uint8_t*>(vertices) + static_cast<size_t>(minIndex) * stride, stride, minIndex, vertexCount,
        indices, indexFormat, 0, indexCount, 0);
    return Rec("DrawIndexedPrimitiveUP", args);
}

void RecordingDevice::SetGammaRamp(uint32_t flags, const GammaRamp& ramp)
{
    // Only the top entry of each channel is logged, enough to tell a dimmed ramp from a full one
    // without 768 numbers. The base class receives the whole ramp.
    Rec("SetGammaRamp", Args(flags, static_cast<uint32_t>(ramp.red[255]), static_cast<uint32_t>(ramp.green[255]),
                            static_cast<uint32_t>(ramp.blue[255])));
    DeviceBase::SetGammaRamp(flags, ramp);
}

void RecordingDevice::GetGammaRamp(GammaRamp& out)
{
    Rec("GetGammaRamp", "");
    DeviceBase::GetGammaRamp(out);
}

bool RecordingDevice::ShowCursor(bool show)
{
    // Saved before the change, because the call returns whether the cursor was shown before.
    bool was = m_cursorShown;
    m_cursorShown = show;
    Rec("ShowCursor", Args(show));
    return was;
}

Result RecordingDevice::SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, Surface* image)
{
    std::string args = Args(hotSpotX, hotSpotY, Name(image));
    // A null image passes and is logged as "null". An image must belong to this device and be
    // A8R8G8B8.
    if (image && (!OwnsResource(image) || image->GetDesc().format != Format::A8R8G8B8))
        return Rec("SetCursorProperties", args, kErrInvalidCall);
    return Rec("SetCursorProperties", args);
}

void RecordingDevice::SetCursorPosition(int32_t x, int32_t y, uint32_t flags)
{
    Rec("SetCursorPosition", Args(x, y, flags));
}

} // namespace platform::gfx
