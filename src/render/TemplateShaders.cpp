/*
 * Turns shader files into device shader handles and keeps three of them for the device in use. A
 * request on CTemplateShaders first goes through UseDevice, which drops handles made on another
 * device, and then loads what is absent. The dot3 file holds compiled tokens that are checked
 * before creation, while the two caustic files are text that is assembled first. The loaders mark
 * failure with an error value in place of a handle, and the class turns failure into 0 for its
 * callers.
 */
#include "render/TemplateShaders.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/PackStream.h"
#include "platform/gfx/ShaderAssembler.h"
#include "platform/gfx/ShaderTokens.h"

namespace gfx = platform::gfx;

// The elements carry no offsets: each starts where the one before ends, so they follow the
// vertex's memory order, not register order. The sizes 12 + 12 + 12 + 8 + 12 + 12 + 12 make 80
// bytes, with v4 last at offset 68.
const uint32_t kBumpShaderDeclaration[9] = {
    gfx::DeclStream(0),
    gfx::DeclReg(0, gfx::DeclType::Float3),
    gfx::DeclReg(1, gfx::DeclType::Float3),
    gfx::DeclReg(2, gfx::DeclType::Float3),
    gfx::DeclReg(3, gfx::DeclType::Float2),
    gfx::DeclReg(5, gfx::DeclType::Float3),
    gfx::DeclReg(6, gfx::DeclType::Float3),
    gfx::DeclReg(4, gfx::DeclType::Float3),
    gfx::kDeclEnd,
};

const uint32_t kPntShaderDeclaration[5] = {
    gfx::DeclStream(0),
    gfx::DeclReg(0, gfx::DeclType::Float3),
    gfx::DeclReg(1, gfx::DeclType::Float3),
    gfx::DeclReg(2, gfx::DeclType::Float2),
    gfx::kDeclEnd,
};

namespace {

constexpr const char* kDot3Path = "shaders\\dot3_directional.vso";
constexpr const char* kCaustPath = "shaders\\caust.vsh";
constexpr const char* kCaust2Path = "shaders\\caust2.vsh";

// The whole file; false when it does not open or cannot be read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    PackStream* stream = PackStreamOpen(path, "rb");
    if (!stream)
        return false;
    bool ok = PackStreamSeek(stream, 0, SEEK_END) == 0;
    const long size = ok ? PackStreamTell(stream) : -1;
    ok = ok && size >= 0 && PackStreamSeek(stream, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = PackStreamRead(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    }
    PackStreamClose(stream);
    // Both callers ignore the answer and judge by the bytes, so a short read must not leave a
    // partial file behind.
    if (!ok)
        bytes.clear();
    return ok;
}

gfx::Result CreateDot3Shader(gfx::Device* device, uint32_t& handle)
{
    return CreateShaderFromFile(device, kDot3Path, kBumpShaderDeclaration, 0, kShaderKindVertex, handle);
}

} // namespace

gfx::Result CreateShaderFromFile(gfx::Device* device, const char* path, const uint32_t* declaration, uint32_t usage,
    int32_t kind, uint32_t& handle)
{
    // Stays a failure for a kind that is neither vertex nor pixel, as no branch below sets it.
    gfx::Result result = gfx::kErrFail;
    try {
        std::vector<uint8_t> bytes;
        ReadWholeFile(path, bytes);
        // Whole tokens only; a file that is not one shader is refused before the device
        // reads it.
        std::vector<uint32_t> tokens(bytes.size() / 4);
        if (!tokens.empty())
            std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
        // Ten bytes would fill two tokens and leave two bytes over, so the remainder is tested as
        // well as the count.
        if (tokens.empty() || bytes.size() % 4 != 0) {
            result = gfx::kErrFail;
        } else if (kind == kShaderKindVertex) {
            gfx::VertexShaderCode code;
            // The parser is given the token count, whereas CreateVertexShader takes a bare pointer
            // without a length.
            result = gfx::ParseVertexShader(tokens.data(), tokens.size(), code);
            if (gfx::Succeeded(result))
                result = device->CreateVertexShader(declaration, tokens.data(), handle, usage);
        } else if (kind == kShaderKindPixel) {
            tokens.push_back(gfx::kShaderEndToken); // the reader stops here at the latest
            result = device->CreatePixelShader(tokens.data(), handle);
        }
    } catch (const std::exception&) {
        result = gfx::kErrFail;
    }
    if (gfx::Failed(result)) {
        LogMessage(GetLogConsole(), "Failed to create shader: hr = 0x%x '%s'", static_cast<unsigned>(result), path);
        return gfx::kErrFail;
    }
    return gfx::kOk;
}

