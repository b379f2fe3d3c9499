// game-bench [--frames N] [--arena NAME]
//
// Frame times of a game in an arena (the desert by default) through the program's main
// frame at 800 x 600: the arena, the board and its 32 figures at rest for N frames (300
// by default), then every frame of a capture (e4 takes d5) from the order to the rest
// of all figures. Prints the mean and the 95th percentile of the whole frame (update,
// draw and present) and the triangles drawn per frame for each phase. It runs in a
// temporary folder that holds data/ and the generated content.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "core/Startup.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/QuickStart.h"
#include "scene/SceneFrame.h"

namespace fs = std::filesystem;

namespace {

struct Timing {
    double mean = 0.0, p95 = 0.0;
    double triangles = 0.0;
    std::size_t frames = 0;
};

Timing Summarise(std::vector<double> times, double triangles)
{
    Timing timing;
    timing.frames = times.size();
    if (times.empty())
        return timing;
    for (double t : times)
        timing.mean += t;
    timing.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    const std::size_t rank = (times.size() * 95 + 99) / 100;
    timing.p95 = times[std::clamp<std::size_t>(rank, 1, times.size()) - 1];
    timing.triangles = triangles / static_cast<double>(times.size());
    return timing;
}

// One frame of the main frame, timed in milliseconds.
double TimedFrame(CMainFrame& frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame.FrameTick();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A temporary working folder with the game's files; removed with the object.
class WorkFolder {
public:
    WorkFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "game-bench-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    bool Fill()
    {
        std::error_code error;
        const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(TORVANE_BENCH_DATA, m_path, copy, error);
        if (!error)
            fs::copy(TORVANE_BENCH_CONTENT, m_path, copy, error);
        if (!error)
            fs::current_path(m_path, error);
        return !m_path.empty() && !error;
    }

private:
    fs::path m_path;
};

bool FiguresMoving(CMyrrowenBoard& board)
{
    for (int32_t side = 0; side < 2; ++side)
        for (CMyrrowenFigure* figure : board.GetFigureSet(side).all)
            if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle)
                return true;
    return false;
}

void Print(const char* phase, const Timing& timing)
{
    std::printf("%-8s mean %7.2f ms  p95 %7.2f ms  %.0f triangles per frame  (%zu frames)\n", phase, timing.mean,
                timing.p95, timing.triangles, timing.frames);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    std::string arena = "sands";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--arena" && i + 1 < argc) {
            arena = argv[++i];
        } else {
            std::fprintf(stderr, "usage: game-bench [--frames N] [--arena NAME]\n");
            return 2;
        }
    }

    WorkFolder folder;
    if (!folder.Fill()) {
        std::fprintf(stderr, "game-bench: cannot prepare a working folder\n");
        return 1;
    }
    RunStartup();
    int result = 0;
    {
        qimScene::SetGameApplicationFactory(
            [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
        CMainFrame frame(nullptr);
        if (!frame.CreateMainWindow()) {
            std::fprintf(stderr, "game-bench: %s\n", frame.FailureReason().c_str());
            return 1;
        }
        qimScene& scene = frame.GetScene();
        // The way there runs fast; the measured frames run at real time.
        scene.SetProperty("TimeScale", "8");
        QuickStartOptions options;
        options.arena = arena;
        options.darkComputer = false;
        options.moves = {"e2e4", "d7d5"};
        CQuickStart* quick = InstallQuickStart(&scene);
        std::string error;
        if (!quick->Begin(&scene, options, error)) {
            std::fprintf(stderr, "game-bench: %s\n", error.c_str());
            return 1;
        }
        const auto ready = [&] {
            CMyrrowenApplication* application = GetGameApplication(&scene);
            CMyrrowenBoard* board = quick->GetBoard();
            return quick->GetState() == CQuickStart::State::Playing && board && !FiguresMoving(*board) &&
                   quick->GetMovesAnimated() == 2 && application && application->GetFader()->GetAlpha() == 0.0f;
        };
        for (int i = 0; i < 2000 && !ready(); ++i)
            frame.FrameTick();
        CMyrrowenBoard* board = quick->GetBoard();
        if (!ready() || !board) {
            std::fprintf(stderr, "game-bench: the game in %s did not start (%s)\n", arena.c_str(),
                         quick->GetFailure().c_str());
            return 1;
        }
        scene.SetProperty("TimeScale", "1");
        for (int i = 0; i < 30; ++i)
            frame.FrameTick();

        std::printf("game-bench: arena %s at 800x600\n", arena.c_str());
        std::vector<double> times;
        double triangles = 0.0;
        for (int i = 0; i < frames; ++i) {
            times.push_back(TimedFrame(frame));
            triangles += GetFrameStatistics().triangles;
        }
        Print("idle", Summarise(times, triangles));

        // A capture, carried out as a peer's move, timed from the order to the rest.
        CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e4");
        board->SetPromotionChoiceAllowed(false);
        if (!pawn || !board->ExecuteMove(pawn, "e4d5", true)) {
            std::fprintf(stderr, "game-bench: the capture e4d5 was refused\n");
            return 1;
        }
        board->SetWhiteToMove(!board->IsWhiteToMove());
        times.clear();
        triangles = 0.0;
        for (int i = 0; i < 3000 && (times.empty() || FiguresMoving(*board)); ++i) {
            times.push_back(TimedFrame(frame));
            triangles += GetFrameStatistics().triangles;
        }
        Print("capture", Summarise(times, triangles));
        if (FiguresMoving(*board)) {
            std::fprintf(stderr, "game-bench: the capture did not come to rest\n");
            result = 1;
        }
    }
    RunExit();
    return result;
}
