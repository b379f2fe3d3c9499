// water-bench [--frames N]
//
// The ocean's update per frame, as the water does it every frame: the spectrum at the
// scene time (three 2D FFTs), the fold timers, then the camera-following surface mesh
// with its normals, per-cell tables and foam. Grids of 32 x 32 (the default sea), 64, 128
// and 256 cells a side. Prints the mean and the 95th percentile of each.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Random.h"
#include "env/Water.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "support/BenchSupport.h"

int main(int argc, char** argv)
{
    int frames = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            const char* text = argv[i + 1];
            std::from_chars(text, text + std::strlen(text), frames);
        }
    }
    if (frames < 1) {
        std::fprintf(stderr, "usage: water-bench [--frames N]\n");
        return 2;
    }
    bench::WorkFolder folder("water-bench");
    if (!folder.Enter()) {
        std::fprintf(stderr, "water-bench: no working folder\n");
        return 1;
    }
    SRand15(1);
    auto scene = std::make_unique<qimScene>();
    scene->LoadEmptyLevel("bench");
    scene->ActivateLevel("bench");
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        std::fprintf(stderr, "water-bench: no level\n");
        return 1;
    }
    auto* water = new qimWater(0, 1);
    level->SetWater(water);
    water->SetRenderable(true);
    water->SetUpdatable(true);
    const std::string foam = "FOAM_NORMALY = 0.9 FOAM_WHIP = 4 FOAM_FADEOUT = 0.5 FOAM_BUBBLES = 0.2";
    scene->GetScriptHost()->RunBuffer(scene.get(), foam.data(), foam.size(), nullptr);

    for (int log2 : {5, 6, 7, 8}) {
        if (!water->Init(-40.0f, log2, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 300.0f, 300.0f, false, true)) {
            std::fprintf(stderr, "water-bench: init %d failed\n", log2);
            return 1;
        }
        std::vector<double> update, mesh, whole;
        for (int f = 0; f < frames; ++f) {
            scene->SetFrameTime(1.0f / 60.0f);
            const double u = bench::TimedMs([&] { water->Update(scene.get()); });
            const double m = bench::TimedMs([&] { water->BuildSurface(scene.get(), -300.0f, 300.0f); });
            update.push_back(u);
            mesh.push_back(m);
            whole.push_back(u + m);
        }
        const int n = 1 << log2;
        const bench::Timing tu = bench::Summarise(update), tm = bench::Summarise(mesh), tw = bench::Summarise(whole);
        std::printf("%3d x %-3d  spectrum+folds mean %7.3f ms p95 %7.3f | mesh+normals mean %7.3f ms p95 %7.3f | "
                    "frame mean %7.3f ms p95 %7.3f  (%zu frames)\n",
                    n, n, tu.mean, tu.p95, tm.mean, tm.p95, tw.mean, tw.p95, tw.count);
    }
    return 0;
}
