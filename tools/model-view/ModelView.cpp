// model-view: shows one mesh template in a window, animated, lit and framed by the camera.
//
//   model-view FILE.pm [--anim NAME] [--frame F] [--static] [--shot FILE.tga] [--frames N]
//              [--size WxH] [--distance D] [--stats]
//
// The figure plays NAME ("idle" when the template has it, else it stands in its rest
// pose) at half an animation frame per drawn frame (60 frames a second in the window);
// --frame holds frame F instead.
// --static draws through the template's welded static buffers instead of the streaming
// path. With --shot the back buffer goes to FILE.tga after N frames (default 60) and the
// program exits; with --frames alone it exits after N frames; otherwise it runs until
// the window is closed or Escape is pressed. --distance sets the camera's distance from
// the figure's centre (default: the figure fills the picture). --stats prints, after the
// last frame, the triangles drawn, the level of detail (factor and vertex limit; the
// static path draws whole) and the figure's box on screen.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ModelViewScene.h"
#include "core/Startup.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"

namespace {

constexpr float kAnimationFramesPerDraw = 0.5f;
constexpr float kHalfFieldOfView = 22.5f * 3.14159265f / 180.0f;

struct Options {
    std::string file;
    std::string animation;
    float frame = -1.0f;
    bool staticBuffers = false;
    std::string shot;
    int frames = -1;
    uint32_t width = 640, height = 480;
    float distance = 0.0f;
    bool stats = false;
};

bool ParseFloat(const char* text, float& out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--anim" && hasValue) {
            options.animation = argv[++i];
        } else if (arg == "--frame" && hasValue) {
            if (!ParseFloat(argv[++i], options.frame) || options.frame < 0.0f)
                return false;
        } else if (arg == "--static") {
            options.staticBuffers = true;
        } else if (arg == "--shot" && hasValue) {
            options.shot = argv[++i];
        } else if (arg == "--frames" && hasValue) {
            options.frames = std::atoi(argv[++i]);
            if (options.frames <= 0)
                return false;
        } else if (arg == "--size" && hasValue) {
            unsigned w = 0, h = 0;
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
                return false;
            options.width = w;
            options.height = h;
        } else if (arg == "--distance" && hasValue) {
            if (!ParseFloat(argv[++i], options.distance) || options.distance <= 0.0f)
                return false;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (options.file.empty() && !arg.empty() && arg[0] != '-') {
            options.file = arg;
        } else {
            return false;
        }
    }
    if (options.file.empty())
        return false;
    if (!options.shot.empty() && options.frames < 0)
        options.frames = 60;
    return true;
}

int Run(const Options& options)
{
    // Relative paths are taken before the data root becomes the working folder.
    std::string shot;
    if (!options.shot.empty())
        shot = std::filesystem::absolute(options.shot).string();

    ModelViewScene view;
    if (!view.Open(options.file, options.width, options.height, "model-view"))
        return 1;
    CModelObject* figure = view.AddFigure(Vec3(0.0f, 0.0f, 0.0f), 0.0f);
    if (!figure || !view.Start())
        return 1;
    view.UseStaticBuffers(options.staticBuffers);

    int32_t animation = -1;
    if (!options.animation.empty()) {
        animation = view.FindAnimation(options.animation);
        if (animation < 0)
            return 1;
    } else {
        animation = view.GetTemplate()->LoadAnimation("idle");
    }
    figure->SetAnimation(animation, options.frame < 0.0f ? 0.0f : options.frame);

    // Seen from the front, a little from the figure's right and from above.
    const float radius = view.GetTemplate()->GetRadius();
    const float distance = options.distance > 0.0f ? options.distance : 1.15f * radius / std::tan(kHalfFieldOfView);
    Vec3 direction(0.5f, 0.3f, 1.0f);
    direction.Normalize();
    const Vec3 target = view.WorldCentre(figure);
    view.LookAt(target + direction * distance, target);

    // Shown in the window, frames come at 60 a second; counted runs draw back to back.
    const auto tick = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    int32_t triangles = 0;
    for (int frame = 1; options.frames < 0 || frame <= options.frames; ++frame) {
        if (view.CloseRequested())
            break;
        if (options.frames < 0) {
            std::this_thread::sleep_until(next);
            next += tick;
        }
        if (options.frame < 0.0f && animation >= 0)
            figure->SetFrame(kAnimationFramesPerDraw * static_cast<float>(frame - 1));
        triangles = view.DrawFrame();
        if (triangles < 0) {
            std::fprintf(stderr, "model-view: the template cannot be drawn\n");
            return 1;
        }
        if (!shot.empty() && frame == options.frames && !view.WriteShot(shot))
            return 1;
        view.Present();
    }

    if (options.stats) {
        const ScreenBox box = view.ProjectBox(figure);
        std::printf("triangles %d\n", triangles);
        std::printf("lod %.3f vertex limit %d of %d\n", static_cast<double>(figure->GetLastLodFactor()),
                    figure->GetLastVertexLimit(), view.GetTemplate()->GetVertexCount());
        std::printf("box %.1f %.1f %.1f %.1f\n", static_cast<double>(box.left), static_cast<double>(box.top),
                    static_cast<double>(box.right), static_cast<double>(box.bottom));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: model-view FILE.pm [--anim NAME] [--frame F] [--static] [--shot FILE.tga] "
                             "[--frames N] [--size WxH] [--distance D] [--stats]\n");
        return 2;
    }
    RunStartup();
    const int status = Run(options);
    RunExit();
    return status;
}
