/*
 * Tests a coverage object that gathers the shadow-receiving triangles of models into one vertex
 * list, holds a colour for each vertex and multiplies those colours over the picture. The fixture
 * writes a mesh, loads it as a template and inserts the model before it builds the coverage,
 * because the triangles are gathered at that moment. Text commands and colour files then change
 * the colours, which the tests read back from the vertices or from saved files. Refusals show in
 * the text log, and drawing is checked through the device's recorded calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TemplateTestSupport.h"
#include "core/MaterialDesc.h"
#include "render/ShadowCoverage.h"
#include "scene/ModelObject.h"

namespace pg = platform::gfx;

namespace {

// Hits every ray that starts left of x = 0, `distance` above its start.
class LeftOccluder : public CModelObject {
public:
    // The end of the ray is ignored, so the hit is always `distance` away, whatever length the
    // caller traces. A start at exactly x = 0 misses.
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& /*end*/) override
    {
        if (start.x >= 0.0f)
            return false;
        hit.point = start + Vec3(0.0f, distance, 0.0f);
        return true;
    }
    float distance = 1000.0f;
};

// Builds a colour file: a 32-bit count, then 32 bits for each colour, lowest byte first, so
// 0x80112233 becomes 33 22 11 80. The count is passed apart from the colours so that a test can
// make the two disagree.
std::vector<uint8_t> ColourFile(int32_t count, const std::vector<uint32_t>& colours)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(static_cast<uint32_t>(count));
    for (uint32_t c : colours)
        put(c);
    return bytes;
}

// Repeats the level in all four bytes, alpha included: 100 (0x64) gives 0x64646464. Levels must
// stay within 255, or they carry into the next byte.
uint32_t Grey(uint32_t level) { return level * 0x01010101u; }

