#pragma once
// A game driven frame by frame through the program's main frame, in a working folder
// laid out as the program expects: the quick start, the frames until it is done, the
// figures watched as they move and die, and shots of the back buffer.
// The frame clock stands still between frames: each frame is 0.04 s, run eight times as
// fast, whatever the display takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArenaTestSupport.h"
#include "MainFrame.h"
#include "chess/ChessPosition.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/QuickStart.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "support/Screenshot.h"

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

struct FigureWatch {
    bool alive = true;
    int32_t modeWhenGone = -1;
};

class ArenaGameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A back buffer that keeps its frame after the present, so the test can read it:
        // the motion-blur path, each frame replacing the last (MBALPHA 1). No bump maps:
        // their pass draws the figures white until an arena sets up its sun light.
        std::ofstream(m_folder.Path() / "Config.ini", std::ios::app)
            << "\n[Effects]\nMotionBlur=true\nBumpMapping=false\n";
        qimScene::SetGameApplicationFactory(
            [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetFrameTimer(SteppingTimer());
        ASSERT_TRUE(m_frame->CreateMainWindow()) << m_frame->FailureReason();
        Scene().SetProperty("TimeScale", "8");
        Scene().GetScriptHost()->SetLuaNumber("MBALPHA", 1.0f);
    }
    void TearDown() override { m_frame.reset(); }

    qimScene& Scene() { return m_frame->GetScene(); }

    // Every counter reading is 20 ms after the last: a frame measures 40 ms.
    FrameTimer SteppingTimer()
    {
        FrameTimer timer;
        timer.counter = [this](int64_t* out) {
            m_now += 20000;
            *out = m_now;
            return true;
        };
        timer.frequency = [](int64_t* out) {
            *out = 1000000;
            return true;
        };
        timer.sleep = [](uint32_t) {};
        return timer;
    }

    CQuickStart* Start(const QuickStartOptions& options)
    {
        CQuickStart* quick = InstallQuickStart(&Scene());
        std::string error;
        EXPECT_TRUE(quick->Begin(&Scene(), options, error)) << error;
        return quick;
    }

    bool FiguresMoving(CMyrrowenBoard* board)
    {
        for (int32_t side = 0; side < 2; ++side)
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
                if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle)
                    return true;
        return false;
    }

    // One frame, then what the figures do: the moves seen to start and end, the
    // figures that left the board.
    void Observe(CQuickStart* quick)
    {
        CMyrrowenBoard* board = quick->GetBoard();
        if (!board)
            return;
        const bool moving = FiguresMoving(board);
        if (m_moving && !moving)
            ++m_cycles;
        m_moving = moving;
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                FigureWatch& watch = m_figures[figure->GetName()];
                if (watch.alive && !figure->IsRenderable()) {
                    watch.alive = false;
                    watch.modeWhenGone = figure->GetMode();
                    ++m_deaths;
                }
            }
        }
    }

    // Frames until the quick start is done; false after 3000 frames or 150 s.
    template <class EachFrame>
    bool Play(CQuickStart* quick, EachFrame each)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        for (int frame = 0; frame < 3000; ++frame) {
            m_frame->FrameTick();
            Observe(quick);
            each();
            if (quick->GetState() == CQuickStart::State::Finished || quick->GetState() == CQuickStart::State::Failed) {
                // The test goes on driving the program: a quit the quick start posted at
                // its end would stop every script from now on.
                platform::ClearQuitRequest();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return false;
    }

    gfx::Image Shot()
    {
        gfx::Image image;
        EXPECT_FALSE(gfx::Failed(gfx::CaptureBackBuffer(*Scene().GetDevice(), image)));
        return image;
    }

    static void Save(const gfx::Image& image, const std::string& name)
    {
        const fs::path path = fs::path(TORVANE_SHOT_DIR) / (name + ".png");
        EXPECT_TRUE(SaveScreenshot(image, path)) << path;
    }

    // The frame drawn again with some of the level's model objects hidden.
    gfx::Image ShotWithout(const std::function<bool(CModelObject*)>& hide)
    {
        std::vector<CSceneObject*> hidden;
        CLoadedLevel* level = Scene().GetCurrentLevel();
        for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            CModelObject* model = object ? object->AsModelObject() : nullptr;
            if (model && model->IsRenderable() && hide(model)) {
                model->SetRenderable(false);
                hidden.push_back(object);
            }
        }
        Scene().RenderFrame();
        gfx::Image image = Shot();
        for (CSceneObject* object : hidden)
            object->SetRenderable(true);
        return image;
    }

    struct Difference {
        int32_t pixels = 0;
        int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    static Difference Compare(const gfx::Image& a, const gfx::Image& b)
    {
        Difference d;
        for (uint32_t y = 0; y < a.height; ++y) {
            for (uint32_t x = 0; x < a.width; ++x) {
                const uint8_t* p = a.Pixel(x, y);
                const uint8_t* q = b.Pixel(x, y);
                const int change = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                if (change < 40)
                    continue;
                ++d.pixels;
                d.left = std::min(d.left, static_cast<int32_t>(x));
                d.right = std::max(d.right, static_cast<int32_t>(x));
                d.top = std::min(d.top, static_cast<int32_t>(y));
                d.bottom = std::max(d.bottom, static_cast<int32_t>(y));
            }
        }
        return d;
    }

    // The shot shows the board (its picture differs widely without the board's mesh) and
    // the figures on it (without them a good part of the board's area changes).
    void ExpectBoardAndFigures(const gfx::Image& shot, const std::string& name)
    {
        Save(shot, name);
        const auto isBoard = [](CModelObject* model) {
            return model->GetTemplate() && model->GetTemplate()->GetName().find("chessboard") != std::string::npos;
        };
        const auto isFigure = [](CModelObject* model) { return dynamic_cast<CMyrrowenFigure*>(model) != nullptr; };
        const gfx::Image noFigures = ShotWithout(isFigure);
        const gfx::Image noBoard = ShotWithout([&](CModelObject* m) { return isBoard(m) || isFigure(m); });
        Save(noFigures, name + "-without-figures");
        const Difference board = Compare(noFigures, noBoard);
        const Difference figures = Compare(shot, noFigures);
        const int32_t area = static_cast<int32_t>(shot.width * shot.height);
        // The board fills a good part of the view from the default camera.
        EXPECT_GT(board.pixels, area / 10) << name;
        // The figures cover some of it, and only where the board is.
        EXPECT_GT(figures.pixels, area / 100) << name;
        EXPECT_GE(figures.left, board.left - 40) << name;
        EXPECT_LE(figures.right, board.right + 40) << name;
        EXPECT_GE(figures.bottom, board.top) << name;
        EXPECT_LE(figures.bottom, board.bottom + 40) << name;
    }

    std::string Log() const { return m_folder.Read("log.txt"); }
    int32_t Captures() const
    {
        int32_t captures = 0;
        const auto& history = g_chessPosition.History();
        for (uint32_t i = 0; i < history.Count(); ++i)
            captures += history[i].captured != 0 ? 1 : 0;
        return captures;
    }

    ArenaFolder m_folder; // the working folder, before the scene reads it
    std::unique_ptr<CMainFrame> m_frame;
    int64_t m_now = 0;
    bool m_moving = false;
    int32_t m_cycles = 0;
    int32_t m_deaths = 0;
    std::map<std::string, FigureWatch> m_figures;
};
