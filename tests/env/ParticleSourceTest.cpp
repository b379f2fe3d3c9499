// The particle source: emission, motion, timers, drawing into the queue, its text
// commands and its script hooks.
#include <lua.h>

#include <cmath>

#include "ParticleTestSupport.h"
#include "render/RenderQueue.h"
#include "scene/ObjectRegistry.h"
#include "script/ScriptHost.h"

namespace {

class ParticleSourceTest : public ParticleTest {
protected:
    // Functions and globals defined by the text stay in the scene's Lua state, where the source's
    // hooks and LuaNumber find them.
    void RunLua(const std::string& text)
    {
        scene->GetScriptHost()->RunBuffer(scene.get(), text.data(), text.size(), nullptr);
    }
    double LuaNumber(const char* name) { return scene->GetScriptHost()->GetLuaNumber(name); }

    CRenderQueue& Queue() { return *scene->GetRenderQueue(); }
    // Position of vertex i of queued triangle t.
    Vec3 Vertex(int32_t t, int i) { return Queue().GetVertices()[Queue().GetEntry(t).firstVertex + i].position; }

    // Insertions and removals wait in the level until they are flushed. Asking therefore also
    // applies them, and without the flush the answer would describe the level before the change.
    bool InLevel(CSceneObject* object)
    {
        level->FlushPendingObjects(scene.get());
        return level->FindObjectIndex(object) >= 0;
    }
};

void ExpectNear(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(ParticleSourceTest, LoadingStripsTheSpriteNameAndPacksTheColour)
{
    ParticleSystemDesc d;
    // The folder name has a dot too, which must not be taken for the start of the extension.
    d.SetTextureName("Textures.old\\Sprite\\fire.tga");
    d.red = 0x0A, d.green = 0x14, d.blue = 0x1E;
    auto source = Loaded(d);
    EXPECT_EQ(source->Desc().TextureName(), "fire");
    EXPECT_EQ(source->GetSpriteTexture(), scene->FindTexture("fire"));
    // Two failed lookups would also compare equal above, so the texture must be shown to exist.
    EXPECT_NE(source->GetSpriteTexture(), nullptr);
    // Red, green and blue fill the lower three bytes in this order, under a fully opaque alpha.
    EXPECT_EQ(source->GetColor(), 0xFF0A141Eu);

    CParticleSource missing;
    EXPECT_FALSE(missing.LoadDescription(scene.get(), "ParticleSystems\\none.psf"));
}

// Everything up to the last slash of either kind goes first, then the part from the last dot on.
// This order keeps the dot of "old.set" harmless, and "fire.v2.tga" loses only its last ending.
// The result may be empty.
TEST_F(ParticleSourceTest, StripTextureNameKeepsTheBareName)
{
    const struct {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"fire", "fire"},
        {"fire.tga", "fire"},
        {"Sprite\\fire.tga", "fire"},
        {"a/b\\fire", "fire"},
        {"old.set\\fire", "fire"},
        {"fire.v2.tga", "fire.v2"},
        {"Sprite\\", ""},
        {".tga", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CParticleSource::StripTextureName(c.name), c.stripped) << c.name;
}

TEST_F(ParticleSourceTest, EmissionCarriesTheRemainder)
{
    // Emit adds the frame time to the carry and creates a particle while the carry exceeds 1 /
    // rate. At rate 1, four frames of 0.3 reach 1.2, which gives one particle and leaves 0.2. At
    // rate 4 the interval is 0.25: 0.5 gives one particle, and the remaining 0.25 does not exceed
    // it. A rate of 0 or less emits nothing and leaves the carry at 0.
    const struct {
        int32_t rate;
        float dt;
        int frames;
        std::size_t particles;
        float carry;
    } cases[] = {
        {1, 0.3f, 3, 0, 0.9f},
        {1, 0.3f, 4, 1, 0.2f}, // the first particle on the fourth frame
        {4, 0.5f, 1, 1, 0.25f}, // "exceeds": an exact interval left over waits
        {0, 5.0f, 1, 0, 0.0f},
        {-5, 5.0f, 1, 0, 0.0f},
    };
    for (const auto& c : cases) {
        CParticleSource source;
        source.Desc() = Straight(c.rate);
        for (int i = 0; i < c.frames; ++i)
            source.Emit(scene.get(), c.dt);
        EXPECT_EQ(source.GetParticles().size(), c.particles) << c.rate << " " << c.frames;
        EXPECT_NEAR(source.GetCarry(), c.carry, 1e-5f) << c.rate << " " << c.frames;
    }
}

TEST_F(ParticleSourceTest, LongFrameEmitsWholeSecondsFirst)
{
    CParticleSource source;
    source.Desc() = Straight(10);
    // Each whole second creates ten particles and then moves all by one second, at 100 units per
    // second. The first ten have thus gone 200 units, the next ten 100, and those of the last half
    // second none.
    source.Emit(scene.get(), 2.5f);
    const auto& p = source.GetParticles();
    ASSERT_EQ(p.size(), 25u); // 10 + 10 in whole seconds, then 0.5 s at 0.1 s each
    EXPECT_NEAR(p[0].distance, 200.0f, 0.01f);
    EXPECT_NEAR(p[10].distance, 100.0f, 0.01f);
    EXPECT_EQ(p[20].distance, 0.0f);
    EXPECT_NEAR(source.GetCarry(), 0.0f, 1e-6f);

    // A frame moves everything by the whole frame time after emitting.
    CParticleSource framed;
    framed.Desc() = Straight(10);
    framed.Advance(scene.get(), 2.5f);
    ASSERT_EQ(framed.GetParticles().size(), 25u);
    // Advance adds 2.5 s of motion, or 250 units, to what Emit gave: 200 + 250 for the first
    // particle and 0 + 250 for the last.
    EXPECT_NEAR(framed.GetParticles()[0].distance, 450.0f, 0.01f);
    EXPECT_NEAR(framed.GetParticles()[24].distance, 250.0f, 0.01f);
}

TEST_F(ParticleSourceTest, LiveParticlesAreCapped)
{
    CParticleSource source;
    // Half a second at this rate asks for a million particles, more than the cap lets through.
    source.Desc() = Straight(2000000);
    source.Emit(scene.get(), 0.5f);
    EXPECT_EQ(source.GetParticles().size(), CParticleSource::kMaxParticles);
    source.Emit(scene.get(), 0.5f);
    EXPECT_EQ(source.GetParticles().size(), CParticleSource::kMaxParticles);
    const std::string log = NewLog();
    const std::size_t first = log.find("no more are emitted");
    ASSERT_NE(first, std::string::npos);
    // Both calls ran into the cap, but the message is logged only once.
    EXPECT_EQ(log.find("no more are emitted", first + 1), std::string::npos);
}

TEST_F(ParticleSourceTest, BurstWithoutRateRemovesTheSourceOnceItsParticlesDie)
{
    CParticleSource source;
    ParticleSystemDesc d = Straight(0);
    d.burst = 3;
    d.travelDistance = 10.0f;
    source.Desc() = d;
    scene->InsertObject(&source, level, false);
    // The burst is created here, at once. With a rate of 0 no particles follow, so the source has
    // nothing left to do when these three are gone.
    source.InitialUpdate(scene.get(), level);
    ASSERT_EQ(source.GetParticles().size(), 3u);
    ASSERT_TRUE(InLevel(&source));

    source.Advance(scene.get(), 0.05f); // 5 of 10 units
    EXPECT_EQ(source.GetParticles().size(), 3u);
    EXPECT_TRUE(InLevel(&source));
    // At 100 units per second this adds 6 to the 5 already travelled, and 11 is beyond the limit
    // of 10. The particles die and the source asks for its removal in the same call.
    source.Advance(scene.get(), 0.06f);
    EXPECT_TRUE(source.GetParticles().empty());
    EXPECT_FALSE(InLevel(&source));
}

TEST_F(ParticleSourceTest, TimersDelayHoldAndEndTheSource)
{
    CParticleSource delayed;
    delayed.Desc() = Straight(10);
    delayed.SetStartDelay(0.5f);
    delayed.Advance(scene.get(), 0.25f);
    // The two quarter seconds use up the delay of 0.5 exactly, and the frame that ends it still
    // emits nothing.
    delayed.Advance(scene.get(), 0.25f);
    EXPECT_TRUE(delayed.GetParticles().empty());
    delayed.Advance(scene.get(), 0.25f);
    EXPECT_FALSE(delayed.GetParticles().empty());

    CParticleSource holding;
    holding.Desc() = Straight(10);
    holding.SetActiveTime(0.3f);
    holding.Advance(scene.get(), 0.3f);
    // A copy, because the next Advance works on the same vector.
    const std::vector<Particle> before = holding.GetParticles();
    ASSERT_FALSE(before.empty());
    // The active time is used up by now. The source then freezes: it neither emits nor moves its
    // particles, but keeps them.
    holding.Advance(scene.get(), 0.3f);
    ASSERT_EQ(holding.GetParticles().size(), before.size());
    ExpectNear(holding.GetParticles()[0].position, before[0].position);

    CParticleSource ending;
    ending.Desc() = Straight(10);
    ending.SetLifetime(0.1f);
    scene->InsertObject(&ending, level, false);
    ASSERT_TRUE(InLevel(&ending));
    ending.Advance(scene.get(), 0.1f);
    EXPECT_TRUE(InLevel(&ending));
    // The first frame brought the lifetime to 0, which still counts as alive; this one ends the
    // source, which stops updating and drawing and leaves the level.
    ending.Advance(scene.get(), 0.1f);
    EXPECT_FALSE(ending.IsUpdatable());
    EXPECT_FALSE(ending.IsRenderable());
    EXPECT_FALSE(InLevel(&ending));
}

TEST_F(ParticleSourceTest, TrianglesPerParticle)
{
    // A billboard takes 2 triangles, and a trail of n points adds 2 for each of its n - 1
    // sections: 4 points give 2 + 6 = 8, and 16 points give 2 + 30 = 32. A charge takes 30 whether
    // or not a trail is set.
    const struct {
        bool charge;
        bool trace;
        int32_t count;
        int32_t perParticle;
    } cases[] = {
        {false, false, 4, 2},
        {false, true, 1, 2}, // a one-point trail draws the billboard only
        {false, true, 0, 2},
        {false, true, 4, 8},
        {false, true, 40, 32}, // the count stops at the trail's 16 points
        {true, false, 1, 30},
        {true, true, 4, 30},
    };
    for (const auto& c : cases) {
        auto source = Loaded(Straight(0));
        for (int i = 0; i < 3; ++i)
            source->CreateParticle(scene.get());
        source->SetChargeParams(c.charge, 10.0f, 20.0f);
        source->SetTraceParams(c.trace, nullptr, c.count, 4.0f);
        source->UpdateParticles(scene.get(), 0.1f);
        // The queue gathers entries over all renders, so it has to be emptied for each case.
        scene->ResetRenderQueue();
        EXPECT_EQ(source->Render(nullptr, scene.get()), 3 * c.perParticle) << c.charge << c.trace << c.count;
        EXPECT_EQ(Queue().GetEntryCount(), 3 * c.perParticle);
    }
}

TEST_F(ParticleSourceTest, FadeScalesAlphaOrSize)
{
    // Fade 1 scales the alpha, 2 the size and 3 both, while 7 leaves both alone. Blend 1 gives
    // queue kind 6; 0 and 2 give kind 2.
    const struct {
        uint8_t fade;
        uint8_t blend;
        uint32_t alpha;
        float halfWidth;
        int32_t kind;
    } cases[] = {
        {0, 1, 255, 5.0f, 6}, {1, 1, 127, 5.0f, 6}, {2, 1, 255, 2.5f, 6},
        {3, 0, 127, 2.5f, 2}, {7, 2, 255, 5.0f, 2},
    };
    for (const auto& c : cases) {
        ParticleSystemDesc d = Straight(0, 0.0f);
        d.fade = c.fade;
        d.blend = c.blend;
        d.travelDistance = 100.0f;
        auto source = Loaded(d);
        source->CreateParticle(scene.get());
        // Placed halfway along its travel of 100, so the fade factor is 0.5. The alpha of 127.5 is
        // cut to 127, and the half width goes from 5 to 2.5.
        source->Particles()[0].distance = 50.0f;
        scene->ResetRenderQueue();
        ASSERT_EQ(source->Render(nullptr, scene.get()), 2);
        EXPECT_EQ(Queue().GetEntry(0).textureFactor >> 24, c.alpha) << int(c.fade);
        EXPECT_EQ(Queue().GetEntry(0).textureFactor & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(Queue().GetEntry(0).kind, c.kind);
        EXPECT_NEAR(Vertex(0, 1).x - Vertex(0, 0).x, 2.0f * c.halfWidth, 1e-4f) << int(c.fade);
    }
}

TEST_F(ParticleSourceTest, QuadAxesFollowTheAngleAndTheFlatFlag)
{
    // P is (100, 0, 0) and the half axes have lengths 5 and 10. Unturned, the corner is (100 - 5,
    // -10, 0). A quarter turn makes X = (0, 5, 0) and Y = (-10, 0, 0), hence (110, -5, 0). The
    // flat case has X = (5, 0, 0) and Y = (0, 0, 10), hence (95, 0, -10).
    const struct {
        float angle;
        bool flat;
        Vec3 firstCorner; // P - X - Y, moved by the source's transform
    } cases[] = {
        {0.0f, false, {95, -10, 0}},
        {1.5707964f, false, {110, -5, 0}},
        {1.5707964f, true, {95, 0, -10}},
    };
    for (const auto& c : cases) {
        ParticleSystemDesc d = Straight(0, 0.0f);
        d.flags = c.flat ? ParticleSystemDesc::kFlagFlat : 0;
        auto source = Loaded(d);
        source->SetTransform(Matrix4::Translation(100, 0, 0));
        source->CreateParticle(scene.get());
        source->Particles()[0].angle = c.angle;
        scene->ResetRenderQueue();
        ASSERT_EQ(source->Render(nullptr, scene.get()), 2);
        ExpectNear(Vertex(0, 0), c.firstCorner);
        EXPECT_EQ(Queue().GetVertices()[0].u, 0.0f);
        EXPECT_EQ(Queue().GetVertices()[2].v, 1.0f);
    }
}

TEST_F(ParticleSourceTest, NothingIsDrawnWhenSkipped)
{
    CParticleSource unloaded; // no sprite texture
    unloaded.CreateParticle(scene.get());
    EXPECT_EQ(unloaded.Render(nullptr, scene.get()), 0);

    auto source = Loaded(Straight(0));
    source->CreateParticle(scene.get());
    source->SetUnderwater(true); // the level has no water: never under it
    EXPECT_EQ(source->Render(nullptr, scene.get()), 0);
    source->SetUnderwater(false);

    scene->SetReflectionPass(true);
    source->SetDrawInReflections(false);
    EXPECT_EQ(source->Render(nullptr, scene.get()), 0);
    source->SetDrawInReflections(true);
    EXPECT_EQ(source->Render(nullptr, scene.get()), 2);
    scene->SetReflectionPass(false);
    // The queue was not emptied in between, so a total of 2 also shows that the three skipped
    // renders queued nothing.
    EXPECT_EQ(Queue().GetEntryCount(), 2);
}

TEST_F(ParticleSourceTest, TextCommands)
{
    // Words match in upper or lower case after leading blanks, and text after the number is
    // ignored. A missing number counts as 0, and a negative rate is stored as it is. For uwmode, a
    // number other than 0 means on. An unknown or empty command leaves the rate at its initial 1.
    const struct {
        const char* text;
        bool underwaterBefore;
        int32_t rate;
        bool underwater;
    } cases[] = {
        {"PPS 5", false, 5, false},
        {"  pps\t12 extra words here and more", false, 12, false},
        {"pps", false, 0, false},
        {"pps -3", false, -3, false},
        {"uwmode 2", false, 1, true},
        {"UWMODE 0", true, 1, false},
        {"ppsx 9", false, 1, false},
        {"", false, 1, false},
    };
    for (const auto& c : cases) {
        CParticleSource source;
        source.SetUnderwater(c.underwaterBefore);
        source.OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>(c.text));
        EXPECT_EQ(source.GetRate(), c.rate) << c.text;
        EXPECT_EQ(source.IsUnderwater(), c.underwater) << c.text;
        // Three seconds are enough for a particle even at the lowest positive rate, 1 per second.
        source.Emit(scene.get(), 3.0f);
        EXPECT_EQ(source.GetParticles().empty(), c.rate <= 0) << c.text;
    }
    CParticleSource other;
    // Another kind of message is ignored before its data is looked at, so null does no harm here.
    other.OnCommand(scene.get(), kMsgConsoleLine, nullptr);
    EXPECT_EQ(other.GetRate(), 1);
}

TEST_F(ParticleSourceTest, UnderwaterParticlesWrapAroundTheCamera)
{
    const float cx = scene->GetCameraPosition().x;
    // The box reaches 300 to each side of the camera. A particle outside it is shifted by whole
    // multiples of 600: 301 becomes -299, and 1000 becomes 1000 - 1200 = -200. Exactly 300 is
    // still inside and stays, while 900 lands on the far edge at -300.
    const struct {
        float x;
        float wrapped;
    } cases[] = {{300, 300}, {301, -299}, {900, -300}, {1000, -200}, {-301, 299}, {-1000, 200}};
    CParticleSource source;
    source.SetUnderwater(true);
    for (const auto& c : cases) {
        Particle p;
        p.position = Vec3(cx + c.x, scene->GetCameraPosition().y, scene->GetCameraPosition().z);
        // A frame time of 0 keeps the particle from moving by itself, so the change in x is the
        // wrap alone.
        source.UpdateParticle(scene.get(), p, 0.0f);
        EXPECT_NEAR(p.position.x - cx, c.wrapped, 1e-3f) << c.x;
        EXPECT_FALSE(p.dead);
    }
}

TEST_F(ParticleSourceTest, TrailKeepsTheNewestPointLast)
{
    CParticleSource source;
    source.Desc() = Straight(0);
    source.SetTraceParams(true, nullptr, 3, 1.0f);
    Particle p;
    p.velocity = Vec3(1, 0, 0);
    // Each update shifts the first three points down by one and writes the new position into the
    // third. In x they read 0, 0, 1 after the first update and 0, 1, 2 after the second.
    source.UpdateParticle(scene.get(), p, 1.0f);
    source.UpdateParticle(scene.get(), p, 1.0f);
    ExpectNear(p.trail[0], Vec3(0, 0, 0));
    ExpectNear(p.trail[1], Vec3(1, 0, 0));
    ExpectNear(p.trail[2], Vec3(2, 0, 0));
    ExpectNear(p.trail[3], Vec3(0, 0, 0)); // beyond the count: untouched
}

TEST_F(ParticleSourceTest, CreationFunctionReplacesTheParticle)
{
    // The function receives the particle's default values with the handles of the source and its
    // parent. Its nine results replace position, width, height, angle and velocity, in this order.
    RunLua("function make(x, y, z, w, h, a, vx, vy, vz, src, parent)\n"
           "  seen_source = src; seen_parent = parent; seen_w = w\n"
           "  return 1, 2, 3, 4, 5, 0.5, 7, 8, 9\n"
           "end\n"
           "function broken() error('no particle') end\n");
    CParticleSource parent;
    CParticleSource source;
    source.Desc() = Straight(0);
    source.SetParent(&parent);
    source.SetCreationFunction("make");
    ASSERT_TRUE(source.CreateParticle(scene.get()));
    // This refers into the vector, which the next creation may reallocate; it is not used after
    // that, and the second particle is fetched by index.
    const Particle& p = source.GetParticles()[0];
    ExpectNear(p.position, Vec3(1, 2, 3));
    EXPECT_EQ(p.width, 4.0f);
    EXPECT_EQ(p.height, 5.0f);
    EXPECT_EQ(p.angle, 0.5f);
    ExpectNear(p.velocity, Vec3(7, 8, 9));
    // The last trail point also starts at the scripted position, so a trail does not stretch from
    // the old emission point.
    ExpectNear(p.trail[15], Vec3(1, 2, 3));
    EXPECT_EQ(LuaNumber("seen_source"), static_cast<double>(ObjectToHandle(&source)));
    EXPECT_EQ(LuaNumber("seen_parent"), static_cast<double>(ObjectToHandle(&parent)));
    // The script sees the width before its own result of 4 replaces it.
    EXPECT_EQ(LuaNumber("seen_w"), 10.0);

    source.SetCreationFunction("broken");
    source.SetEmissionPoint(Vec3(6, 6, 6));
    // A script error does not cost the particle: it is still created, with its default size and at
    // the emission point.
    ASSERT_TRUE(source.CreateParticle(scene.get()));
    ExpectNear(source.GetParticles()[1].position, Vec3(6, 6, 6));
    EXPECT_EQ(source.GetParticles()[1].width, 10.0f);
}

TEST_F(ParticleSourceTest, UpdateAndRenderHooksGetTheHandle)
{
    RunLua("function fx(h) updated = h end\nfunction fxRender(h) rendered = h end\n");
    auto source = Loaded(Straight(0));
    // One name sets both hooks: "fx" is called on updates, and the same name with "Render" added
    // is called when drawing.
    source->SetUpdateFunction("fx");
    source->Advance(scene.get(), 0.1f);
    const double handle = ObjectToHandle(source.get());
    EXPECT_EQ(LuaNumber("updated"), handle);
    // Advance calls only the update hook; rendered is not set yet, and a missing global reads as
    // 0.
    EXPECT_EQ(LuaNumber("rendered"), 0.0);
    source->Render(nullptr, scene.get());
    EXPECT_EQ(LuaNumber("rendered"), handle);
}

} // namespace