class ShadowCoverageTest : public TemplateTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line already uses the scene.
        TemplateTest::SetUp();
        ASSERT_TRUE(scene->ActivateLevel("arena"));
    }

    // A model of the mesh, placed and listed in the level.
    CModelObject* Place(const PmMesh& mesh, const std::string& name, const Vec3& at, const Vec3& scale = {1, 1, 1})
    {
        WritePm(name, mesh);
        auto* model = new CModelObject();
        model->SetTemplate(Load(name));
        model->SetPositionRotation(at, scale, Quaternion(0, 0, 0, 1));
        Insert(model);
        return model;
    }
    void Insert(CSceneObject* object)
    {
        scene->InsertObject(object, level, true);
        // Flushing at once means the object is no longer pending when a test builds coverage or
        // traces rays.
        level->FlushPendingObjects(scene.get());
    }
    void Receive(const char* material, bool on) { scene->GetOrCreateMaterial(material)->receiveshadow = on ? 1 : 0; }

    // One triangle of the cube (template corners 0, 1, 3), stretched 5 times in y: the
    // coverage holds template vertex 3 at (1, 5, -1), 1 at (1, -5, -1), 0 at (-1, -5, -1),
    // each raised by 1.
    CShadowCoverage* OneTriangle()
    {
        PmMesh mesh = fixtures::Cube();
        mesh.triangles.resize(1);
        // The material must receive shadows before the coverage is inserted, or no triangle would
        // be gathered. The stretch puts the upper vertex 10 above the others, out of reach of a
        // small blur.
        Receive("mat0", true);
        Place(mesh, "tri", Vec3(0, 0, 0), Vec3(1, 5, 1));
        CShadowCoverage* coverage = CShadowCoverage::Insert(scene.get());
        EXPECT_NE(coverage, nullptr);
        if (coverage) {
            EXPECT_EQ(coverage->GetVertices().size(), 3u);
        }
        return coverage;
    }
    void Command(CShadowCoverage* coverage, const char* text)
    {
        // String literals come through here with their const cast away, so the handler must not
        // write into the text.
        coverage->OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>(text));
    }
    std::vector<uint32_t> Colours(const CShadowCoverage* coverage)
    {
        std::vector<uint32_t> out;
        for (const CoverageVertex& v : coverage->GetVertices())
            out.push_back(v.color);
        return out;
    }
    // Sets the colours by way of a file, so there must be exactly one for each vertex. A failed
    // ASSERT leaves only this helper, not the calling test.
    void SetColours(CShadowCoverage* coverage, const std::vector<uint32_t>& colours)
    {
        Write("set.bin", ColourFile(static_cast<int32_t>(colours.size()), colours));
        ASSERT_TRUE(coverage->LoadColors("set.bin"));
    }
    // A file that cannot be opened gives an empty list, which then fails the comparison with the
    // expected bytes.
    std::vector<uint8_t> FileBytes(const char* name)
    {
        std::ifstream in(dir.Path() / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

} // namespace

TEST_F(ShadowCoverageTest, OnlyShadowReceivingTrianglesReversedAndRaised)
{
    const struct {
        bool mat0, mat1;
        size_t triangles, vertices;
    } cases[] = {
        {true, false, 6, 7}, // faces 0, 2 and 4 share corner 0
        {false, false, 0, 0},
        {true, true, 12, 8},
    };
    fixtures::CubeOptions options;
    options.materials = 2;
    PmMesh mesh = fixtures::Cube(options);
    SetRecordName(mesh.materials[0].name, "Mat0"); // descriptions are found lower-cased
    Place(mesh, "box", Vec3(10, 0, 0));
    // Each case builds a new coverage after setting the flags, so nothing gathered earlier is
    // carried over. Corners are shared between triangles: three faces that meet at one corner
    // touch 7 of the cube's 8 corners, and all six faces touch 8.
    for (const auto& c : cases) {
        Receive("mat0", c.mat0);
        Receive("mat1", c.mat1);
        CShadowCoverage coverage;
        coverage.InitialUpdate(scene.get(), level);
        EXPECT_EQ(coverage.GetIndices().size(), c.triangles * 3) << c.mat0 << c.mat1;
        EXPECT_EQ(coverage.GetVertices().size(), c.vertices);
        // The box is a single object and makes one part, or none when no triangle of it receives
        // shadows.
        EXPECT_EQ(coverage.GetParts().size(), c.triangles ? 1u : 0u);
        if (c.triangles == 0)
            continue;
        EXPECT_EQ(coverage.GetParts()[0].triangleCount, static_cast<int32_t>(c.triangles));
        EXPECT_EQ(coverage.GetParts()[0].vertexCount, static_cast<int32_t>(c.vertices));
        // The first triangle (template corners 0, 1, 3) comes reversed: 3, 1, 0.
        const std::vector<uint32_t>& indices = coverage.GetIndices();
        // Corner 3 at (1, 1, -1) moves by 10 in x with the model and is raised by 1 in y, which
        // gives (11, 2, -1).
        const Vec3 expected[3] = {Vec3(11, 2, -1), Vec3(11, 0, -1), Vec3(9, 0, -1)};
        for (int k = 0; k < 3; ++k) {
            const CoverageVertex& v = coverage.GetVertices()[indices[k]];
            EXPECT_FLOAT_EQ(v.position.x, expected[k].x);
            EXPECT_FLOAT_EQ(v.position.y, expected[k].y);
            EXPECT_FLOAT_EQ(v.position.z, expected[k].z);
            EXPECT_EQ(v.color, CShadowCoverage::kWhite);
        }
    }
    EXPECT_NE(NewLog().find("CShadowCoverage: 7 vertices 6 triangles total in coverage"), std::string::npos);
}

TEST_F(ShadowCoverageTest, ColoursSaveAndLoadByteExact)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    Command(coverage, "clear");
    Command(coverage, "save white.bin");
    EXPECT_EQ(FileBytes("white.bin"), ColourFile(3, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));

    // The bytes differ within each colour, alpha too, so a swapped order or a lost alpha would
    // show.
    const std::vector<uint32_t> colours = {0x80112233u, 0x00FF00FFu, 0x12345678u};
    SetColours(coverage, colours);
    // The command word is matched whatever its case, as "SAVE" here and "Load" below show.
    Command(coverage, "SAVE saved.bin");
    EXPECT_EQ(FileBytes("saved.bin"), ColourFile(3, colours));
    // Clearing in between makes sure that the colours compared below come from the file.
    Command(coverage, "clear");
    Command(coverage, "Load saved.bin");
    EXPECT_EQ(Colours(coverage), colours);
}

