/*
 * Turns the shader sources of the source tree into what a test needs, each step resting on the one
 * before: Text reads a file, Tokens assembles that text, Code parses those tokens, and Install
 * writes text or tokens to disk. Failures are reported with EXPECT, so a helper still returns what
 * it has and the calling test goes on.
 */
#pragma once
// The template shaders of data/shaders/ for tests: their text, their tokens, and the
// files laid out in the working folder as the game finds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/ShaderAssembler.h"
#include "platform/gfx/ShaderTokens.h"

namespace shaderfiles {

inline std::filesystem::path SourceShaders()
{
    // The three steps up lead from this header to render, then tests, then the root that holds
    // data. A relative __FILE__ would be resolved against the current folder.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "shaders";
}

inline std::string Text(const char* name)
{
    // Binary mode keeps the line endings, so the installed copies match the source byte for byte.
    std::ifstream in(SourceShaders() / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint32_t> Tokens(const char* name)
{
    const std::string text = Text(name);
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_EQ(platform::gfx::AssembleShader(text.data(), text.size(), 0, tokens, &errors), platform::gfx::kOk)
        << name << ": " << errors;
    return tokens;
}

inline platform::gfx::VertexShaderCode Code(const char* name)
{
    const std::vector<uint32_t> tokens = Tokens(name);
    platform::gfx::VertexShaderCode code;
    EXPECT_EQ(platform::gfx::ParseVertexShader(tokens.data(), tokens.size(), code), platform::gfx::kOk);
    return code;
}

inline void WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// "shaders/dot3_directional.vso" (tokens, as the build makes it), "shaders/caust.vsh"
// and "shaders/caust2.vsh" under the folder.
inline void Install(const std::filesystem::path& folder)
{
    const std::vector<uint32_t> dot3 = Tokens("dot3_directional.vsh");
    // The size is in bytes and a token takes 4, so 10 tokens make a 40-byte file in the machine's
    // own byte order.
    WriteFile(folder / "shaders" / "dot3_directional.vso", dot3.data(), dot3.size() * 4);
    for (const char* name : {"caust.vsh", "caust2.vsh"}) {
        const std::string text = Text(name);
        WriteFile(folder / "shaders" / name, text.data(), text.size());
    }
}

} // namespace shaderfiles
