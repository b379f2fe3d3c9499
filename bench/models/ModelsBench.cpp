// models-bench [FILE.pm] [--frames N] [--figures N] [--shot FILE.tga]
//
// Frame times of animated model objects on the OpenGL device: 32 walking figures (the
// generated test figure by default, about 1,500 triangles) in a block of four rows, each
// at its own point of the walk, drawn for 300 frames at 800 x 600 through the streaming
// path and then through the template's static buffers. Prints the mean and the 95th
// percentile of the frame time (draw and present) and the triangles drawn per frame for
// each path. Figures far from the camera draw with fewer triangles on the streaming path
// (level of detail); the static path always draws them whole. --shot writes the last
// frame of the static path.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ModelViewScene.h"
#include "core/Startup.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kWarmUpFrames = 10;
constexpr int kColumns = 8;
constexpr float kAnimationFramesPerDraw = 0.5f;

struct Timing {
    double mean = 0.0, p95 = 0.0;
    int64_t triangles = 0; // per frame, averaged
};

Timing Measure(ModelViewScene& view, const std::vector<CModelObject*>& figures, int frames, bool& failed)
{
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    int64_t triangles = 0;
    for (int frame = -kWarmUpFrames; frame < frames; ++frame) {
        const float step = kAnimationFramesPerDraw * static_cast<float>(frame + kWarmUpFrames);
        for (size_t i = 0; i < figures.size(); ++i)
            figures[i]->SetFrame(step + 3.0f * static_cast<float>(i));
        const auto start = std::chrono::steady_clock::now();
        const int32_t drawn = view.DrawFrame();
        view.Present();
        const auto end = std::chrono::steady_clock::now();
        if (drawn < 0) {
            failed = true;
            return {};
        }
        if (frame < 0)
            continue;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        triangles += drawn;
    }
    Timing timing;
    for (double t : times)
        timing.mean += t;
    timing.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    // Nearest rank.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(times.size())));
    timing.p95 = times[std::clamp<size_t>(rank, 1, times.size()) - 1];
    timing.triangles = triangles / frames;
    return timing;
}

int Run(const std::string& file, int frames, int count, const std::string& shot)
{
    ModelViewScene view;
    if (!view.Open(file, kWidth, kHeight, "models-bench"))
        return 1;
    CPMTemplate* pmTemplate = view.GetTemplate();
    const Vec3 size = pmTemplate->GetBoxMax() - pmTemplate->GetBoxMin();
    const float spacingX = std::max(size.x, size.z) * 1.4f;
    const float spacingZ = spacingX * 1.5f;
    const int rows = (count + kColumns - 1) / kColumns;

    // A block centred on the origin, the figures facing the camera.
    std::vector<CModelObject*> figures;
    for (int i = 0; i < count; ++i) {
        const float x = (static_cast<float>(i % kColumns) - 0.5f * (kColumns - 1)) * spacingX;
        const float z = (static_cast<float>(i / kColumns) - 0.5f * static_cast<float>(rows - 1)) * spacingZ;
        figures.push_back(view.AddFigure(Vec3(x, 0.0f, z), 0.0f));
    }
    if (!view.Start())
        return 1;
    const int32_t walk = view.FindAnimation("walk");
    if (walk < 0)
        return 1;
    for (CModelObject* figure : figures)
        figure->SetAnimation(walk, 0.0f);

    const float wide = static_cast<float>(kColumns) * spacingX;
    const Vec3 target(0.0f, size.y * 0.4f, 0.0f);
    view.LookAt(target + Vec3(0.0f, wide * 0.45f, wide * 1.15f), target);

    std::printf("models-bench: %d figures of %d triangles, %d frames at %ux%u\n", count,
                pmTemplate->GetTriangleCount(), frames, kWidth, kHeight);
    const struct {
        const char* name;
        bool staticBuffers;
    } paths[] = {{"dynamic", false}, {"static", true}};
    for (const auto& path : paths) {
        view.UseStaticBuffers(path.staticBuffers);
        bool failed = false;
        const Timing timing = Measure(view, figures, frames, failed);
        if (failed) {
            std::fprintf(stderr, "models-bench: the %s path failed to draw\n", path.name);
            return 1;
        }
        std::printf("%-8s mean %7.2f ms  p95 %7.2f ms  %lld triangles per frame\n", path.name, timing.mean,
                    timing.p95, static_cast<long long>(timing.triangles));
    }
    if (shot.empty())
        return 0;
    // Presenting discards the back buffer: one more frame for the picture.
    const bool written = view.DrawFrame() >= 0 && view.WriteShot(shot);
    view.Present();
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file = TORVANE_BENCH_FIGURE, shot;
    int frames = 300, count = 32;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc && (frames = std::atoi(argv[++i])) > 0)
            continue;
        if (arg == "--figures" && i + 1 < argc && (count = std::atoi(argv[++i])) > 0 && count <= 1024)
            continue;
        if (arg == "--shot" && i + 1 < argc) {
            shot = std::filesystem::absolute(argv[++i]).string();
            continue;
        }
        if (arg[0] != '-' && i == 1) {
            file = arg;
            continue;
        }
        std::fprintf(stderr, "usage: models-bench [FILE.pm] [--frames N] [--figures N] [--shot FILE.tga]\n");
        return 2;
    }
    RunStartup();
    const int status = Run(file, frames, count, shot);
    RunExit();
    return status;
}
