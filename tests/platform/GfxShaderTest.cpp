// The vertex shader assembler, the token and declaration readers, and what the
// recording device keeps of shaders.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/ShaderAssembler.h"
#include "platform/gfx/ShaderTokens.h"

namespace {

using namespace platform::gfx;

// Checks shader text, token streams and vertex declarations against hand-written token values,
// then checks what a recording device stores. Assemble() feeds most of the tests: it runs the
// assembler and reduces the outcome to a token vector, where empty means refused, since even the
// shortest accepted shader holds a version and an end token. Its output is compared word by word,
// read back by the vertex and pixel parsers, or passed to the device. Malformed streams the
// assembler would not produce are written out as raw tokens. The tests share no state.
std::vector<uint32_t> Assemble(const std::string& text, std::string* errors = nullptr)
{
    std::vector<uint32_t> tokens;
    std::string error;
    Result r = AssembleShader(text.data(), text.size(), 0, tokens, &error);
    // Copied on success too, so a caller's string never keeps a message from an earlier call.
    if (errors)
        *errors = error;
    // Tokens written before an error are dropped here, so callers can test for refusal with
    // empty().
    return Succeeded(r) ? tokens : std::vector<uint32_t>{};
}

// Each row is a single instruction wrapped in a version line, so a mismatch points at one
// encoding. The expected words are literals rather than values built by helpers, which pins the
// exact bit layout.
TEST(GfxShaderTest, AssemblerWritesTheTokenForm)
{
    struct Case {
        const char* text;
        std::vector<uint32_t> body; // between the version and the end token
    };
    // In a source word, bits 16 to 23 hold the swizzle, two bits per component with x lowest. Thus
    // .yzwx is 1, 2, 3, 0 and packs to 0x39. A short swizzle repeats its last component: .xy
    // becomes x, y, y, y, or 0x54. Bit 24 negates, and bit 13 marks a0.x addressing, so c[a0.x +
    // 5] ends in 0x2005. Destinations carry a write mask in bits 16 to 19 instead, so .xy is 3.
    const Case cases[] = {
        {"mov oD0, v1", {0x1, 0xD00F0000, 0x90E40001}},
        {"dp3 r0.x, -v1.yzwx, c[a0.x + 5]", {0x8, 0x80010000, 0x91390001, 0xA0E42005}},
        {"mov r1, c2.xy", {0x1, 0x800F0001, 0xA0540002}},
        {"m4x4 oPos, v0, c4", {0x14, 0xC00F0000, 0x90E40000, 0xA0E40004}},
        {"mov a0.x, r3.w", {0x1, 0xB0010000, 0x80FF0003}},
        {"mad oT1.xy, v2, c[3 + a0.x], -r11", {0x4, 0xE0030001, 0x90E40002, 0xA0E42003, 0x81E4000B}},
        {"mov oFog.x, r0.z // comment", {0x1, 0xC0010001, 0x80AA0000}},
        {"def c3, 1.0, 0.5, -2, 0", {0x51, 0xA00F0003, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(0.5f),
                                        std::bit_cast<uint32_t>(-2.0f), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> expected = {0xFFFE0101};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.push_back(kShaderEndToken);
        EXPECT_EQ(Assemble(std::string("vs.1.1 ; version\n") + c.text + "\n"), expected);
    }
    // A block comment may span lines and come before the version, and nop takes one zero word with
    // no operands.
    EXPECT_EQ(Assemble("/* block\ncomment */ vs.1.0\nnop\n"), (std::vector<uint32_t>{0xFFFE0100, 0, kShaderEndToken}));
}

// Every refusal must name a line, even for empty text, which has no instruction to blame.
TEST(GfxShaderTest, AssemblerRefusesBrokenTextWithTheLine)
{
    // Several entries sit just outside something legal: r12 and c96 are one past the last
    // register, .yx would do as a source swizzle but not as a write mask, and a0.x may be the
    // target of mov but not of add.
    const char* cases[] = {"mov r0, v0", "vs.1.1\nfoo r0, v0", "vs.1.1\nmov r0", "vs.1.1\nmov r12, v0",
        "vs.1.1\nmov -r0, v0", "vs.1.1\nmov r0.yx, v0", "vs.1.1\nmov r0, c96", "vs.1.1\nmov v0, r0",
        "vs.1.1\nmov r0, r1[a0.x]", "vs.1.1\nmov r0, v0.q", "vs.1.1\nadd a0.x, r0, r1", "vs.1.1\ndef r0, 1, 2, 3, 4",
        "vs.1.1\nmov r0, c[a0.y + 2", "", "vs.2.0\nmov r0, v0"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string errors;
        EXPECT_TRUE(Assemble(text, &errors).empty());
        EXPECT_NE(errors.find("line "), std::string::npos) << errors;
    }
}

// A well-formed stream is parsed first, so the refusals that follow can't come from a parser that
// rejects everything.
TEST(GfxShaderTest, TokenReaderRefusesMalformedStreams)
{
    std::vector<uint32_t> good = Assemble("vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, v1\n");
    ASSERT_FALSE(good.empty());
    VertexShaderCode code;
    size_t count = 0;
    ASSERT_EQ(ParseVertexShader(good.data(), good.size(), code, &count), kOk);
    // The count takes in the version and end tokens: 1 + 4 + 3 + 1 = 9.
    EXPECT_EQ(count, good.size());
    // m4x4 stays one instruction here; it is not expanded into four dot products.
    EXPECT_EQ(code.instructions.size(), 2u);

    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        // Number of tokens the parser may read; it must report an error rather than go beyond
        // this.
        size_t limit;
    };
    std::vector<uint32_t> noEnd(good.begin(), good.end() - 1);
    // The comment token claims 0x7FFF words in its upper half while one word follows. Input 0x10
    // is v16, one past v15. In the matrix row 0x5D is c93, and m4x4 reads four rows, c93 to c96,
    // so the last one passes c95 although the register named is itself valid.
    const Case cases[] = {
        {"no end within the buffer", noEnd, noEnd.size()},
        {"pixel shader version", {0xFFFF0101, kShaderEndToken}, 2},
        {"unknown opcode", {0xFFFE0101, 0x42, 0x800F0000, kShaderEndToken}, 4},
        {"operands past the end", {0xFFFE0101, 0x4, 0x800F0000}, 3},
        {"comment past the end", {0xFFFE0101, 0x7FFFFFFE, kShaderEndToken}, 3},
        {"constant written", {0xFFFE0101, 0x1, 0xA00F0000, 0x90E40000, kShaderEndToken}, 5},
        {"input out of range", {0xFFFE0101, 0x1, 0x800F0000, 0x90E40010, kShaderEndToken}, 5},
        {"matrix rows past the constants", {0xFFFE0101, 0x14, 0xC00F0000, 0x90E40000, 0xA0E4005D, kShaderEndToken}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(ParseVertexShader(c.tokens.data(), c.limit, code, nullptr, &error), kErrInvalidCall);
        EXPECT_FALSE(error.empty());
    }
}

TEST(GfxShaderTest, PixelShadersAssembleAndReadBack)
{
    const std::vector<uint32_t> tokens = Assemble("ps.1.1\n"
                                                  "def c7, 0.5, 0.25, 0, 1\n"
                                                  "tex t0\n"
                                                  "texbem t1, t0\n"
                                                  "mad_sat r0.rgb, t1, v0, -c7.a\n"
                                                  "lrp r0.a, v1.a, t0, c2\n");
    ASSERT_FALSE(tokens.empty());
    // Skips the version word and the six words of def (opcode, destination, four floats), so the
    // comparison starts at tex.
    const std::vector<uint32_t> body(tokens.begin() + 7, tokens.end());
    EXPECT_EQ(tokens[0], 0xFFFF0101u);
    EXPECT_EQ(body, (std::vector<uint32_t>{0x42, 0xB00F0000, 0x43, 0xB00F0001, 0xB0E40000, 0x4, 0x80170000, 0xB0E40001,
                                           0x90E40000, 0xA1FF0007, 0x12, 0x80080000, 0x90FF0001, 0xB0E40000, 0xA0E40002,
                                           kShaderEndToken}));
    PixelShaderCode code;
    ASSERT_EQ(ParsePixelShader(tokens.data(), tokens.size(), code), kOk);
    // One bit per texture stage: t0 and t1 give 0b11.
    EXPECT_EQ(code.texturesUsed, 0x3u);
    // def is counted as an instruction, so mad_sat is at index 3 and lrp at index 4.
    ASSERT_EQ(code.instructions.size(), 5u);
    EXPECT_TRUE(code.instructions[3].saturate);
    EXPECT_TRUE(code.instructions[3].src[2].negate);
    // The .a replicate is stored as a full swizzle, with component 3 in each place.
    EXPECT_EQ(code.instructions[4].src[0].swizzle[0], 3);

    // What 1.1 does not allow is refused, by the assembler with the line.
    const char* refused[] = {
        "ps.1.1\nmov r0, v0.x",                 // only .a replicates
        "ps.1.1\nmov r0.xy, v0",                // masks are .rgb, .a or all
        "ps.1.1\nmov r0, c8",                   // eight constants
        "ps.1.1\nmov r2, v0\nmov r0, r2",      // two temporaries
        "ps.1.1\nmov r0, t0",                   // t0 never sampled
        "ps.1.1\nmov r0, r1",                   // r1 read before it is written
        "ps.1.1\nmov r1, v0",                   // r0 never written
        "ps.1.1\nmov r0, v0\ntex t0",          // texture after arithmetic
        "ps.1.1\ntex t1\ntexbem t0, t1\nmov r0, t0", // texbem reads an earlier stage
        "ps.1.1\ntex t0\ntex t0\nmov r0, t0", // sampled twice
        "ps.1.1\nrcp r0, v0",                   // not a pixel instruction
        "vs.1.1\ntex t0",                       // not a vertex instruction
        "ps.1.1\nmov v0, r0",                   // inputs are not written
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        std::string errors;
        EXPECT_TRUE(Assemble(text, &errors).empty());
        EXPECT_NE(errors.find("line "), std::string::npos) << errors;
    }
    // The token reader refuses modifiers the assembler never writes.
    const uint32_t shifted[] = {0xFFFF0101, 0x1, 0x810F0000, 0x90E40000, kShaderEndToken};
    // Each of these streams is a plain mov r0, v0 with one field changed: here bit 30 of the
    // opcode word, above it the destination's bits 24 to 27, below it the source modifier, 2 where
    // negate is 1.
    const uint32_t coissued[] = {0xFFFF0101, 0x40000001, 0x800F0000, 0x90E40000, kShaderEndToken};
    const uint32_t biased[] = {0xFFFF0101, 0x1, 0x800F0000, 0x92E40000, kShaderEndToken};
    // The loop sees bare pointers, so the length is written out; all three arrays must stay five
    // tokens long.
    for (const uint32_t* bad : {shifted, coissued, biased}) {
        std::string error;
        EXPECT_EQ(ParsePixelShader(bad, 5, code, nullptr, &error), kErrInvalidCall);
        EXPECT_FALSE(error.empty());
    }
}

// Offsets come from the order of the tokens, not from register numbers: register 4 is declared
// last and so lies at byte 68, after registers 5 and 6.
TEST(GfxShaderTest, DeclarationsLayStreamDataOutInTokenOrder)
{
    // The bump-mapped vertex: position, normal, 12 unused bytes, uv, S, T, S x T.
    const uint32_t bump[] = {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(1, DeclType::Float3),
        DeclReg(2, DeclType::Float3), DeclReg(3, DeclType::Float2), DeclReg(5, DeclType::Float3),
        DeclReg(6, DeclType::Float3), DeclReg(4, DeclType::Float3), kDeclEnd};
    EXPECT_EQ(bump[1], 0x40020000u);
    EXPECT_EQ(bump[4], 0x40010003u);
    VertexDeclaration decl;
    size_t count = 0;
    // The bound of 64 is larger than the array, so kDeclEnd is what stops the reading; the count
    // of 9 includes it.
    ASSERT_EQ(ParseVertexDeclaration(bump, 64, decl, &count), kOk);
    EXPECT_EQ(count, 9u);
    // Six Float3 of 12 bytes and one Float2 of 8: 72 + 8 = 80.
    EXPECT_EQ(decl.streamSize[0], 80u);
    const uint32_t offsets[] = {0, 12, 24, 36, 44, 56, 68};
    ASSERT_EQ(decl.elements.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(decl.elements[i].offset, offsets[i]);
    EXPECT_EQ(decl.elements[6].reg, 4u);

    const uint32_t withConstants[] = {DeclConst(7, 1), 0x3F800000, 0, 0, 0x40000000, DeclStream(0),
        DeclReg(0, DeclType::Float3), DeclSkip(2), DeclReg(5, DeclType::Color), kDeclEnd};
    // decl still holds the previous layout, so the checks below also show that parsing starts
    // afresh instead of appending.
    ASSERT_EQ(ParseVertexDeclaration(withConstants, 64, decl), kOk);
    ASSERT_EQ(decl.constants.size(), 1u);
    EXPECT_EQ(decl.constants[0].reg, 7u);
    EXPECT_EQ(decl.constants[0].value[3], 2.0f);
    // DeclSkip counts 4-byte words and adds no element: 12 + 2 * 4 = 20, and the 4-byte colour
    // brings the stream to 24.
    EXPECT_EQ(decl.elements[1].offset, 20u);
    EXPECT_EQ(decl.streamSize[0], 24u);

    const std::vector<std::vector<uint32_t>> bad = {
        {DeclReg(0, DeclType::Float3), kDeclEnd},                                   // no stream
        {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(0, DeclType::Float2), kDeclEnd}, // twice
        {DeclStream(0), DeclReg(0, DeclType::Float3)},                              // no end
        {DeclConst(94, 4), 0, 0, 0, 0, kDeclEnd},                                   // constants past 95
        {DeclStream(0), 0x40090000u, kDeclEnd},                                     // unknown type
    };
    // The exact size is passed, so the entry without an end token runs into the bound.
    for (const auto& tokens : bad)
        EXPECT_EQ(ParseVertexDeclaration(tokens.data(), tokens.size(), decl), kErrInvalidCall);
}

TEST(GfxShaderTest, RecordingDeviceKeepsTheTokensItWasGiven)
{
    Ref<RecordingSystem> system = CreateRecordingSystem();
    PresentParams pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    Ref<Device> created;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hardware, nullptr, kCreateHardwareVertexProcessing, pp, created), kOk);
    // The cast gives access to Shader(), which the test needs to look at the stored copy.
    auto* device = static_cast<RecordingDevice*>(created.Get());
    std::vector<uint32_t> code = Assemble("vs.1.1\nm4x4 oPos, v0, c4\nmov oT0.xy, v2\n");
    const uint32_t decl[] = {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(1, DeclType::Float3),
        DeclReg(2, DeclType::Float2), kDeclEnd};
    uint32_t handle = 0;
    // Neither array is passed with a length, so both extents must be found from their end tokens;
    // the logged 5 and code size include those tokens.
    ASSERT_EQ(device->CreateVertexShader(decl, code.data(), handle, 0), kOk);
    EXPECT_TRUE(system->Log().HasCall("CreateVertexShader(5, code " + std::to_string(code.size()) + ", 0 -> shader1)"));
    const RecordedShader* shader = device->Shader(handle);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->function, code);
    EXPECT_EQ(shader->declaration, std::vector<uint32_t>(decl, decl + 5));
    // Broken tokens are refused as the OpenGL device refuses them.
    std::vector<uint32_t> broken = code;
    // Word 1 is the opcode of m4x4. 0x42 is tex in a pixel shader but unknown in a vertex shader.
    broken[1] = 0x42;
    EXPECT_EQ(device->CreateVertexShader(decl, broken.data(), handle, 0), kErrInvalidCall);
    // The handle is spelled out, 1 | 2 = 3, because the variable was also passed to the refused
    // call above.
    ASSERT_EQ(device->DeleteVertexShader(1 | (1u << 1)), kOk);
    EXPECT_EQ(device->Shader(1 | (1u << 1)), nullptr);
}

} // namespace
