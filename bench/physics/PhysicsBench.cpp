// 200 boxes (each standing on the sphere of half its height, as characters do) dropped in a
// lattice onto the generated room level: every part paired with the level and with every
// other part, as assemblies pair themselves. Prints the step times, the steps per second
// and how many boxes rest on the floor at the end; fails unless all of them do.
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "level/LevelGeometry.h"
#include "physics/RigidPart.h"
#include "scene/LoadedLevel.h"
#include "support/BenchSupport.h"

int main()
{
    constexpr int kBoxes = 200;
    constexpr int kSteps = 600;
    constexpr float kFloorTop = -150.0f; // room.txt
    const std::string path = std::string(TORVANE_BENCH_CONTENT) + "/room.lvl";

    CLoadedLevel::EnableStandardErrorRedirect(false);
    CLoadedLevel level(nullptr, "", "");
    dWorldSetERP(level.GetWorld(), 0.2);
    dWorldSetCFM(level.GetWorld(), 1e-5);
    auto geometry = std::make_unique<CLevelData>();
    if (!geometry->Load(path.c_str())) {
        std::fprintf(stderr, "physics-bench: cannot read %s\n", path.c_str());
        return 1;
    }
    level.SetGeometry(geometry.get());
    geometry->SetLevel(&level);

    std::vector<std::unique_ptr<CRigidPart>> parts;
    for (int i = 0; i < kBoxes; ++i) {
        const float x = -300.0f + 60.0f * static_cast<float>(i % 10);
        const float z = -200.0f + 60.0f * static_cast<float>((i / 10) % 10);
        const float y = 100.0f + 80.0f * static_cast<float>(i / 100);
        parts.push_back(std::make_unique<CRigidPart>(&level, Vec3(-20, -20, -20), Vec3(20, 20, 20),
                                                     Matrix4::Translation(x, y, z), 1.0f, PartKindSphereHeight));
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        level.AddCollisionPair(parts[i].get(), nullptr);
        for (size_t j = 0; j < i; ++j)
            level.AddCollisionPair(parts[i].get(), parts[j].get());
    }

    std::vector<double> times;
    times.reserve(kSteps);
    for (int step = 0; step < kSteps; ++step) {
        times.push_back(bench::TimedMs([&] {
            level.AdvancePhysics(nullptr, 0.02f, -9.81f);
            for (auto& part : parts)
                part->SyncFromBody();
        }));
    }
    int resting = 0;
    float lowest = 1e30f;
    float highest = -1e30f;
    for (auto& part : parts) {
        const float y = part->GetRenderMatrix().m[3][1];
        resting += y > kFloorTop && y < kFloorTop + 200.0f;
        lowest = std::fmin(lowest, y);
        highest = std::fmax(highest, y);
    }
    const bench::Timing timing = bench::Summarise(times);
    std::printf("physics-bench: %d boxes, %zu pairs, %d steps of 0.02 s\n", kBoxes, level.GetCollisionPairs().size(),
                kSteps);
    std::printf("  step: mean %.3f ms, p95 %.3f ms, %.0f steps per second\n", timing.mean, timing.p95,
                timing.mean > 0.0 ? 1000.0 / timing.mean : 0.0);
    std::printf("  boxes on the floor after %.0f s: %d of %d (heights %.0f to %.0f, floor top %.0f)\n", kSteps * 0.02,
                resting, kBoxes, lowest, highest, kFloorTop);
    level.SetGeometry(nullptr);
    parts.clear();
    // Boxes that fell through the floor make the figures meaningless.
    return resting == kBoxes ? 0 : 1;
}
