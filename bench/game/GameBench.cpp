// game-bench [--frames N] [--arena NAME | --arena all] [--games N]
//
// With --games N (at least 2): N games one after the other in one process, each started
// as the straight start does, played to rest and left for the main menu; after the
// second, the tenth and the last the resident memory, the heap in use and the mean idle
// frame time are printed, so a game that leaves something behind shows as growth. The
// resident figure settles after about a dozen games (the allocator's free space), so a
// run of 20 tells a leak from that.
//
// Frame times of a game in an arena (the desert by default; every arena of the arena
// table in turn with "all") through the program's main frame at 800 x 600: the arena,
// the board and its 32 figures at rest for N frames (300 by default), then every frame
// of a capture (e4 takes d5) from the order to the rest of all figures. Prints the mean and the 95th percentile of the whole frame (update,
// draw and present) and the triangles drawn per frame for each phase. It runs in a
// temporary folder that holds data/ and the generated content.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "MainFrame.h"
#include "core/Startup.h"
#include "game/ArenaTable.h"
#include "scene/SceneFrame.h"
#include "support/ArenaBench.h"
#include "support/BenchSupport.h"

namespace {

using bench::FiguresMoving;
using bench::Timing;

void Print(const char* phase, const Timing& timing)
{
    std::printf("%-8s mean %7.2f ms  p95 %7.2f ms  %.0f triangles per frame  (%zu frames)\n", phase, timing.mean,
                timing.p95, timing.triangles, timing.count);
}

// The main window with the game's application in it; false, with the reason on standard
// error, when it cannot be made.
bool CreateGameWindow(CMainFrame& frame)
{
    if (frame.CreateMainWindow())
        return true;
    std::fprintf(stderr, "game-bench: %s\n", frame.FailureReason().c_str());
    return false;
}

int BenchArena(const std::string& arena, int frames, Timing& idle)
{
    int result = 0;
    {
        CMainFrame frame(nullptr);
        if (!CreateGameWindow(frame))
            return 1;
        QuickStartOptions options;
        options.arena = arena;
        options.darkComputer = false;
        options.moves = {"e2e4", "d7d5"};
        CQuickStart* quick = bench::StartArenaGame(frame, options, "game-bench");
        if (!quick)
            return 1;
        CMyrrowenBoard* board = quick->GetBoard();
        for (int i = 0; i < 30; ++i)
            frame.FrameTick();

        std::printf("game-bench: arena %s at 800x600\n", arena.c_str());
        std::vector<double> times;
        double triangles = 0.0;
        for (int i = 0; i < frames; ++i) {
            times.push_back(bench::TimedMs([&frame] { frame.FrameTick(); }));
            triangles += GetFrameStatistics().triangles;
        }
        idle = bench::Summarise(times, triangles);
        Print("idle", idle);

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
            times.push_back(bench::TimedMs([&frame] { frame.FrameTick(); }));
            triangles += GetFrameStatistics().triangles;
        }
        Print("capture", bench::Summarise(times, triangles));
        if (FiguresMoving(*board)) {
            std::fprintf(stderr, "game-bench: the capture did not come to rest\n");
            result = 1;
        }
    }
    return result;
}

// The resident memory of this process, in megabytes.
double ResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int BenchGames(const std::string& arena, int games, int frames)
{
    CMainFrame frame(nullptr);
    if (!CreateGameWindow(frame))
        return 1;
    std::printf("game-bench: %d games in %s at 800x600, one process\n", games, arena.c_str());
    for (int game = 1; game <= games; ++game) {
        QuickStartOptions options;
        options.arena = arena;
        options.darkComputer = false;
        options.moves = {"e2e4", "d7d5", "e4d5"};
        if (!bench::StartArenaGame(frame, options, "game-bench"))
            return 1;
        std::vector<double> times;
        double triangles = 0.0;
        for (int i = 0; i < frames; ++i) {
            times.push_back(bench::TimedMs([&frame] { frame.FrameTick(); }));
            triangles += GetFrameStatistics().triangles;
        }
        const Timing idle = bench::Summarise(times, triangles);
        if (game == 2 || game == 10 || game == games)
            std::printf("after game %2d: resident %7.1f MB  heap in use %7.1f MB  idle frame mean %6.2f ms  "
                        "p95 %6.2f ms\n",
                        game, ResidentMb(), static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0), idle.mean,
                        idle.p95);
        // Back to the main menu, as the game menu's "Main Menu" does.
        if (CMyrrowenApplication* application = GetGameApplication(&frame.GetScene()))
            application->ReturnToMainMenu(&frame.GetScene());
        for (int i = 0; i < 60; ++i)
            frame.FrameTick();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    int games = 0;
    std::string arena = "sands";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--arena" && i + 1 < argc) {
            arena = argv[++i];
        } else if (arg == "--games" && i + 1 < argc) {
            games = std::max(2, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: game-bench [--frames N] [--arena NAME] [--games N]\n");
            return 2;
        }
    }

    bench::WorkFolder folder("game-bench");
    if (!folder.Fill(TORVANE_BENCH_DATA, TORVANE_BENCH_CONTENT) || !folder.Enter()) {
        std::fprintf(stderr, "game-bench: cannot prepare a working folder\n");
        return 1;
    }
    RunStartup();
    qimScene::SetGameApplicationFactory(
        [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
    if (games > 0) {
        const int result = BenchGames(arena == "all" ? "sands" : arena, games, std::min(frames, 100));
        RunExit();
        return result;
    }
    std::vector<std::string> arenas = {arena};
    if (arena == "all") {
        arenas.clear();
        for (int32_t i = 0; i < kArenaCount; ++i)
            arenas.push_back(GetArena(i)->levelName);
    }
    int result = 0;
    std::vector<std::pair<std::string, Timing>> summary;
    for (const std::string& level : arenas) {
        Timing idle;
        result |= BenchArena(level, frames, idle);
        summary.emplace_back(level, idle);
    }
    if (arenas.size() > 1) {
        std::printf("\nidle frame per arena:\n");
        for (const auto& [level, timing] : summary)
            std::printf("  %-9s mean %7.2f ms  p95 %7.2f ms  %.0f triangles\n", level.c_str(), timing.mean, timing.p95,
                        timing.triangles);
    }
    RunExit();
    return result;
}
