#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "env/ParticleSystemDesc.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "gui/GUIWindow.h"
#include "gui/MessageEngine.h"
#include "scene/LoadedLevel.h"
#include "scene/SceneTestSupport.h"

// A game window that records what the board asks of it.
class RecordingBoardWindow : public GUIWindow, public CBoardWindowLink {
public:
    explicit RecordingBoardWindow(const char* name) : GUIWindow(0, 0, 10, 10, name) {}

    void LinkBoard(CMyrrowenBoard* board) override { linked = board; }
    CMyrrowenBoard* GetLinkedBoard() const override { return linked; }
    void RebuildFigureIcons() override { ++rebuilds; }
    void MarkSquare(int32_t file, int32_t rank, float seconds) override
    {
        marked = {file, rank};
        markSeconds = seconds;
    }
    void RefreshMoveList() override { ++refreshes; }
    bool BeginPromotion(CMyrrowenBoard* board, CMyrrowenFigure* figure, const std::string& text,
                        const ChessMove& move) override
    {
        promotionBoard = board;
        promotionFigure = figure;
        promotionText = text;
        promotionMove = move;
        return true;
    }

    CMyrrowenBoard* linked = nullptr;
    int rebuilds = 0;
    int refreshes = 0;
    CMyrrowenBoard::Square marked{-1, -1};
    float markSeconds = 0.0f;
    CMyrrowenBoard* promotionBoard = nullptr;
    CMyrrowenFigure* promotionFigure = nullptr;
    std::string promotionText;
    ChessMove promotionMove;
};

// A running scene with an empty current level in a fresh folder; boards made here go
// into that level.
class BoardTest : public SceneTest {
protected:
    void SetUp() override
    {
        ClearParticleSystemDescCache();
        ASSERT_TRUE(Scene().LoadEmptyLevel("arena"));
        ASSERT_TRUE(Scene().ActivateLevel("arena"));
        level = Scene().GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        Scene().Resume();
    }
    void TearDown() override
    {
        DropScene();
        ClearParticleSystemDescCache();
    }

    // A board at the origin with squares of 100, initialised and in the level. The
    // engine searches briefly.
    CMyrrowenBoard* MakeBoard(int32_t mode = CMyrrowenBoard::kTurnByTurn)
    {
        auto* board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), level);
        Scene().InsertObject(board, level, true);
        level->FlushPendingObjects(&Scene());
        board->SetGameMode(mode);
        g_chessPosition.Engine().Settings().timeLimitMs = 50;
        return board;
    }

    // A window the GUI manager owns from now on.
    RecordingBoardWindow* AddWindow(const char* name)
    {
        auto* window = new RecordingBoardWindow(name);
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }

    // The message on screen, as text.
    std::string MessageText()
    {
        auto* engine = dynamic_cast<MessageEngine*>(Scene().GetGUIManager()->FindWindowByName("MessageEngine"));
        std::string text;
        if (engine) {
            for (const MessageEngine::Letter& letter : engine->Letters())
                text += static_cast<char>(letter.character);
        }
        return text;
    }

    std::string Log() { return Dir().Read("log.txt"); }

    // Lets every walking or fighting figure arrive at once, as its script would.
    static void FinishOrders(CMyrrowenBoard& board)
    {
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board.GetFigureSet(side).all) {
                if (figure->GetMode() == CMyrrowenFigure::kKilled)
                    figure->SetRenderable(false);
                else
                    figure->SetMode(CMyrrowenFigure::kIdle);
            }
        }
    }

    // Board frames until the condition holds; false after a bound of real time (the
    // worker thinks in real time).
    template <class Condition>
    bool RunFramesUntil(CMyrrowenBoard& board, Condition condition, int32_t* frames = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int32_t count = 0;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            board.Update(&Scene());
            ++count;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (frames)
            *frames = count;
        return true;
    }

    CLoadedLevel* level = nullptr;
};
