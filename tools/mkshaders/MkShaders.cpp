// mkshaders: shader text (".vsh", ".psh") to the token files (".vso") the engine loads.
//
//   mkshaders IN.vsh OUT.vso      assembles one shader and writes its tokens
//   mkshaders --check IN.vsh...   assembles each shader and writes nothing
//
// Tokens are written as little-endian 32-bit words. Errors name the file and the line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/ShaderAssembler.h"

namespace {

namespace gfx = platform::gfx;

int Usage()
{
    std::fprintf(stderr, "usage: mkshaders IN.vsh OUT.vso\n       mkshaders --check IN.vsh...\n");
    return 2;
}

bool Assemble(const char* path, std::vector<uint32_t>& tokens)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string errors;
    if (gfx::Failed(gfx::AssembleShader(text.data(), text.size(), 0, tokens, &errors))) {
        std::fprintf(stderr, "%s: %s\n", path, errors.c_str());
        return false;
    }
    return true;
}

bool WriteTokens(const char* path, const std::vector<uint32_t>& tokens)
{
    std::vector<uint8_t> bytes;
    for (uint32_t token : tokens)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(token >> (8 * b)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--check") {
        bool ok = true;
        for (int i = 2; i < argc; ++i) {
            std::vector<uint32_t> tokens;
            if (Assemble(argv[i], tokens))
                std::printf("%s: %zu tokens\n", argv[i], tokens.size());
            else
                ok = false;
        }
        return ok ? 0 : 1;
    }
    if (argc != 3 || argv[1][0] == '-')
        return Usage();
    std::vector<uint32_t> tokens;
    if (!Assemble(argv[1], tokens) || !WriteTokens(argv[2], tokens))
        return 1;
    std::printf("%s: %zu tokens\n", argv[2], tokens.size());
    return 0;
}
