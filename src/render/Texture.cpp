/*
 * Keeps a texture's source, either file bytes or raw pixels, in memory and turns it into a device
 * texture when first bound. m_binder steers this: SetOnStage calls Restore while it is
 * CreateThenBind, and Restore leaves it at Bind2D, BindCube or Nothing. ReleaseDeviceObjects drops
 * the device textures and sets it back, so the next bind builds them again from the bytes. The
 * creation helpers report errors through Fail, and Restore releases what they had built so far.
 */
#include "render/Texture.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "core/PathResolver.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureLoading.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kSourceFile = "Src\\qimTexture";
const char* const kExtensions[] = {".dds", ".tga", ".bmp", ".png", ".jpg", ".dib"};

CConsoleLines* TextureConsole()
{
    qimScene* scene = GetScene();
    return scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : GetLogConsole();
}

// The whole loose file, or false when it does not open or cannot be read. opened tells
// the two apart: a file that opened but failed is not looked for in the archives.
bool ReadLooseFile(const std::string& path, std::unique_ptr<uint8_t[]>& bytes, uint32_t& count, bool& opened)
{
    opened = false;
    const std::string resolved = ResolvePathForRead(path);
    if (resolved.empty())
        return false;
    FILE* file = std::fopen(resolved.c_str(), "rb");
    if (!file)
        return false;
    opened = true;
    bool ok = false;
    long size = -1;
    // size keeps its -1 when the seek fails, so neither branch below runs and the file counts as
    // opened but unreadable. An empty file (size 0) ends the same way.
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size > static_cast<long>(qimTexture::kMaxFileBytes)) {
        LogMessage(TextureConsole(), "Texture file [%s] is too large", path.c_str());
    } else if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        // A short read counts as failure. bytes and count are set only after a full read, so the
        // caller's values stay untouched otherwise.
        if (data && std::fread(data.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
            bytes = std::move(data);
            count = static_cast<uint32_t>(size);
            ok = true;
        }
    }
    std::fclose(file);
    return ok;
}

// The whole archive entry, or false.
bool ReadArchiveEntry(const std::string& path, std::unique_ptr<uint8_t[]>& bytes, uint32_t& count)
{
    PackStream stream;
    int32_t size = 0;
    if (!ZipFind(path.c_str(), &stream, &size)) {
        delete[] stream.data;
        return false;
    }
    // The unique_ptr takes the array over, so the early returns below free it. Clearing the
    // stream's pointer leaves one owner.
    std::unique_ptr<uint8_t[]> data(stream.data);
    stream.data = nullptr;
    if (size <= 0 || !data)
        return false;
    // The cast to unsigned is sound because sizes of zero and below have already returned.
    if (static_cast<uint32_t>(size) > qimTexture::kMaxFileBytes) {
        LogMessage(TextureConsole(), "Texture file [%s] is too large", path.c_str());
        return false;
    }
    bytes = std::move(data);
    count = static_cast<uint32_t>(size);
    return true;
}

// Mip levels as the creation helpers take them: -1 (and 0) ask for a full chain.
uint32_t LevelRequest(int32_t mipLevels)
{
    // Both -1 and 0 become kDefaultValue, while 4 stays 4.
    return mipLevels <= 0 ? gfx::kDefaultValue : static_cast<uint32_t>(mipLevels);
}

} // namespace

// The result of LoadFile is dropped here. When nothing was found m_bytes stays null, and the first
// bind ends in Binder::Nothing.
qimTexture::qimTexture(const std::string& directory, const std::string& name, int32_t mipLevels)
    : m_directory(directory), m_name(name), m_mipLevels(mipLevels)
{
    LoadFile();
}

qimTexture::~qimTexture()
{
    ReleaseTextures();
}

// The caller owns the returned object, which is made even when no pixels could be kept. In that
// case CreateFromPixels still makes a texture but writes nothing into it.
qimTexture* qimTexture::FromPixels(const std::string& name, uint32_t width, uint32_t height, uint32_t pitch,
                                   const void* pixels, gfx::Format sourceFormat, gfx::Format targetFormat,
                                   int32_t mipLevels)
{
    auto* texture = new qimTexture();
    texture->m_name = name;
    texture->m_width = width;
    texture->m_height = height;
    texture->m_pitch = pitch;
    texture->m_sourceFormat = sourceFormat;
    texture->m_targetFormat = targetFormat;
    texture->m_mipLevels = mipLevels;
    texture->m_pixelSource = true;
    // Multiplied in 64 bits: 65536 rows of 65536 bytes would wrap to 0 in 32 bits and slip past
    // the limit below.
    const uint64_t size = static_cast<uint64_t>(height) * pitch;
    if (pixels && size > 0 && size <= kMaxFileBytes) {
        texture->m_bytes.reset(new (std::nothrow) uint8_t[size]);
        if (texture->m_bytes) {
            std::memcpy(texture->m_bytes.get(), pixels, size);
            texture->m_byteCount = static_cast<uint32_t>(size);
        }
    }
    return texture;
}

