#pragma once
// The benchmarks that time a game in an arena through the program's main frame: the
// game started straight away and played fast until its board stands ready.
#include <cstdint>
#include <cstdio>
#include <string>

#include "MainFrame.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/QuickStart.h"

namespace bench {

// True while a figure on the board walks, fights or dies.
inline bool FiguresMoving(CMyrrowenBoard& board)
{
    for (int32_t side = 0; side < 2; ++side)
        for (CMyrrowenFigure* figure : board.GetFigureSet(side).all)
            if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle)
                return true;
    return false;
}

// Starts the game of the options in the frame's scene and plays frames at eight times
// the speed until it is under way with its listed moves played, every figure at rest and
// the fade done; then time runs at its normal speed again. Nullptr, with the reason on
// stderr after the bench's name, when the game does not get there.
inline CQuickStart* StartArenaGame(CMainFrame& frame, const QuickStartOptions& options, const char* bench)
{
    qimScene& scene = frame.GetScene();
    scene.SetProperty("TimeScale", "8");
    CQuickStart* quick = InstallQuickStart(&scene);
    std::string error;
    if (!quick->Begin(&scene, options, error)) {
        std::fprintf(stderr, "%s: %s\n", bench, error.c_str());
        return nullptr;
    }
    const auto ready = [&] {
        CMyrrowenApplication* application = GetGameApplication(&scene);
        CMyrrowenBoard* board = quick->GetBoard();
        return quick->GetState() == CQuickStart::State::Playing && board && !FiguresMoving(*board) &&
               quick->GetMovesAnimated() == static_cast<int32_t>(options.moves.size()) && application &&
               application->GetFader()->GetAlpha() == 0.0f;
    };
    for (int i = 0; i < 2000 && !ready(); ++i)
        frame.FrameTick();
    if (!ready()) {
        std::fprintf(stderr, "%s: the game in %s did not start (%s)\n", bench, options.arena.c_str(),
                     quick->GetFailure().c_str());
        return nullptr;
    }
    scene.SetProperty("TimeScale", "1");
    return quick;
}

} // namespace bench
