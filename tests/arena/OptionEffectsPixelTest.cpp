// The options a player sets, seen in a game in the desert arena through the real
// scripts: "Characters Detail" thins the figures or draws them whole, "Special effects"
// takes the arena's decoration (storm, blowing dust, flying papers) away and gives it
// back while the game runs, and a restart with both saved starts the arena that way.
#include <fstream>

#include "ArenaGameFixture.h"
#include "env/FlyingPapers.h"
#include "env/ParticleSource.h"
#include "scene/SceneFrame.h"

namespace {

class OptionEffectsPixelTest : public ArenaGameFixture {
protected:
    // A quick start in the desert, played until its board stands and the fade is over.
    void StartInTheDesert()
    {
        QuickStartOptions options;
        options.arena = "desert";
        m_quick = Start(options);
        for (int frame = 0; frame < 400 && !Ready(); ++frame)
            m_frame->FrameTick();
        ASSERT_TRUE(Ready()) << Log();
    }
    bool Ready()
    {
        CMyrrowenApplication* application = GetGameApplication(&Scene());
        return m_quick && m_quick->GetBoard() && application && application->GetFader()->GetAlpha() == 0.0f;
    }
    void Frames(int count)
    {
        for (int frame = 0; frame < count; ++frame)
            m_frame->FrameTick();
    }
    void SetNumber(const char* name, float value) { Scene().GetScriptHost()->SetLuaNumber(name, value); }

    // The triangles the figures drew last frame, and how many drew their whole mesh.
    struct Figures {
        int32_t vertices = 0, whole = 0, count = 0;
    };
    Figures FigureDetail()
    {
        Figures f;
        for (int32_t side = 0; side < 2; ++side)
            for (CMyrrowenFigure* figure : m_quick->GetBoard()->GetFigureSet(side).all) {
                if (!figure->IsRenderable() || !figure->GetTemplate())
                    continue;
                const int32_t limit = figure->GetLastVertexLimit();
                f.vertices += limit;
                f.whole += limit >= figure->GetTemplate()->GetVertexCount() ? 1 : 0;
                ++f.count;
            }
        return f;
    }

    // The decoration that shows: the blowing dust's running sources, live papers, the
    // weather.
    struct Decoration {
        int32_t sources = 0, papers = 0;
        bool weather = false;
    };
    Decoration Shown()
    {
        Decoration d;
        CLoadedLevel* level = Scene().GetCurrentLevel();
        for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            // The game's own markers (the selection ring, its sparkles) are no decoration.
            if (auto* source = dynamic_cast<CParticleSource*>(object); source && source->Desc().TextureName() == "dust")
                d.sources += source->IsRenderable() && source->IsUpdatable() ? 1 : 0;
            if (auto* papers = dynamic_cast<CFlyingPapers*>(object))
                d.papers += papers->IsRenderable() ? 1 : 0;
        }
        d.weather = Scene().IsWeatherEnabled();
        return d;
    }

    CQuickStart* m_quick = nullptr;
};

TEST_F(OptionEffectsPixelTest, DetailThinsOrFillsTheFigures)
{
    ASSERT_NO_FATAL_FAILURE(StartInTheDesert());
    SetNumber("DETAIL", 0.0f);
    Frames(3);
    const Figures low = FigureDetail();
    const uint32_t lowTriangles = GetFrameStatistics().triangles;
    SetNumber("DETAIL", 1.0f);
    Frames(3);
    const Figures high = FigureDetail();
    const uint32_t highTriangles = GetFrameStatistics().triangles;
    ASSERT_EQ(low.count, 32);
    EXPECT_EQ(high.whole, high.count) << "detail 1 draws every figure whole";
    EXPECT_LT(low.whole, low.count / 4);
    EXPECT_LT(low.vertices * 2, high.vertices);
    EXPECT_GT(highTriangles, lowTriangles + 10000) << "the frame's count shows it";
}

TEST_F(OptionEffectsPixelTest, SpecialEffectsGoAndComeBackWhileTheGameRuns)
{
    ASSERT_NO_FATAL_FAILURE(StartInTheDesert());
    Frames(10);
    const Decoration on = Shown();
    const uint32_t onAlpha = GetFrameStatistics().alphaTriangles;
    EXPECT_GE(on.sources, 3);
    EXPECT_EQ(on.papers, 1);
    EXPECT_TRUE(on.weather);

    SetNumber("SPECIALFX", 0.0f);
    Frames(3);
    const Decoration off = Shown();
    EXPECT_EQ(off.sources, 0);
    EXPECT_EQ(off.papers, 0);
    EXPECT_FALSE(off.weather);
    // What stays blended is the game's own (windows, markers, shadows): some 120-135
    // triangles that vary from frame to frame; the storm and the dust were over 120 more.
    const uint32_t offAlpha = GetFrameStatistics().alphaTriangles;
    EXPECT_GT(onAlpha, offAlpha + 60) << "the storm's sheets and the dust are gone";

    SetNumber("SPECIALFX", 1.0f);
    Frames(3);
    const Decoration back = Shown();
    EXPECT_EQ(back.sources, on.sources);
    EXPECT_EQ(back.papers, 1);
    EXPECT_TRUE(back.weather);
}

// The options as the game saved them: the arena starts without its decoration and with
// thin figures.
class SavedOptionsPixelTest : public OptionEffectsPixelTest {
protected:
    void SetUp() override
    {
        std::ofstream(m_folder.Path() / "Config.ini", std::ios::app) << "\n[OPTIONS]\nDetail=0.00\nSpecialFX=false\n";
        OptionEffectsPixelTest::SetUp();
    }
};

TEST_F(SavedOptionsPixelTest, ARestartKeepsBoth)
{
    ASSERT_NO_FATAL_FAILURE(StartInTheDesert());
    Frames(3);
    const Decoration shown = Shown();
    EXPECT_EQ(shown.sources, 0);
    EXPECT_EQ(shown.papers, 0);
    EXPECT_FALSE(shown.weather);
    const Figures figures = FigureDetail();
    EXPECT_LT(figures.whole, figures.count / 4);
}

} // namespace