TEST_F(ShadowCoverageTest, BadColourFilesAreRefusedAndChangeNothing)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    const std::vector<uint32_t> colours = {Grey(1), Grey(2), Grey(3)};
    SetColours(coverage, colours);
    // Rendering creates the buffers, so the loop can check that a refused load leaves them in
    // place as well as the colours.
    coverage->Render(device.Get(), scene.get());
    ASSERT_TRUE(coverage->HasBuffers());
    NewLog();

    std::vector<uint8_t> truncated = ColourFile(3, {Grey(9), Grey(9), Grey(9)});
    // Three colours need 4 + 3 x 4 = 16 bytes, so this file is one byte short.
    truncated.pop_back();
    // The header says 3 but four colours follow, 20 bytes in all. The expected line still reports
    // 17, one more than the 16 needed, which is enough to tell that the file is too long.
    std::vector<uint8_t> trailing = ColourFile(3, {Grey(9), Grey(9), Grey(9), Grey(9)});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"another level", ColourFile(4, {Grey(9), Grey(9), Grey(9), Grey(9)}),
         "CShadowCoverage: loading vertices colors failed - 4 vertices (should be 3)\n"},
        {"short header", {3, 0}, "CShadowCoverage: colour file \"bad.bin\" is too short (2 bytes)\n"},
        {"short colours", truncated, "CShadowCoverage: colour file \"bad.bin\" has 15 bytes for 3 colours; not loaded\n"},
        {"trailing bytes", trailing, "CShadowCoverage: colour file \"bad.bin\" has 17 bytes for 3 colours; not loaded\n"},
        {"negative count", ColourFile(-1, {}), "CShadowCoverage: loading vertices colors failed - -1 vertices (should be 3)\n"},
    };
    for (const auto& c : cases) {
        Write("bad.bin", c.bytes);
        Command(coverage, "load bad.bin");
        EXPECT_EQ(NewLog(), c.line) << c.what;
        EXPECT_EQ(Colours(coverage), colours) << c.what;
        EXPECT_TRUE(coverage->HasBuffers()) << c.what;
    }
    Command(coverage, "load missing.bin"); // ignored silently
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ShadowCoverageTest, SaveStaysInsideTheGameFolders)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    NewLog();
    // These cover a step up, a step up hidden behind a subfolder and backslashes, an absolute path
    // and a drive letter.
    for (const char* path : {"../outside.bin", "sub\\..\\..\\outside.bin", "/tmp/outside.bin", "C:\\outside.bin"}) {
        EXPECT_FALSE(coverage->SaveColors(path)) << path;
        EXPECT_NE(NewLog().find("CShadowCoverage: refused to save colours to"), std::string::npos) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "outside.bin"));
    // A save without a file name is refused in the same way.
    Command(coverage, "save");
    EXPECT_NE(NewLog().find("refused"), std::string::npos);
}

TEST_F(ShadowCoverageTest, ColourArithmetic)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    auto* occluder = new LeftOccluder(); // shades the vertex at x = -1 only
    Insert(occluder);
    // In vertex order: the upper one at x = 1, the lower one at x = 1, the lower one at x = -1.
    // For "bc" the first number scales and the second adds, with results held to 0..255: 255
    // doubles, so 100 becomes 200 and 200 stops at 255, while -150 turns 100 into 0 and 200 into
    // 50. The blur works in place, so the last vertex already sees the 19 of the one before, and a
    // vertex without neighbours keeps its colour. "buildshadows" takes a range in percent, in
    // either order; 200 moves halfway to 152, which is 176.
    const std::vector<uint32_t> start = {Grey(100), Grey(0), Grey(200)};
    const struct {
        const char* command;
        std::vector<uint32_t> colours;
    } cases[] = {
        {"bc 0 0", start},
        {"bc 255 0", {Grey(200), Grey(0), Grey(255)}},
        {"bc 0 -150", {Grey(0), Grey(0), Grey(50)}},
        {"bc 0 100", {Grey(200), Grey(100), Grey(255)}},
        {"blur 0", start},
        // Only the two lower vertices lie within 2.5 of each other: 0 and 200 blend to
        // (204 x 0 + 51 x 100) / 256 = 19, then 200 with 19 to (204 x 200 + 51 x 109) / 256 = 181.
        {"blur 2.5", {Grey(100), Grey(19), Grey(181)}},
        // A hit 1000 away moves each byte halfway towards 152.
        {"buildshadows 0 100", {Grey(100), Grey(0), Grey(176)}},
        {"buildshadows 100 0", {Grey(100), Grey(0), Grey(176)}},
        {"buildshadows 0 40", start}, // the first two vertices only
        {"buildshadows", start},
        {"resetbuffers", start},
        {"unknown 1 2", start},
    };
    for (const auto& c : cases) {
        // Commands change the colours in place, so each case starts again from the same three.
        SetColours(coverage, start);
        Command(coverage, c.command);
        EXPECT_EQ(Colours(coverage), c.colours) << c.command;
    }
    Command(coverage, "clear");
    EXPECT_EQ(Colours(coverage), std::vector<uint32_t>(3, CShadowCoverage::kWhite));
    // A percentage range over no vertices must do nothing.
    CShadowCoverage empty;
    empty.OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>("buildshadows 0 100"));
    EXPECT_TRUE(empty.GetVertices().empty());
}