qimTexture* qimTexture::WrapD3DTexture(gfx::Texture* texture)
{
    auto* wrapper = new qimTexture();
    wrapper->m_wrapped = true;
    // Starting at Bind2D makes SetOnStage skip Restore, which would release the wrapped texture
    // and has no source to rebuild it from.
    wrapper->m_binder = Binder::Bind2D;
    wrapper->m_texture = gfx::Ref<gfx::Texture>(texture);
    if (texture) {
        texture->GetLevelDesc(0, wrapper->m_levelDesc);
        wrapper->m_mipLevels = static_cast<int32_t>(texture->GetLevelCount());
        wrapper->m_width = wrapper->m_levelDesc.width;
        wrapper->m_height = wrapper->m_levelDesc.height;
    }
    return wrapper;
}

// m_levelDesc is left alone, so GetWidth and GetHeight go on answering with the last created size
// after a release.
void qimTexture::ReleaseTextures()
{
    m_texture = nullptr;
    m_cube = nullptr;
}

bool qimTexture::LoadFile()
{
    ReleaseTextures();
    m_bytes.reset();
    m_byteCount = 0;

    const std::string path = m_directory + m_name;
    // The extension is the outer loop, so its order outranks the place: an archived ".dds" wins
    // over a loose ".tga" of the same name.
    for (const char* extension : kExtensions) {
        const std::string file = path + extension;
        bool opened = false;
        if (ReadLooseFile(file, m_bytes, m_byteCount, opened))
            return true;
        // A loose file that opened but could not be read hides the archives' copy.
        if (opened)
            continue;
        if (ReadArchiveEntry(file, m_bytes, m_byteCount))
            return true;
    }
    return false;
}

bool qimTexture::ReleaseDeviceObjects()
{
    ReleaseTextures();
    // This also gives a texture whose creation failed another try, since it replaces
    // Binder::Nothing.
    m_binder = Binder::CreateThenBind;
    return true;
}

// Returns false in every case, so a caller can report and leave in one statement. The line is
// passed in because __LINE__ here would name this function instead of the failing step.
bool qimTexture::Fail(gfx::Result result, int line)
{
    ReportError(result, kSourceFile, line, __DATE__, __TIME__);
    return false;
}

bool qimTexture::ReadLevelDesc()
{
    gfx::Result result = gfx::kOk;
    if (m_cube)
        result = m_cube->GetLevelDesc(0, m_levelDesc);
    else if (m_texture)
        result = m_texture->GetLevelDesc(0, m_levelDesc);
    if (gfx::Failed(result))
        return Fail(result, __LINE__);
    return true;
}

bool qimTexture::Restore(gfx::Device* device)
{
    ReleaseTextures();
    qimScene* scene = GetScene();
    // Leaves m_binder as it was. For a first bind that is CreateThenBind, so a missing scene is
    // retried on the next bind instead of counting as a failed creation.
    if (!scene || !device)
        return false;
    const gfx::Pool pool = scene->GetOptimizeFor() == 1 ? gfx::Pool::Managed : gfx::Pool::Default;

    // Stays true when there are neither pixels nor a name, as for a wrapper after
    // ReleaseDeviceObjects. Such a texture becomes Bind2D with a null texture.
    bool ok = true;
    if (m_pixelSource)
        ok = CreateFromPixels(device, pool);
    else if (!m_name.empty())
        ok = CreateFromFileBytes(device, pool);

    if (ok) {
        m_binder = m_cube ? Binder::BindCube : Binder::Bind2D;
    } else {
        // A failure may come after the texture was made, for example while filling it, so the
        // partial result is dropped. Binder::Nothing then keeps later binds from repeating the
        // attempt and its error reports.
        ReleaseTextures();
        m_binder = Binder::Nothing;
    }
    return ok;
}

