#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// The engine's texture: made once per name, it keeps the file's bytes (or a copy of raw
// pixels) for as long as it lives and makes the device texture from them on the first
// bind, and again on the first bind after the device was lost. A file is found by trying
// ".dds", ".tga", ".bmp", ".png", ".jpg" and ".dib" in turn, each loose and then in the
// archives.
class qimTexture {
public:
    // What binding to a stage does.
    enum class Binder { CreateThenBind, Bind2D, BindCube, Nothing };

    // Finds and reads directory + name + extension (LoadFile). IsEmpty tells whether
    // anything was found.
    qimTexture(const std::string& directory, const std::string& name, int32_t mipLevels);
    virtual ~qimTexture();

    qimTexture(const qimTexture&) = delete;
    qimTexture& operator=(const qimTexture&) = delete;

    // A texture from raw pixels: height x pitch bytes are copied (none for null pixels).
    static qimTexture* FromPixels(const std::string& name, uint32_t width, uint32_t height, uint32_t pitch,
                                  const void* pixels, gfx::Format sourceFormat, gfx::Format targetFormat,
                                  int32_t mipLevels);
    // A nameless texture around a device texture (a new reference is taken); it binds
    // as it is and holds nothing after ReleaseDeviceObjects.
    static qimTexture* WrapD3DTexture(gfx::Texture* texture);

    // Drops the device textures and the bytes, then reads the file again.
    bool LoadFile();
    bool IsEmpty() const { return !m_bytes; }

    // (Re)creates the device texture; on failure it binds nothing until the next loss.
    bool Restore(gfx::Device* device);
    bool ReleaseDeviceObjects();
    // Binds to a stage, creating the device texture first when it has none yet. A
    // texture whose creation failed binds nothing and answers true.
    bool SetOnStage(gfx::Device* device, uint32_t stage);

    gfx::Texture* GetD3DTexture() const { return m_texture.Get(); }
    gfx::CubeTexture* GetCubeTexture() const { return m_cube.Get(); }
    const std::string& GetName() const { return m_name; }
    const std::string& GetDirectory() const { return m_directory; }
    Binder GetBinder() const { return m_binder; }
    int32_t GetMipLevels() const { return m_mipLevels; }
    bool IsPixelSource() const { return m_pixelSource; }
    // The bytes held (file bytes or pixels).
    const uint8_t* GetBytes() const { return m_bytes.get(); }
    uint32_t GetByteCount() const { return m_byteCount; }
    // Level 0 of the created texture; zero before creation.
    const gfx::SurfaceDesc& GetLevelDesc() const { return m_levelDesc; }
    uint32_t GetWidth() const { return m_levelDesc.width; }
    uint32_t GetHeight() const { return m_levelDesc.height; }

    // Largest file the loader reads, in bytes; a larger one is refused with a log line.
    static constexpr uint32_t kMaxFileBytes = 64u << 20;

private:
    qimTexture() = default;

    void ReleaseTextures();
    bool CreateFromFileBytes(gfx::Device* device, gfx::Pool pool);
    bool CreateFromPixels(gfx::Device* device, gfx::Pool pool);
    bool ReadLevelDesc();
    bool Fail(gfx::Result result, int line);

    Binder m_binder = Binder::CreateThenBind;
    std::string m_directory;
    std::string m_name;
    gfx::Format m_sourceFormat = gfx::Format::Unknown;
    gfx::Format m_targetFormat = gfx::Format::Unknown;
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_byteCount = 0;
    uint32_t m_width = 0, m_height = 0, m_pitch = 0;
    bool m_pixelSource = false;
    bool m_wrapped = false;
    gfx::Ref<gfx::Texture> m_texture;
    gfx::Ref<gfx::CubeTexture> m_cube;
    gfx::SurfaceDesc m_levelDesc;
    int32_t m_mipLevels = -1;
};