TEST_F(ShadowCoverageTest, LongWordsAreRefused)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    NewLog();
    std::string path;
    // 100 times 3 characters plus the final "x" make the 301 characters named in the log line.
    for (int i = 0; i < 100; ++i)
        path += "ab/";
    Command(coverage, ("save " + path + "x").c_str());
    EXPECT_NE(NewLog().find("CShadowCoverage: command word of 301 characters ignored"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ab"));
}

TEST_F(ShadowCoverageTest, DrawsVisiblePartsMultiplied)
{
    CShadowCoverage* coverage = OneTriangle();
    ASSERT_NE(coverage, nullptr);
    log().Clear();
    EXPECT_EQ(coverage->Render(device.Get(), scene.get()), 0);
    ASSERT_EQ(log().Draws().size(), 1u);
    const pg::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.primitiveCount, 1u);
    // A vertex is three floats of position and a 32-bit colour, 12 + 4 bytes.
    EXPECT_EQ(draw.stride, 16u);
    EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 1, 2}));
    // Source times destination plus nothing: a white vertex leaves the picture as it is, and a
    // grey of 128 darkens it to about half.
    EXPECT_EQ(draw.Render(pg::RenderState::SrcBlend), static_cast<uint32_t>(pg::BlendFactor::DestColor));
    EXPECT_EQ(draw.Render(pg::RenderState::DestBlend), static_cast<uint32_t>(pg::BlendFactor::Zero));
    EXPECT_EQ(draw.Render(pg::RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(draw.Render(pg::RenderState::DepthWriteEnable), 0u);
    // With multiplying, white is the colour that changes nothing, so fog fades the shadow out
    // instead of tinting the scene.
    EXPECT_EQ(draw.Render(pg::RenderState::FogColor), 0xFFFFFFFFu);
    EXPECT_EQ(draw.Stage(0, pg::TextureStageState::ColorOp), static_cast<uint32_t>(pg::TextureOp::SelectArg1));
    // Read from the device after the call, not from the draw record: Render must put back the
    // states it changed for whatever is drawn next.
    EXPECT_EQ(RenderState(pg::RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(RenderState(pg::RenderState::DepthWriteEnable), 1u);
    EXPECT_EQ(log().CountCalls("CreateIndexBuffer"), 1u);

    // Buffers are kept between frames; a hidden, reflected or deleted object draws nothing.
    log().Clear();
    coverage->Render(device.Get(), scene.get());
    EXPECT_EQ(log().CountCalls("CreateIndexBuffer"), 0u);
    scene->SetReflectionPass(true);
    coverage->Render(device.Get(), scene.get());
    scene->SetReflectionPass(false);
    // OneTriangle inserted the model and then the coverage, so the model is the last but one in
    // the level.
    CSceneObject* model = level->GetObject(level->GetObjectCount() - 2);
    ASSERT_NE(model->AsModelObject(), nullptr);
    model->SetVisible(false);
    coverage->Render(device.Get(), scene.get());
    // The single draw belongs to the plain render above; the reflection pass and the hidden model
    // added none.
    EXPECT_EQ(log().Draws().size(), 1u);
}

// Adding the same cube again appends a new part with its own vertices. The highest index is
// 65,543, above the 65,535 that 16 bits can hold, so the index buffer has to be 32 bits wide.
TEST_F(ShadowCoverageTest, WideIndicesPastSixtyFiveThousandVertices)
{
    PmMesh mesh = fixtures::Cube();
    Receive("mat0", true);
    CModelObject* cube = Place(mesh, "cube", Vec3(0, 0, 0));
    CShadowCoverage coverage;
    for (int i = 0; i < 8193; ++i) // 8 vertices each: 65,544 in all
        coverage.AddObject(scene.get(), cube);
    ASSERT_EQ(coverage.GetVertices().size(), 65544u);
    log().Clear();
    coverage.Render(device.Get(), scene.get());
    ASSERT_EQ(log().Draws().size(), 8193u);
    // The last part starts after 8192 x 8 = 65,536 vertices. Cut to 16 bits, this index would be 0
    // and point at the first cube.
    EXPECT_EQ(log().Draws().back().indices.front(), 65536u);
    const auto creations = log().CallTexts("CreateIndexBuffer");
    // All parts share one index buffer, so a single wide part makes the whole buffer wide.
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_NE(creations[0].find("Index32"), std::string::npos) << creations[0];
}
