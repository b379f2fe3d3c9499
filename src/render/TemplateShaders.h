#pragma once
// The vertex shaders of the static-buffer template path: reading and creating shader
// files, their vertex declarations, and the set of three handles the path keeps.
//
//   "shaders\dot3_directional.vso"  compiled tokens   second pass of bump-mapped templates
//   "shaders\caust.vsh"             assembly text     caustics over 80-byte bump vertices
//   "shaders\caust2.vsh"            assembly text     caustics over 32-byte VertexPNT vertices
#include <cstdint>

#include "platform/gfx/Device.h"

// Stream 0: v0 position, v1 normal, v2 the 12 bytes at offset 24, v3 texture pair,
// v5 S tangent, v6 T tangent, v4 S x T (the VertexBump layout).
extern const uint32_t kBumpShaderDeclaration[9];
// Stream 0: v0 position, v1 normal, v2 texture pair (the VertexPNT layout).
extern const uint32_t kPntShaderDeclaration[5];

constexpr int32_t kShaderKindVertex = 0;
constexpr int32_t kShaderKindPixel = 1;
// What the caustic loaders answer when they cannot make their shader.
constexpr uint32_t kNoShaderHandle = 0xFFFFFFFFu;

// Reads the whole file through the archive layer and creates a vertex (kind 0) or pixel
// (kind 1) shader from its tokens. kOk, or kErrFail after logging
// "Failed to create shader: hr = 0x%x '%s'" (a missing, short or malformed file too).
platform::gfx::Result CreateShaderFromFile(platform::gfx::Device* device, const char* path,
    const uint32_t* declaration, uint32_t usage, int32_t kind, uint32_t& handle);

// Reads the whole file, assembles it and creates the vertex shader (or the pixel shader,
// which takes no declaration). The assembler's or the device's result; nothing is logged.
platform::gfx::Result AssembleShaderFromFile(platform::gfx::Device* device, const char* path,
    const uint32_t* declaration, uint32_t& handle);

// The dot3 shader's handle, or kErrFail (as uint32_t) when it cannot be made (logged).
uint32_t LoadDot3Shader(platform::gfx::Device* device);
// The caustic shaders' handles, or kNoShaderHandle.
uint32_t LoadCaustShader(platform::gfx::Device* device);
uint32_t LoadCaust2Shader(platform::gfx::Device* device);

// The three handles of the template path, made on first use on one device. The dot3
// shader is tried once: when it cannot be made the bump pass goes without it. The
// caustic shaders are tried again on every request until they load.
class CTemplateShaders {
public:
    // The handle, or 0 when the shader is not available (skip the pass).
    uint32_t Dot3(platform::gfx::Device* device);
    uint32_t Caust(platform::gfx::Device* device);
    uint32_t Caust2(platform::gfx::Device* device);

    // Forgets the handles (their device is gone); the next request loads afresh.
    void Forget();

    // The set the template renderer uses for the process.
    static CTemplateShaders& Process();

private:
    void UseDevice(platform::gfx::Device* device);

    enum class State : uint8_t { NotTried, Loaded, Failed };
    const platform::gfx::Device* m_device = nullptr; // compared only, never used
    State m_dot3State = State::NotTried;
    uint32_t m_dot3 = 0;
    uint32_t m_caust = kNoShaderHandle;
    uint32_t m_caust2 = kNoShaderHandle;
};
