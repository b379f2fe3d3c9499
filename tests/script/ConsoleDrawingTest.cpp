/*
 * Builds the console's font sheet and draws the console on a recording device, then checks texels,
 * saved image, vertices and render states. The fixture makes the device and objects and empties
 * both logs, so a test reads just what it caused. Drawing tests set the slide and lines, call
 * Frame() and get the recorded draws back in order: panel, frame line, then one or more text
 * batches. Slide and blink live in the console and advance with each rendered frame, so tests that
 * count frames must fix them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/font/GlyphSheet.h"
#include "platform/input/Keyboard.h"
#include "scene/DeviceTestSupport.h"
#include "script/Console.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// Byte offsets in a 24-byte console vertex.
constexpr uint32_t kX = 0, kY = 4, kZ = 8, kColour = 12, kU = 16, kV = 20;
// An 18-byte header and three bytes per pixel with no padding: 18 + 786432 = 786450 bytes.
constexpr std::size_t kSheetTgaSize = 18 + 512 * 512 * 3;

// A packed copy of a texture, four bytes per texel in the order blue, green, red, alpha. Width 0
// means the read failed. At() does no range check, so callers assert the size first; in a 2 x 2
// image At(1, 1) starts at byte (1 * 2 + 1) * 4 = 12.
struct Texels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// A null texture, a format other than A8R8G8B8 or a failed lock gives an empty Texels instead of a
// test failure, so the caller must check the width.
Texels ReadTexture(gfx::Texture* texture)
{
    Texels out;
    gfx::SurfaceDesc desc;
    if (!texture || gfx::Failed(texture->GetLevelDesc(0, desc)) || desc.format != gfx::Format::A8R8G8B8)
        return out;
    gfx::LockedRect locked;
    if (gfx::Failed(texture->LockRect(0, locked, nullptr, gfx::kLockReadOnly)))
        return out;
    out.width = desc.width;
    out.height = desc.height;
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Rows are stepped by pitch, which may exceed width * 4, and only the texel bytes are
        // kept. The signed multiplication keeps the step right for a negative pitch too.
        const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(y) * locked.pitch;
        out.bgra.insert(out.bgra.end(), row, row + desc.width * 4);
    }
    // The locked pointer must not be used after this, so the rows are copied out first.
    texture->UnlockRect(0);
    return out;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // A bare name such as "bad.tga" has an empty parent path, so "." takes its place.
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // caller goes on to load it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The character whose glyph rectangle on the 512 grid starts at (u, v).
int CodeAt(float u, float v)
{
    // Works for a left and top edge only. 'A' starts at u = 32/512 and v = 128/512, which gives
    // column 1 and row 4, so 4 * 16 + 1 = 65. Its right edge, 63/512, would round to column 2.
    // Rounding absorbs small float errors in the vertex data.
    return static_cast<int>(std::lround(v * 16.0f)) * 16 + static_cast<int>(std::lround(u * 16.0f));
}

class ConsoleDrawingTest : public DeviceSceneTest {
protected:
    // A failed assertion here keeps the test body from running without a device. The logs are
    // emptied last, because making the objects can itself leave calls and messages behind.
    void SetUp() override
    {
        ASSERT_TRUE(MakeDevice());
        ASSERT_TRUE(BuildObjects());
        log().Clear();
        NewLog();
    }

    Console& console() { return *Scene().GetConsole(); }

    bool Build() { return console().BuildFontTexture(device(), &Scene(), 512, 512); }

    // One frame of the console; the draws it made.
    std::vector<gfx::DrawRecord> Frame()
    {
        device()->BeginScene();
        // Cleared after BeginScene and read before EndScene, so the records come from Render
        // alone. The local copy outlives the next Clear().
        log().Clear();
        console().Render(device(), &Scene());
        const std::vector<gfx::DrawRecord> draws = log().Draws();
        device()->EndScene();
        return draws;
    }

    // The first string is the edit line and the rest are messages, newest first. The lock is held
    // until the function returns, which covers the whole replacement of the list.
    void SetLines(std::deque<std::string> lines)
    {
        CScopedLock lock = CConsoleLines::LockLines();
        console().Lines() = std::move(lines);
    }

    // Fully open, the blink off and about to stay off for a while.
    void OpenFully()
    {
        // Setting the slide directly saves the twenty frames of opening. From counter 0 the blink
        // stays off for 21 rendered frames and comes on with the 22nd.
        console().SetOpen(true);
        console().SetSlide(1.0f);
        console().SetBlink(false);
        console().BlinkCounter() = 0;
    }

    // Reads what the device holds now, after the frame, whereas a DrawRecord holds the state at
    // the time of its draw.
    uint32_t DeviceState(RS state)
    {
        uint32_t value = 0;
        device()->GetRenderState(state, value);
        return value;
    }
};

} // namespace

TEST_F(ConsoleDrawingTest, FontRenderedSavedAndReloadedTheSame)
{
    // The folder has to exist beforehand, since building the font does not create a missing one.
    // The setting's backslash and capital T must still lead to this folder.
    std::filesystem::create_directories("textures");
    Scene().SetProperty("FontFile", "Textures\\Console.tga");
    ASSERT_TRUE(Build());
    ASSERT_NE(console().GetFontTexture(), nullptr);
    // Taken before the second Build(), which replaces the sheet this copy is compared with.
    const Texels rendered = ReadTexture(console().GetFontTexture());
    ASSERT_EQ(rendered.width, 512u);
    ASSERT_EQ(rendered.height, 512u);

    // Glyph rectangles of the 512 grid: 31 of each cell's 32 pixels.
    const GlyphRect a = console().GetGlyphRects()['A'];
    // 'A' is code 65: column 1, row 4 of 16, so its cell starts at pixel (32, 128) and its
    // rectangle ends 31 pixels further, at (63, 159).
    EXPECT_FLOAT_EQ(a.left, 32.0f / 512);
    EXPECT_FLOAT_EQ(a.top, 128.0f / 512);
    EXPECT_FLOAT_EQ(a.right, 63.0f / 512);
    EXPECT_FLOAT_EQ(a.bottom, 159.0f / 512);
    // Code 255 sits in column 15, row 15: it starts at 480 and ends at 480 + 31 = 511.
    const GlyphRect last = console().GetGlyphRects()[255];
    EXPECT_FLOAT_EQ(last.left, 480.0f / 512);
    EXPECT_FLOAT_EQ(last.bottom, 511.0f / 512);

    // The saved image: 24-bit uncompressed TGA, rows bottom-up, alpha dropped.
    const std::string tga = dir.Read("textures/Console.tga");
    ASSERT_EQ(tga.size(), kSheetTgaSize);
    EXPECT_EQ(tga[2], 2);
    // Width and height are stored low byte first. The casts matter because a plain char may be
    // signed, and a byte of 0x80 or more would spread its sign over the result.
    EXPECT_EQ(static_cast<uint8_t>(tga[12]) | static_cast<uint8_t>(tga[13]) << 8, 512);
    EXPECT_EQ(static_cast<uint8_t>(tga[14]) | static_cast<uint8_t>(tga[15]) << 8, 512);
    EXPECT_EQ(tga[16], 24);
    // A zero descriptor means no alpha bits and a first row at the bottom.
    EXPECT_EQ(tga[17], 0);
    uint32_t inked = 0;
    for (uint32_t y = 128; y < 160; ++y)
        for (uint32_t x = 32; x < 64; ++x) {
            // Row y of the texture is row 511 - y of the file. Texel (32, 128) is therefore at 18
            // + (383 * 512 + 32) * 3 = 588402.
            const std::size_t at = 18 + (static_cast<std::size_t>(511 - y) * 512 + x) * 3;
            const uint8_t* texel = rendered.At(x, y);
            ASSERT_EQ(static_cast<uint8_t>(tga[at]), texel[0]) << x << "," << y;
            ASSERT_EQ(static_cast<uint8_t>(tga[at + 2]), texel[2]) << x << "," << y;
            // Counting texels with alpha proves the cell holds a glyph; two blank cells would also
            // compare equal.
            inked += texel[3] != 0;
        }
    EXPECT_GT(inked, 30u);

    // The next start loads the image (the missing font would be logged if it rendered),
    // and its alpha, rebuilt from the brightness, matches the rendered sheet.
    Scene().SetProperty("Font", "missing.ttf");
    ASSERT_TRUE(Build());
    EXPECT_EQ(NewLog().find("Font ["), std::string::npos);
    const Texels reloaded = ReadTexture(console().GetFontTexture());
    ASSERT_EQ(reloaded.width, 512u);
    // Compares all four channels of the whole sheet, so the alpha rebuilt from the saved 24-bit
    // image must be exact, not just close.
    EXPECT_TRUE(reloaded.bgra == rendered.bgra);
    EXPECT_FLOAT_EQ(console().GetGlyphRects()['A'].right, 63.0f / 512);
}

TEST_F(ConsoleDrawingTest, ImageAlphaIsKeptWhenTheFileHasIt)
{
    // 2 x 2, 32-bit with 8 alpha bits: white at alpha 0x40.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    for (int i = 0; i < 4; ++i)
        tga += std::string("\xFF\xFF\xFF\x40", 4);
    WriteBytes("font32.tga", tga);
    // The case differs from the name on disk, so the file is found only if the lookup ignores
    // case.
    Scene().SetProperty("FontFile", "FONT32.TGA");
    ASSERT_TRUE(Build());
    const Texels texels = ReadTexture(console().GetFontTexture());
    // The texture takes the image's own size, not the 512 x 512 passed to Build().
    ASSERT_EQ(texels.width, 2u);
    // White at 0x40 tells the two sources of alpha apart: brightness alone would not give a white
    // texel this value.
    EXPECT_EQ(texels.At(1, 1)[3], 0x40);
    EXPECT_EQ(texels.At(0, 0)[2], 0xFF);
    // The rectangles still follow the 512 grid.
    EXPECT_FLOAT_EQ(console().GetGlyphRects()['A'].left, 32.0f / 512);
}

TEST_F(ConsoleDrawingTest, BadOrUnwritableFontFiles)
{
    // Not an image: logged, rendered instead, and replaced by the rendered image.
    WriteBytes("bad.tga", "this is no image");
    Scene().SetProperty("FontFile", "bad.tga");
    ASSERT_TRUE(Build());
    EXPECT_NE(NewLog().find("bad.tga"), std::string::npos);
    EXPECT_NE(console().GetFontTexture(), nullptr);
    // The file held 16 bytes of text, so the full sheet size shows that it was overwritten.
    EXPECT_EQ(dir.Read("bad.tga").size(), kSheetTgaSize);

    // A folder that does not exist: the font is used all the same, silently.
    Scene().SetProperty("FontFile", "nowhere\\font.tga");
    ASSERT_TRUE(Build());
    EXPECT_NE(console().GetFontTexture(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    // The message about bad.tga was already consumed by the earlier NewLog(), so an empty result
    // speaks for this build alone.
    EXPECT_EQ(NewLog(), "");

    // No FontFile: nothing is written anywhere.
    Scene().SetProperty("FontFile", "");
    ASSERT_TRUE(Build());
    // The walk starts in the working directory, where the first case left bad.tga. A count of one
    // means that neither later build wrote an image.
    int images = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        images += entry.path().extension() == ".tga";
    EXPECT_EQ(images, 1) << "bad.tga only";
}

TEST_F(ConsoleDrawingTest, FontSettingNamesAFontFile)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::font::ReadFontFile(platform::font::kFallbackFontPath, bytes));
    // A copy of the fallback font gives the same pixels whether the named file or the fallback is
    // used. The empty log below is therefore what shows that the named file was found, despite its
    // different case and slash.
    WriteBytes("fonts/Mono.ttf", std::string(bytes.begin(), bytes.end()));
    Scene().SetProperty("Font", "FONTS\\mono.ttf");
    ASSERT_TRUE(Build());
    EXPECT_EQ(NewLog(), "");
    const Texels named = ReadTexture(console().GetFontTexture());

    // A file that is no font: logged, the fallback serves (the same face here).
    WriteBytes("fonts/junk.ttf", "junk");
    Scene().SetProperty("Font", "fonts/junk.ttf");
    ASSERT_TRUE(Build());
    const std::string logged = NewLog();
    EXPECT_NE(logged.find("Font [fonts/junk.ttf]"), std::string::npos) << logged;
    EXPECT_TRUE(ReadTexture(console().GetFontTexture()).bgra == named.bgra);
}

TEST_F(ConsoleDrawingTest, CornerColoursFromSettings)
{
    // One value has a 0x prefix and one has none, and both must parse. The array runs top-left,
    // top-right, bottom-left, bottom-right; the two corners without a setting keep their defaults.
    Scene().SetProperty("Console_X1Y1_ARGB", "FF112233");
    Scene().SetProperty("Console_X2Y2_ARGB", "0x01020304");
    EXPECT_TRUE(console().CreateDeviceObjects(device(), &Scene()));
    const std::array<uint32_t, 4> expected{0xFF112233u, 0x80100A80u, 0x20200AF0u, 0x01020304u};
    EXPECT_EQ(console().GetCornerColours(), expected);
}

TEST_F(ConsoleDrawingTest, SmallTextureCardStillUsesThe512Grid)
{
    // The scene made by SetUp is dropped before its device is replaced.
    scene.reset();
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Minimal(), 640, 480, gfx::Format::X8R8G8B8));
    ASSERT_TRUE(BuildObjects());
    gfx::SurfaceDesc desc;
    ASSERT_NE(console().GetFontTexture(), nullptr);
    ASSERT_EQ(console().GetFontTexture()->GetLevelDesc(0, desc), gfx::kOk);
    // The sheet is half size, but the rectangles are fractions of the texture, so 63/512 still
    // ends 'A' at texel 31.5 of 256.
    EXPECT_EQ(desc.width, 256u);
    EXPECT_FLOAT_EQ(console().GetGlyphRects()['A'].right, 63.0f / 512);
}

TEST_F(ConsoleDrawingTest, ClosedConsoleDrawsNothing)
{
    SetLines({"typed", "message"});
    log().Clear();
    EXPECT_EQ(console().Render(device(), &Scene()), 0);
    // The streamed text is evaluated only when the check fails, that is when there is a first call
    // for front() to return.
    EXPECT_TRUE(log().Calls().empty()) << log().Calls().front().Text();
    EXPECT_EQ(console().GetSlide(), 0.0f);
}

TEST_F(ConsoleDrawingTest, PanelFrameAndTextOfOneFrame)
{
    OpenFully();
    SetLines({"ab", "hello"});
    // A translation with three different values makes the restoring of the matrices at the end of
    // the test visible; an identity would hide it.
    Scene().SetMatrix(1, Matrix4::Translation(5.0f, 6.0f, 7.0f));
    Scene().SetTransforms(device());
    const std::vector<gfx::DrawRecord> draws = Frame();
    ASSERT_EQ(draws.size(), 3u);
    const float h = 2.0f * 20 / 30; // console height 20 of 30, fully out

    // The strip runs bottom-left, top-left, bottom-right, top-right. With h = 4/3 the lower edge
    // lies at 1 - 4/3 = -1/3.
    const gfx::DrawRecord& panel = draws[0];
    EXPECT_EQ(panel.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(panel.primitiveCount, 2u);
    EXPECT_EQ(panel.stride, 24u);
    EXPECT_EQ(panel.vertexShader, gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1);
    EXPECT_FLOAT_EQ(panel.VertexFloat(0, kX), -1.0f);
    EXPECT_FLOAT_EQ(panel.VertexFloat(0, kY), 1.0f - h);
    EXPECT_FLOAT_EQ(panel.VertexFloat(0, kZ), 0.9f);
    EXPECT_EQ(panel.VertexUint(0, kColour), 0x20200AF0u); // bottom-left
    EXPECT_EQ(panel.VertexUint(1, kColour), 0x800A1080u); // top-left
    EXPECT_EQ(panel.VertexUint(2, kColour), 0x200A20F0u); // bottom-right
    EXPECT_EQ(panel.VertexUint(3, kColour), 0x80100A80u); // top-right
    EXPECT_FLOAT_EQ(panel.VertexFloat(3, kX), 1.0f);
    EXPECT_FLOAT_EQ(panel.VertexFloat(3, kY), 1.0f);
    EXPECT_EQ(panel.Render(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(panel.Render(RS::SrcBlend), static_cast<uint32_t>(gfx::BlendFactor::SrcAlpha));
    EXPECT_EQ(panel.Render(RS::DestBlend), static_cast<uint32_t>(gfx::BlendFactor::InvSrcAlpha));
    EXPECT_EQ(panel.Render(RS::DepthEnable), 0u);
    EXPECT_EQ(panel.Render(RS::DepthWriteEnable), 0u);
    EXPECT_EQ(panel.Render(RS::TextureFactor), 0xFFFFFFFFu);
    EXPECT_EQ(panel.textures[0], "");
    EXPECT_EQ(panel.Stage(0, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Modulate));
    EXPECT_EQ(panel.Stage(0, TS::ColorArg1), static_cast<uint32_t>(gfx::TextureArg::Diffuse));
    EXPECT_EQ(panel.Stage(0, TS::ColorArg2), static_cast<uint32_t>(gfx::TextureArg::Factor));
    EXPECT_EQ(panel.Stage(0, TS::AlphaArg1), static_cast<uint32_t>(gfx::TextureArg::Diffuse));
    EXPECT_EQ(panel.Stage(1, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Disable));
    // All three transforms are identity, so the vertices are already in clip space.
    for (gfx::TransformKind kind : {gfx::TransformKind::World, gfx::TransformKind::View, gfx::TransformKind::Projection})
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(panel.transforms[static_cast<uint32_t>(kind)].m[i][j], i == j ? 1.0f : 0.0f);

    const gfx::DrawRecord& frame = draws[1];
    EXPECT_EQ(frame.type, gfx::PrimitiveType::LineStrip);
    // Four segments need five points; the fifth repeats the first to close the rectangle, which
    // lies 0.01 inside the panel.
    EXPECT_EQ(frame.primitiveCount, 4u);
    EXPECT_FLOAT_EQ(frame.VertexFloat(0, kX), -0.99f);
    EXPECT_FLOAT_EQ(frame.VertexFloat(0, kY), 1.0f - h + 0.01f);
    EXPECT_FLOAT_EQ(frame.VertexFloat(2, kY), 0.99f);
    EXPECT_EQ(frame.VertexUint(0, kColour), 0xC8969680u); // alpha 200 at the bottom
    EXPECT_EQ(frame.VertexUint(1, kColour), 0xB4969680u); // 180 at the top
    EXPECT_EQ(frame.VertexUint(4, kColour), frame.VertexUint(0, kColour));

    // ">ab " and "#hello ": 11 glyphs.
    const gfx::DrawRecord& text = draws[2];
    EXPECT_EQ(text.type, gfx::PrimitiveType::TriangleList);
    // Two triangles a glyph: four glyphs for the edit line and seven for the message make 22.
    EXPECT_EQ(text.primitiveCount, 22u);
    // Text has its colour in the specular field, at the same offset 12 as the panel's diffuse one.
    // Stage 1 adds it to the texture, so the 0 on the edit line leaves the glyph's colour
    // unchanged.
    EXPECT_EQ(text.vertexShader, gfx::kFvfXyz | gfx::kFvfSpecular | gfx::kFvfTex1);
    EXPECT_EQ(text.textures[0], log().ResourceName(console().GetFontTexture()));
    EXPECT_EQ(text.Stage(0, TS::ColorArg1), static_cast<uint32_t>(gfx::TextureArg::Texture));
    EXPECT_EQ(text.Stage(0, TS::AlphaArg1), static_cast<uint32_t>(gfx::TextureArg::Texture));
    EXPECT_EQ(text.Stage(0, TS::MipFilter), static_cast<uint32_t>(gfx::TextureFilter::Point));
    EXPECT_EQ(text.Stage(0, TS::MaxMipLevel), 0u);
    EXPECT_EQ(text.Stage(1, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Add));
    EXPECT_EQ(text.Stage(1, TS::ColorArg2), static_cast<uint32_t>(gfx::TextureArg::Specular));
    EXPECT_EQ(text.Stage(2, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Disable));
    EXPECT_EQ(text.Render(RS::DepthEnable), 0u);

    // The first glyph: '>' in the bottom row's first column.
    const float gw = 1.96f / 58, gh = 1.96f / 30;
    // Vertex 0 of a glyph is bottom-left, 1 top-left and 5 top-right. The 58 columns and 30 rows
    // share 1.96 units each way, and the text starts 0.02 inside the panel's left and lower edges.
    const GlyphRect prompt = console().GetGlyphRects()['>'];
    EXPECT_FLOAT_EQ(text.VertexFloat(0, kX), 0.02f - 1.0f);
    EXPECT_FLOAT_EQ(text.VertexFloat(0, kY), 1.02f - h);
    EXPECT_FLOAT_EQ(text.VertexFloat(1, kY), 1.02f - h + gh);
    EXPECT_FLOAT_EQ(text.VertexFloat(5, kX), 0.02f - 1.0f + gw);
    EXPECT_FLOAT_EQ(text.VertexFloat(0, kU), prompt.left);
    EXPECT_FLOAT_EQ(text.VertexFloat(0, kV), prompt.bottom);
    EXPECT_FLOAT_EQ(text.VertexFloat(5, kU), prompt.right);
    EXPECT_FLOAT_EQ(text.VertexFloat(5, kV), prompt.top);
    EXPECT_EQ(text.VertexUint(0, kColour), 0u);
    // The fifth glyph opens the row above: '#'.
    EXPECT_EQ(CodeAt(text.VertexFloat(4 * 6 + 1, kU), text.VertexFloat(4 * 6 + 1, kV)), '#');
    // The edit line takes glyphs 0 to 3, so the next row starts at vertex 4 * 6 = 24, one glyph
    // height higher.
    EXPECT_FLOAT_EQ(text.VertexFloat(4 * 6, kY), 1.02f - h + gh);

    // Depth comes back on and the scene's matrices come back, on the device too.
    EXPECT_EQ(DeviceState(RS::DepthEnable), 1u);
    EXPECT_EQ(DeviceState(RS::DepthWriteEnable), 1u);
    // The translation sits in the fourth row of the matrix, so m[3][0] is x and m[3][1] is y.
    EXPECT_FLOAT_EQ(Scene().GetMatrix(1).m[3][0], 5.0f);
    gfx::Matrix view;
    device()->GetTransform(gfx::TransformKind::View, view);
    EXPECT_FLOAT_EQ(view.m[3][1], 6.0f);
}

TEST_F(ConsoleDrawingTest, CursorUnderscoreDrawnUnderTheCharacter)
{
    OpenFully();
    SetLines({"abc"});
    // One step left from the end of three characters puts the cursor at index 2, before 'c'.
    console().ConsoleEditKey(platform::input::kVkLeft, &Scene());
    ASSERT_EQ(console().GetCursor(), 2);
    console().SetBlink(true);
    const std::vector<gfx::DrawRecord> draws = Frame();
    ASSERT_EQ(draws.size(), 3u);
    const gfx::DrawRecord& text = draws[2];
    // The underscore is an extra glyph, so five characters need six glyphs or 12 triangles.
    ASSERT_EQ(text.primitiveCount, 12u); // '>' 'a' 'b' '_' 'c' ' '
    std::string codes;
    for (uint32_t g = 0; g < 6; ++g)
        codes += static_cast<char>(CodeAt(text.VertexFloat(g * 6 + 1, kU), text.VertexFloat(g * 6 + 1, kV)));
    EXPECT_EQ(codes, ">ab_c ");
    // The underscore is emitted just before 'c' and shares its x position, so the character is
    // drawn over it and nothing shifts right.
    EXPECT_FLOAT_EQ(text.VertexFloat(3 * 6, kX), text.VertexFloat(4 * 6, kX));
    EXPECT_GT(text.VertexFloat(3 * 6, kX), text.VertexFloat(2 * 6, kX));
}

TEST_F(ConsoleDrawingTest, GlyphsBatchedByBufferCapacity)
{
    console().ConsoleExecute("@console cheight 30", true, &Scene());
    // Asserted because the row and glyph counts below hold only for 30 rows.
    ASSERT_EQ(console().GetConsoleHeight(), 30);
    OpenFully();
    // Each message fills a row of 57: its mark, 55 characters and a blank. Thirty rows hold the
    // edit line and 29 messages, so 11 of the 40 do not show.
    std::deque<std::string> lines{""};
    for (int i = 0; i < 40; ++i)
        lines.push_back(std::string(55, 'x'));
    SetLines(lines);
    const std::vector<gfx::DrawRecord> draws = Frame();
    // "> " and 29 rows of 57: 1655 glyphs in batches of 3072 / 6 = 512.
    ASSERT_EQ(draws.size(), 2u + 4u);
    // Three full batches take 1536 glyphs, which leaves 119 glyphs or 238 triangles for the last
    // one.
    const uint32_t expected[] = {1024, 1024, 1024, 2 * (1655 - 3 * 512)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[2 + i].type, gfx::PrimitiveType::TriangleList);
        EXPECT_EQ(draws[2 + i].primitiveCount, expected[i]) << i;
    }
}

TEST_F(ConsoleDrawingTest, SlidesOutAndInInTwentyFrames)
{
    SetLines({"", "message"});
    // Only the open flag is set, so the slide starts at 0 and has to move before the first frame
    // can draw.
    console().SetOpen(true);
    for (int frame = 1; frame <= 20; ++frame)
        ASSERT_FALSE(Frame().empty()) << frame;
    EXPECT_GE(console().GetSlide(), 1.0f);

    console().SetOpen(false);
    for (int frame = 1; frame <= 19; ++frame)
        ASSERT_FALSE(Frame().empty()) << frame;
    // The slide moves before drawing, so the 20th closing frame finds it at 0 and records no draw.
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(console().GetSlide(), 0.0f);
    EXPECT_TRUE(Frame().empty());
}

TEST_F(ConsoleDrawingTest, CursorBlinksEvery22DrawnFrames)
{
    OpenFully();
    SetLines({"abc"});
    std::vector<bool> blink;
    std::vector<uint32_t> glyphsDrawn;
    for (int frame = 0; frame < 44; ++frame) {
        const std::vector<gfx::DrawRecord> draws = Frame();
        blink.push_back(console().GetBlink());
        // The last glyph of the edit line: '_' while the blink is on, ' ' otherwise.
        const gfx::DrawRecord& text = draws.back();
        // Vertex 1 of the last glyph, the corner CodeAt() needs: vertexCount - 6 + 1.
        const uint32_t last = text.vertexCount - 5;
        glyphsDrawn.push_back(static_cast<uint32_t>(CodeAt(text.VertexFloat(last, kU), text.VertexFloat(last, kV))));
    }
    for (int frame = 0; frame < 44; ++frame) {
        // Frames 0 to 20 are off, 21 to 42 are on, which makes 22, and 43 is off again. Checking
        // the drawn glyph as well shows that a change of the blink reaches the same frame.
        const bool on = frame >= 21 && frame < 43;
        EXPECT_EQ(blink[static_cast<std::size_t>(frame)], on) << frame;
        EXPECT_EQ(glyphsDrawn[static_cast<std::size_t>(frame)], on ? '_' : ' ') << frame;
    }
}
