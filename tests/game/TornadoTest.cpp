/*
 * Runs a tornado inside a test scene and checks what a caller can observe: its force field, the
 * triangles it queues, its particles, its log lines and its script hook. The fixture writes the
 * smoke texture to disk and then initialises the tornado, which registers a vortex with the
 * scene's force field manager. After that, the first rendered frame only places the particles, so
 * tests that count triangles spend one frame before they expect output. Properties are set as
 * text, and their effect is checked after a later frame. The last test needs no scene and checks
 * the curve function alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileRoutines.h"
#include "core/Random.h"
#include "env/ForceFields.h"
#include "game/Tornado.h"
#include "scene/ForceFieldManager.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneTestSupport.h"

namespace {

// A tornado in a scene, with a smoke sprite where the tornado looks for it.
class TornadoTest : public SceneTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Dir().Path() / "Textures" / "sprite");
        // Three bytes a pixel: 4 x 4 x 3 = 48 bytes, all 200.
        const std::vector<uint8_t> grey(4 * 4 * 3, 200);
        ASSERT_EQ(WriteTga24((Dir().Path() / "Textures" / "sprite" / "smoke5.tga").string().c_str(), 4, 4,
                             grey.data()),
                  1);
        // Comes after the file is written, because the tests expect the tornado to hold the
        // texture the scene finds as "smoke5".
        ASSERT_TRUE(tornado.InitialUpdate(&Scene(), nullptr));
    }
    // The vortex sits in the scene's manager rather than in the tornado, so it is dropped here
    // while both still exist.
    void TearDown() override { Scene().GetForceFields()->Clear(); }

    // One frame of the tornado into an emptied queue; answers the triangles queued.
    int32_t Frame()
    {
        // Emptied first, so the count covers this frame alone. Render must answer 1, which it does
        // only while the tornado is shown; a hidden one has to be rendered directly.
        Scene().ResetRenderQueue();
        EXPECT_EQ(tornado.Render(nullptr, &Scene()), 1);
        return Scene().GetRenderQueue()->GetEntryCount();
    }

    void Console(const char* word)
    {
        CommandArgs args;
        args.words = {word};
        tornado.OnCommand(&Scene(), kMsgConsoleLine, &args);
    }

    CMyrrowenTornado tornado;
};

} // namespace

TEST_F(TornadoTest, KeepsOneEndlessVortexByIdAndItsSprite)
{
    qimScene& scene = Scene();
    EXPECT_EQ(tornado.GetClassId(), kClassTornado);
    CForceFieldManager& fields = *scene.GetForceFields();
    ASSERT_EQ(fields.GetCount(), 1);
    // The field is looked up through the scene on each call, which is why the same call can answer
    // null once the manager has been cleared. The local pointer is not used after that point.
    const CForceField* vortex = tornado.GetVortexField(&scene);
    ASSERT_NE(vortex, nullptr);
    EXPECT_EQ(vortex, fields.GetAt(0));
    EXPECT_EQ(vortex->GetKind(), CForceField::kVortex);
    EXPECT_EQ(vortex->GetLifetime(), -1.0f);
    EXPECT_EQ(vortex->GetRadius(), 1000.0f);
    ASSERT_NE(tornado.GetTexture(), nullptr);
    EXPECT_EQ(tornado.GetTexture(), scene.FindTexture("smoke5"));

    // Initialised again, it keeps the vortex it has.
    ASSERT_TRUE(tornado.InitialUpdate(&scene, nullptr));
    EXPECT_EQ(fields.GetCount(), 1);

    // Once the manager drops the field, the tornado holds nothing that dangles.
    fields.Clear();
    EXPECT_EQ(tornado.GetVortexField(&scene), nullptr);
}

TEST_F(TornadoTest, ThePlacingFrameDrawsNothingAndTheNext1600Triangles)
{
    // A fixed seed makes the random placing repeat from run to run.
    SRand15(5);
    EXPECT_TRUE(tornado.NeedsPlacing());
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(tornado.NeedsPlacing());
    // Two triangles make one sprite quad, so 1600 triangles are 800 sprites.
    ASSERT_EQ(Frame(), CMyrrowenTornado::kTrianglesPerFrame);
    ASSERT_EQ(CMyrrowenTornado::kTrianglesPerFrame, 1600);

    const CRenderQueue& queue = *Scene().GetRenderQueue();
    for (int32_t i = 0; i < queue.GetEntryCount(); ++i) {
        const RenderQueueEntry& entry = queue.GetEntry(i);
        ASSERT_EQ(entry.texture, tornado.GetTexture());
        ASSERT_EQ(entry.kind, 2);
        // Takes the lowest byte as the grey and rebuilds the whole factor from it, so unequal
        // channels or an alpha other than 0x80 fail. A grey of 0x14 must give 0x80141414.
        const uint32_t grey = entry.textureFactor & 0xFF;
        ASSERT_EQ(entry.textureFactor, 0x80000000u | grey << 16 | grey << 8 | grey) << i;
    }
    // Each sprite is a 300 x 500 quad facing the camera (the identity view: x right, y up).
    const VertexPNT2* v = queue.GetVertices() + queue.GetEntry(0).firstVertex;
    EXPECT_NEAR(v[1].position.x - v[0].position.x, 300.0f, 1e-3f);
    EXPECT_NEAR(v[2].position.y - v[1].position.y, 500.0f, 1e-3f);
    EXPECT_EQ(v[2].position.z, v[0].position.z);

    // A device reset places them anew.
    tornado.CreateDeviceObjects(nullptr, &Scene());
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Frame(), 1600);
}

TEST_F(TornadoTest, BrightnessIsAddedAndKeptWithinAByte)
{
    struct Case {
        const char* clr;
        // Zero can stand for "varies" because a real factor has 0x80 in its alpha byte and is
        // never zero, even for black.
        uint32_t factor; // 0 when the grey varies
    };
    // The unbrightened grey is at most 50, so adding 300 passes 255 and is held there, while
    // adding -300 falls below 0 and is held at black.
    const Case cases[] = {
        {"300", 0x80FFFFFFu},
        {"-300", 0x80000000u},
        {"", 0u},
    };
    // Spends the placing frame, so each frame in the loop draws its full 1600 triangles.
    Frame();
    for (const Case& c : cases) {
        tornado.SetProperty("clr", c.clr);
        Frame();
        const CRenderQueue& queue = *Scene().GetRenderQueue();
        ASSERT_EQ(queue.GetEntryCount(), 1600);
        // Each starts at the far end of its range, so the first entry replaces both.
        uint32_t darkest = 255, brightest = 0;
        for (int32_t i = 0; i < queue.GetEntryCount(); ++i) {
            const uint32_t factor = queue.GetEntry(i).textureFactor;
            if (c.factor) {
                ASSERT_EQ(factor, c.factor) << c.clr;
            }
            darkest = std::min(darkest, factor & 0xFF);
            brightest = std::max(brightest, factor & 0xFF);
        }
        if (!c.factor) {
            // Without a brightness: 5 k + floor(15 (sin + 1)), k = 1..4.
            EXPECT_GE(darkest, 5u);
            // The smallest grey is 5 x 1 + 0 = 5, the largest 5 x 4 + 30 = 50.
            EXPECT_LE(brightest, 50u);
        }
    }
}

TEST_F(TornadoTest, AParticlePastTheTopStartsAgainAtTheFoot)
{
    tornado.SetProperty("pos", "100 20 -50");
    SRand15(9);
    Frame();
    const Vec3 foot(100.0f, 20.0f, -50.0f);
    EXPECT_EQ(tornado.GetPosition().x, foot.x);
    std::vector<bool> wrapped(CMyrrowenTornado::kParticleCount, false);
    std::vector<float> last(CMyrrowenTornado::kParticleCount);
    for (int32_t i = 0; i < CMyrrowenTornado::kParticleCount; ++i)
        last[static_cast<size_t>(i)] = tornado.GetParticle(i).s;
    // A particle starting at s = 0 needs 1 / 0.0045, so 223 frames, to pass the top; 230 leaves a
    // few to spare. The queue is not emptied here, as only the particles are read.
    for (int frame = 0; frame < 230; ++frame) {
        tornado.Render(nullptr, &Scene());
        for (int32_t i = 0; i < CMyrrowenTornado::kParticleCount; ++i) {
            const CMyrrowenTornado::Particle& p = tornado.GetParticle(i);
            // s otherwise only rises, so a fall marks a restart. It restarts at exactly 0 and the
            // overshoot is lost: 0.998 + 0.0045 = 1.0025 becomes 0, not 0.0025.
            if (p.s < last[static_cast<size_t>(i)]) {
                wrapped[static_cast<size_t>(i)] = true;
                ASSERT_EQ(p.s, 0.0f);
                EXPECT_GT(last[static_cast<size_t>(i)] + 0.0045f, 1.0f);
                // At the foot the funnel has no width: only the particle's own offset.
                EXPECT_NEAR(p.position.y, foot.y, 1e-3f);
                // Distance in the ground plane only; the height was compared on its own above.
                const float away = std::hypot(p.position.x - foot.x, p.position.z - foot.z);
                EXPECT_NEAR(away, p.extraRadius, 1e-2f);
            }
            last[static_cast<size_t>(i)] = p.s;
        }
    }
    // s rises 0.0045 a frame, so in 230 frames every particle passes the top.
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), true), CMyrrowenTornado::kParticleCount);
}

TEST_F(TornadoTest, ARefusedPositionKeepsTheLastOneAndIsLoggedOnce)
{
    tornado.SetProperty("pos", "1 2 3");
    Frame();
    // One bad number refuses the whole triple: x stays 1 rather than becoming 4, and z stays 3
    // rather than 6. Two frames follow, so a message written every frame would show up twice in
    // the log.
    tornado.SetProperty("pos", "4 five 6");
    Frame();
    Frame();
    EXPECT_EQ(tornado.GetPosition().x, 1.0f);
    EXPECT_EQ(tornado.GetPosition().z, 3.0f);
    const std::string log = Dir().Read("log.txt");
    const size_t first = log.find("\"4 five 6\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("\"4 five 6\"", first + 1), std::string::npos);
}

TEST_F(TornadoTest, TsHidesAndShowsTheFunnel)
{
    Frame();
    Console("ts");
    EXPECT_FALSE(tornado.IsEnabled());
    Scene().ResetRenderQueue();
    // Called directly because Frame expects an answer of 1, and a hidden tornado answers 0.
    EXPECT_EQ(tornado.Render(nullptr, &Scene()), 0);
    EXPECT_EQ(Scene().GetRenderQueue()->GetEntryCount(), 0);
    Console("ts");
    // The first frame after showing it again already draws, so hiding does not cause a new
    // placing.
    EXPECT_EQ(Frame(), 1600);

    const std::string log = Dir().Read("log.txt");
    const size_t off = log.find("Smerch OFF");
    ASSERT_NE(off, std::string::npos);
    // Searching from the OFF line onwards also proves the order of the two messages.
    EXPECT_NE(log.find("Smerch ON", off), std::string::npos);
}

TEST_F(TornadoTest, UpdateCallsTheScriptHookWithItsHandle)
{
    // The hook must be defined before Update runs. It copies its argument into a global that
    // starts at 0, so a hook that was not called leaves 0 behind.
    const std::string script = "seen = 0 function tornado_Update(h) seen = h end";
    Scene().GetScriptHost()->RunBuffer(&Scene(), script.data(), script.size(), nullptr);
    EXPECT_TRUE(tornado.Update(&Scene()));
    EXPECT_EQ(Scene().GetScriptHost()->GetLuaNumber("seen"), static_cast<float>(ObjectToHandle(&tornado)));
}

TEST(Tornado, HermiteCurveMeetsItsEndsAlongItsTangents)
{
    const Vec3 p0(0, 0, 0), t0(0, 300, 0), p1(100, 50, 0), t1(400, 0, 0);
    const Vec3 start = HermitePoint(p0, t0, p1, t1, 0.0f);
    const Vec3 end = HermitePoint(p0, t0, p1, t1, 1.0f);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_FLOAT_EQ(end.x, 100.0f);
    EXPECT_FLOAT_EQ(end.y, 50.0f);
    // The tangents are measured as slopes over a short step. On a cubic Hermite curve the y slope
    // over the first 0.001 comes to about 299.55 instead of 300, so the tolerance of 1 covers the
    // error of the step.
    const float h = 1e-3f;
    const Vec3 leaving = (HermitePoint(p0, t0, p1, t1, h) - start) * (1.0f / h);
    const Vec3 arriving = (end - HermitePoint(p0, t0, p1, t1, 1.0f - h)) * (1.0f / h);
    EXPECT_NEAR(leaving.y, 300.0f, 1.0f);
    EXPECT_NEAR(leaving.x, 0.0f, 1.0f);
    EXPECT_NEAR(arriving.x, 400.0f, 1.0f);
    EXPECT_NEAR(arriving.y, 0.0f, 1.0f);
}