gfx::Result AssembleShaderFromFile(gfx::Device* device, const char* path, const uint32_t* declaration,
    uint32_t& handle)
{
    std::vector<uint8_t> text;
    ReadWholeFile(path, text);
    std::vector<uint32_t> tokens;
    const gfx::Result assembled =
        gfx::AssembleShader(reinterpret_cast<const char*>(text.data()), text.size(), 0, tokens);
    if (gfx::Failed(assembled))
        return assembled;
    // The high half of the version token tells the kind: 0xFFFF0101 is a version 1.1 pixel shader,
    // 0xFFFE0101 a version 1.1 vertex shader.
    if ((tokens[0] >> 16) == 0xFFFF)
        return device->CreatePixelShader(tokens.data(), handle);
    return device->CreateVertexShader(declaration, tokens.data(), handle, 0);
}

uint32_t LoadDot3Shader(gfx::Device* device)
{
    uint32_t handle = 0;
    if (gfx::Failed(CreateDot3Shader(device, handle)))
        return static_cast<uint32_t>(gfx::kErrFail);
    return handle;
}

uint32_t LoadCaustShader(gfx::Device* device)
{
    uint32_t handle = 0;
    if (gfx::Failed(AssembleShaderFromFile(device, kCaustPath, kBumpShaderDeclaration, handle)))
        return kNoShaderHandle;
    return handle;
}

uint32_t LoadCaust2Shader(gfx::Device* device)
{
    uint32_t handle = 0;
    if (gfx::Failed(AssembleShaderFromFile(device, kCaust2Path, kPntShaderDeclaration, handle)))
        return kNoShaderHandle;
    return handle;
}

void CTemplateShaders::Forget()
{
    m_device = nullptr;
    m_dot3State = State::NotTried;
    m_dot3 = 0;
    m_caust = m_caust2 = kNoShaderHandle;
}

void CTemplateShaders::UseDevice(gfx::Device* device)
{
    // Only addresses are compared, and a new device may be given the address of the old one, so
    // Forget has to be called when a device goes away.
    if (device != m_device) {
        Forget();
        m_device = device;
    }
}

uint32_t CTemplateShaders::Dot3(gfx::Device* device)
{
    UseDevice(device);
    // Failed lasts until Forget or a change of device, so a missing file is logged once rather
    // than on every request.
    if (m_dot3State == State::NotTried) {
        // A failure is remembered as such, never as a handle.
        uint32_t handle = 0;
        m_dot3State = gfx::Succeeded(CreateDot3Shader(device, handle)) ? State::Loaded : State::Failed;
        m_dot3 = m_dot3State == State::Loaded ? handle : 0;
    }
    return m_dot3;
}

uint32_t CTemplateShaders::Caust(gfx::Device* device)
{
    UseDevice(device);
    // Here kNoShaderHandle stands for both untried and failed, so after a failed load the next
    // request reads the file again.
    if (m_caust == kNoShaderHandle)
        m_caust = LoadCaustShader(device);
    return m_caust == kNoShaderHandle ? 0 : m_caust;
}

uint32_t CTemplateShaders::Caust2(gfx::Device* device)
{
    UseDevice(device);
    if (m_caust2 == kNoShaderHandle)
        m_caust2 = LoadCaust2Shader(device);
    return m_caust2 == kNoShaderHandle ? 0 : m_caust2;
}

CTemplateShaders& CTemplateShaders::Process()
{
    static CTemplateShaders shaders;
    return shaders;
}
