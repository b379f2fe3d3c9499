// env-bench [--frames N] [--arena NAME] [--rain N]
//
// The environment's cost in a game in an arena (the desert by default) through the
// program's main frame at 800 x 600:
// - sky: the sky dome's Update on the main thread, in frames that only move the sun and
//   the lights and in frames that take a finished colour pass (the upload), and the cost
//   of one whole colour pass (the work the colour thread spreads over 2.5 s);
// - frames: the whole frame (update, draw and present) of the arena at rest without the
//   sky, with the sky dome, and with the sky dome and a storm with N rain sheets (30 by
//   default); papers join that phase where the scripts offer SpawnPapers.
// Prints the mean and the 95th percentile of each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "core/Startup.h"
#include "env/SkyDome.h"
#include "env/Weather.h"
#include "scene/SceneFrame.h"
#include "support/ArenaBench.h"
#include "support/BenchSupport.h"

namespace {

using bench::Summarise;
using bench::TimedMs;
using bench::Timing;

void Print(const char* what, const Timing& timing, bool frames)
{
    if (frames)
        std::printf("%-22s mean %7.2f ms  p95 %7.2f ms  %.0f triangles per frame  (%zu frames)\n", what,
                    timing.mean, timing.p95, timing.triangles, timing.count);
    else
        std::printf("%-22s mean %7.3f ms  p95 %7.3f ms  (%zu runs)\n", what, timing.mean, timing.p95, timing.count);
}

void RunScript(qimScene& scene, const std::string& text)
{
    scene.GetScriptHost()->RunBuffer(&scene, text.data(), text.size(), nullptr);
}

Timing TimedFrames(CMainFrame& frame, int count)
{
    std::vector<double> times;
    double triangles = 0.0;
    for (int i = 0; i < count; ++i) {
        times.push_back(TimedMs([&frame] { frame.FrameTick(); }));
        triangles += GetFrameStatistics().triangles;
    }
    return Summarise(times, triangles);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    int rain = 30;
    std::string arena = "sands";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--arena" && i + 1 < argc) {
            arena = argv[++i];
        } else if (arg == "--rain" && i + 1 < argc) {
            rain = std::max(0, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: env-bench [--frames N] [--arena NAME] [--rain N]\n");
            return 2;
        }
    }

    bench::WorkFolder folder("env-bench");
    if (!folder.Fill(TORVANE_BENCH_DATA, TORVANE_BENCH_CONTENT) || !folder.Enter()) {
        std::fprintf(stderr, "env-bench: cannot prepare a working folder\n");
        return 1;
    }
    RunStartup();
    int result = 0;
    {
        qimScene::SetGameApplicationFactory(
            [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
        CMainFrame frame(nullptr);
        if (!frame.CreateMainWindow()) {
            std::fprintf(stderr, "env-bench: %s\n", frame.FailureReason().c_str());
            return 1;
        }
        qimScene& scene = frame.GetScene();
        QuickStartOptions options;
        options.arena = arena;
        options.darkComputer = false;
        if (!bench::StartArenaGame(frame, options, "env-bench"))
            return 1;
        std::printf("env-bench: arena %s at 800x600\n", arena.c_str());

        // Frames without the sky, for comparison.
        RunScript(scene, "SkyDome('off') Weather('off')");
        for (int i = 0; i < 150; ++i)
            frame.FrameTick();
        Print("frame, no sky", TimedFrames(frame, frames), true);

        // The sky dome on the main thread. Passes run at once here so that every other
        // frame takes one; in the game a pass lasts 2.5 s.
        RunScript(scene, "SkyDome('on') SkyDome('time', 17.5)");
        tlSkyDome* sky = scene.GetSkyDome();
        if (!sky->IsCreated()) {
            std::fprintf(stderr, "env-bench: the sky dome made no device objects\n");
            return 1;
        }
        std::vector<double> moving, uploads, passes;
        sky->SetPassDuration(0);
        for (int i = 0; i < 200; ++i) {
            moving.push_back(TimedMs([&] { sky->Update(&scene); }));
            sky->SetTime(sky->GetTime());
            sky->WaitForPass();
            uploads.push_back(TimedMs([&] { sky->Update(&scene); }));
        }
        for (int i = 0; i < 10; ++i)
            passes.push_back(TimedMs([&] { sky->UpdateColors(); }));
        sky->SetPassDuration(2500);
        Print("sky update", Summarise(moving), false);
        Print("sky update + upload", Summarise(uploads), false);
        Print("colour pass (thread)", Summarise(passes), false);
        std::printf("%-22s %u vertices\n", "sky dome", sky->GetVertexCount());

        sky->SetTime(17.5f); // a pass under way on the thread, as in the game
        for (int i = 0; i < 30; ++i)
            frame.FrameTick();
        Print("frame, sky", TimedFrames(frame, frames), true);

        // The storm: clouds, dimmed light and rain sheets.
        RunScript(scene, "Weather('on') Weather('storm', 0) Weather('rain', " + std::to_string(rain) + ")");
        CWeather* weather = scene.GetWeather();
        if (!weather || !weather->IsCreated()) {
            std::fprintf(stderr, "env-bench: the weather made no device objects\n");
            return 1;
        }
        for (int i = 0; i < 60; ++i)
            frame.FrameTick();
        std::printf("%-22s %zu rain sheets\n", "storm", weather->GetRainSheets().size());
        Print("frame, storm", TimedFrames(frame, frames), true);

        // Papers and leaves join where the scripts offer them.
        RunScript(scene, "if SpawnPapers then bench_papers = SpawnPapers() else bench_papers = -1 end");
        if (scene.GetScriptHost()->GetLuaNumber("bench_papers") < 0.0f) {
            std::printf("%-22s none: the scripts have no SpawnPapers\n", "papers");
        } else {
            for (int i = 0; i < 60; ++i)
                frame.FrameTick();
            Print("frame, storm + papers", TimedFrames(frame, frames), true);
        }
    }
    RunExit();
    return result;
}