bool qimTexture::CreateFromFileBytes(gfx::Device* device, gfx::Pool pool)
{
    if (!m_bytes)
        return false;
    const uint32_t levels = LevelRequest(m_mipLevels);
    const uint32_t fromFile = gfx::kDefaultValue;
    // The cube loader goes first and its failure is not reported, because it only means that the
    // bytes are tried as a 2D texture. An error is logged when both fail.
    gfx::Result result = gfx::CreateCubeTextureFromFileInMemoryEx(
        *device, m_bytes.get(), m_byteCount, fromFile, levels, 0, gfx::Format::Unknown, pool, gfx::kDefaultValue,
        gfx::kDefaultValue, 0, nullptr, m_cube);
    if (gfx::Failed(result)) {
        m_cube = nullptr;
        result = gfx::CreateTextureFromFileInMemoryEx(*device, m_bytes.get(), m_byteCount, fromFile, fromFile, levels,
                                                      0, gfx::Format::Unknown, pool, gfx::kDefaultValue,
                                                      gfx::kDefaultValue, 0, nullptr, m_texture);
        if (gfx::Failed(result)) {
            m_texture = nullptr;
            LogMessage(TextureConsole(), "Texture [%s] creation failed!", m_name.c_str());
            return Fail(result, __LINE__);
        }
    }
    return ReadLevelDesc();
}

bool qimTexture::CreateFromPixels(gfx::Device* device, gfx::Pool pool)
{
    // Local copies, because the check may adjust size, levels and format to what the device
    // accepts. m_width and m_height must keep describing the pixels held.
    uint32_t width = m_width, height = m_height;
    uint32_t levels = LevelRequest(m_mipLevels);
    gfx::Format format = m_targetFormat;
    gfx::Result result = gfx::CheckTextureRequirements(*device, &width, &height, &levels, 0, &format, pool);
    if (gfx::Failed(result))
        return Fail(result, __LINE__);
    result = device->CreateTexture(width, height, levels, 0, format, pool, m_texture);
    if (gfx::Failed(result))
        return Fail(result, __LINE__);
    if (m_bytes) {
        // The rows must lie inside the bytes held.
        const uint64_t rowBytes = gfx::FormatRowBytes(m_sourceFormat, m_width);
        // With a row of 400 bytes, a pitch of 512 passes and one of 300 is refused. The product is
        // taken in 64 bits so that a large pitch and height cannot wrap below m_byteCount.
        if (rowBytes == 0 || m_pitch < rowBytes || static_cast<uint64_t>(m_pitch) * m_height > m_byteCount)
            return Fail(gfx::kErrInvalidArg, __LINE__);
        gfx::Ref<gfx::Surface> level;
        if (result = m_texture->GetSurfaceLevel(0, level); gfx::Failed(result))
            return Fail(result, __LINE__);
        // The rectangle has the source's size, which may differ from the level's after the
        // adjustment above.
        const gfx::Rect source{0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)};
        result = gfx::LoadSurfaceFromMemory(level.Get(), nullptr, m_bytes.get(), m_sourceFormat, m_pitch, source,
                                            gfx::kDefaultValue, 0);
        level = nullptr;
        if (gfx::Failed(result))
            return Fail(result, __LINE__);
        // Only level 0 was filled from the pixels; the lower levels are filtered from it.
        if (m_texture->GetLevelCount() > 1) {
            result = gfx::FilterTexture(m_texture.Get(), 0, gfx::kDefaultValue);
            if (gfx::Failed(result))
                return Fail(result, __LINE__);
        }
    }
    return ReadLevelDesc();
}

bool qimTexture::SetOnStage(gfx::Device* device, uint32_t stage)
{
    if (!device)
        return false;
    if (m_binder == Binder::CreateThenBind) {
        // A failed creation has set Binder::Nothing and answers true, now and on later binds. A
        // missing scene leaves CreateThenBind and answers false.
        if (!Restore(device))
            return m_binder == Binder::Nothing;
    }
    gfx::Result result = gfx::kOk;
    switch (m_binder) {
    case Binder::Nothing:
        return true;
    case Binder::BindCube:
        result = device->SetTexture(stage, m_cube.Get());
        break;
    // Only Bind2D arrives here, since a successful Restore never leaves CreateThenBind.
    default:
        result = device->SetTexture(stage, m_texture.Get());
        break;
    }
    if (gfx::Failed(result))
        return Fail(result, __LINE__);
    return true;
}
