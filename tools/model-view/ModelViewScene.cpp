/*
 * Sets up a window, a scene and one template from a single file, then draws figures that share
 * that template and measures them on screen. Open must succeed first, because it creates the
 * window, device, level and template that the other calls lean on. AddFigure puts an object into
 * the level and remembers it, Start activates the level, and LookAt places the camera. After that
 * the caller repeats DrawFrame, optionally WriteShot, then Present. The light set in the
 * constructor is handed to the device again on each DrawFrame, so a changed direction shows from
 * the next frame.
 */
#include "ModelViewScene.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLevelName = "modelview";
constexpr float kFieldOfView = 45.0f;
constexpr uint32_t kClearColour = 0xFF303A48u;

} // namespace

// Splits a template path into the folder that serves as data root and the name to load relative to
// it. A parent folder called "models" in any letter case becomes part of the name, keeping its own
// spelling: /data/Models/orc.pm gives root /data and name Models\orc, while /tmp/orc.pm gives /tmp
// and orc. When it returns false, both outputs are left as they were.
bool SplitTemplatePath(const std::string& pmFile, std::string& root, std::string& name)
{
    std::error_code error;
    const fs::path file = fs::absolute(fs::path(pmFile), error);
    if (error || !file.has_stem())
        return false;
    const fs::path folder = file.parent_path();
    if (strcasecmp(folder.filename().string().c_str(), "models") == 0) {
        root = folder.parent_path().string();
        name = folder.filename().string() + "\\" + file.stem().string();
    } else {
        root = folder.string();
        name = file.stem().string();
    }
    return true;
}

ModelViewScene::ModelViewScene()
{
    m_light.type = gfx::LightType::Directional;
    m_light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_light.ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    // From above and in front of a figure that faces +z.
    SetLightDirection(Vec3(-0.4f, -0.6f, -0.7f));
}

ModelViewScene::~ModelViewScene()
{
    // The scene holds the device, which draws into the window.
    m_scene.reset();
    if (m_window)
        gfx::DestroyGlWindow(m_window);
}

gfx::Device* ModelViewScene::Device() const
{
    return m_scene ? m_scene->GetDevice() : nullptr;
}

// Changes the working folder of the whole process to the data root, so callers must resolve their
// own relative paths beforehand. A false return may leave a window or scene already made; the
// destructor releases them.
bool ModelViewScene::Open(const std::string& pmFile, uint32_t width, uint32_t height, const char* title)
{
    std::string root, name;
    // This check has to come before the working folder changes, since pmFile may be relative to
    // the old one.
    if (!SplitTemplatePath(pmFile, root, name) || !fs::is_regular_file(pmFile)) {
        std::fprintf(stderr, "%s: no template file %s\n", title, pmFile.c_str());
        return false;
    }
    std::error_code error;
    fs::current_path(root, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", title, root.c_str(), error.message().c_str());
        return false;
    }
    m_width = width;
    m_height = height;

    gfx::Ref<gfx::System> system = gfx::CreateGlSystem();
    if (!system) {
        std::fprintf(stderr, "%s: no display\n", title);
        return false;
    }
    m_window = gfx::CreateGlWindow(title, width, height, true);
    if (!m_window) {
        std::fprintf(stderr, "%s: cannot open a window\n", title);
        return false;
    }

    // A tool reports on its own standard error, which the game's levels would move into
    // a file.
    CLoadedLevel::EnableStandardErrorRedirect(false);
    // Built in the data root: the scene reads its settings and textures from there.
    m_scene = std::make_unique<qimScene>();
    // The streaming path binds a bump-mapped material's normal map in place of its base
    // texture; the viewer shows base textures on both paths.
    m_scene->SetProperty("BumpMapping", "false");

    gfx::PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = gfx::Format::A8R8G8B8;
    params.deviceWindow = m_window;
    params.windowed = true;
    // Present is asked not to wait for the display's refresh, which leaves the pace of drawing to
    // the caller's loop.
    params.presentationInterval = gfx::kPresentIntervalImmediate;
    gfx::Caps caps;
    system->GetDeviceCaps(0, gfx::DeviceType::Hardware, caps);
    const uint32_t behavior = (caps.devCaps & gfx::kDevCapsHwTransformAndLight) ? gfx::kCreateHardwareVertexProcessing
                                                                               : gfx::kCreateSoftwareVertexProcessing;
    if (!m_scene->CreateDevice(system.Get(), params, 0, behavior)) {
        std::fprintf(stderr, "%s: device creation failed\n", title);
        return false;
    }

    // The condition also stores the level in m_level, which loading the template and inserting
    // figures both need.
    if (!m_scene->LoadEmptyLevel(kLevelName) || !(m_level = m_scene->FindLevel(kLevelName))) {
        std::fprintf(stderr, "%s: cannot make the level\n", title);
        return false;
    }
    m_template = m_scene->LoadTemplate(name, m_level, 0, true, false);
    if (!m_template) {
        std::fprintf(stderr, "%s: cannot load the template %s\n", title, pmFile.c_str());
        return false;
    }
    return true;
}

// Returns null until Open has loaded the template. The pointer stays in m_figures for DrawFrame,
// and this class does not delete the object itself.
CModelObject* ModelViewScene::AddFigure(const Vec3& position, float yaw)
{
    if (!m_template)
        return nullptr;
    auto* figure = new CModelObject();
    figure->SetTemplate(m_template);
    // Points multiply from the left, so the yaw is applied first and turns the figure about its
    // own origin; the reverse order would swing it around the world's origin.
    figure->SetLocalMatrix(Matrix4::RotationY(yaw) * Matrix4::Translation(position));
    // The figure's own normals follow its pose.
    figure->SetGenNormals(true);
    // A viewer shows the figure at any distance; level of detail still applies.
    figure->EnableClipDistance(false);
    m_scene->InsertObject(figure, m_level, true);
    m_figures.push_back(figure);
    return figure;
}

int32_t ModelViewScene::FindAnimation(const std::string& name)
{
    const int32_t index = m_template ? m_template->LoadAnimation(name) : -1;
    if (index < 0)
        std::fprintf(stderr, "no animation %s for %s\n", name.c_str(), m_template ? m_template->GetName().c_str() : "-");
    return index;
}

// Also switches the template back to the streaming path, so a request for static buffers must come
// after this call.
bool ModelViewScene::Start()
{
    if (!m_scene->ActivateLevel(kLevelName) || !m_scene->DeviceObjectsExist()) {
        std::fprintf(stderr, "cannot create the device objects\n");
        return false;
    }
    // The template renderer lights models only while the sky dome is on; the dome itself
    // is drawn by the level's frame, which the viewer does not run.
    m_scene->EnableSkyDome(true);
    UseStaticBuffers(false);
    return true;
}

void ModelViewScene::UseStaticBuffers(bool on)
{
    if (m_template)
        m_template->UseStaticBuffers(on);
}

void ModelViewScene::LookAt(const Vec3& eye, const Vec3& target)
{
    const float distance = (target - eye).Length();
    // The clip planes follow the camera's distance. With radius 2 and distance 100, the near plane
    // is 1 and the far plane 108; close up, the floors of 0.5 and 10 take over.
    const float reach = distance + 4.0f * (m_template ? m_template->GetRadius() : 1.0f);
    m_scene->SetFOVAndClipPlanes(kFieldOfView, std::max(0.5f, distance * 0.01f), std::max(reach, 10.0f));
    m_scene->LookAt(eye, target, 0.0f);
}

void ModelViewScene::SetLightDirection(const Vec3& direction)
{
    Vec3 d = direction;
    d.Normalize();
    m_light.direction[0] = d.x;
    m_light.direction[1] = d.y;
    m_light.direction[2] = d.z;
}

// Returns the sum of triangles over the figures, or -1 when there is no device or template or when
// a figure fails to draw. A failure leaves the loop but still reaches EndScene, so the BeginScene
// call stays paired.
int32_t ModelViewScene::DrawFrame()
{
    gfx::Device* device = Device();
    if (!device || !m_template)
        return -1;
    device->BeginScene();
    device->SetRenderState(gfx::RenderState::DepthEnable, true);
    // In OpenGL a depth clear obeys the depth write mask, so writing is switched on before Clear.
    device->SetRenderState(gfx::RenderState::DepthWriteEnable, true);
    device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, kClearColour, 1.0f, 0);
    m_scene->RestartDynamicVBs();
    device->SetLight(0, m_light);
    int32_t triangles = 0;
    for (CModelObject* figure : m_figures) {
        const int32_t drawn = m_template->RenderInstance(device, m_scene.get(), figure);
        if (drawn < 0) {
            triangles = -1;
            break;
        }
        triangles += drawn;
        // As the object's own draw does: the level-of-detail refresh waits for 0.
        const int32_t countdown = figure->GetFrameCountdown() - 1;
        // A countdown of 0 wraps to 8, so it comes round to 0 once in nine draws.
        figure->SetFrameCountdown(countdown < 0 ? 8 : countdown);
    }
    device->EndScene();
    return triangles;
}

// Call it between DrawFrame and Present, because the back buffer's contents are not dependable
// once presented.
bool ModelViewScene::WriteShot(const std::string& path)
{
    gfx::Image image;
    gfx::Device* device = Device();
    if (!device || gfx::Failed(gfx::CaptureBackBuffer(*device, image)) || !gfx::WriteTga24(path, image)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

void ModelViewScene::Present()
{
    if (gfx::Device* device = Device())
        device->Present(nullptr, nullptr);
}

bool ModelViewScene::CloseRequested()
{
    return gfx::PollWindowClose();
}

Vec3 ModelViewScene::WorldCentre(CModelObject* figure)
{
    return m_template->GetBoxCenter() * figure->GetWorldMatrix();
}

// Projects the eight corners of the template's box and returns their bounds in pixels, not clamped
// to the window. It uses the camera matrices as they stand at the time of the call.
ScreenBox ModelViewScene::ProjectBox(CModelObject* figure)
{
    const Matrix4 all = figure->GetWorldMatrix() * m_scene->GetMatrix(1) * m_scene->GetMatrix(3);
    const Vec3& lo = m_template->GetBoxMin();
    const Vec3& hi = m_template->GetBoxMax();
    // Starts inside out so that the first corner sets all four sides; if no corner lies in front
    // of the eye, the box is returned this way, with left greater than right.
    ScreenBox box{1e30f, 1e30f, -1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of corner pick the sides: corner 5 takes hi.x, lo.y and hi.z.
        const float p[3] = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p[0] * all.m[0][c] + p[1] * all.m[1][c] + p[2] * all.m[2][c] + all.m[3][c];
        // A corner level with or behind the eye has no valid projection: dividing by its w would
        // fail or mirror it.
        if (clip[3] <= 0.0f)
            continue;
        const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(m_width);
        // Clip space points up and pixels count down, hence the flip: at height 480, a y/w of 1
        // gives 0 and -1 gives 480.
        const float y = (1.0f - clip[1] / clip[3]) * 0.5f * static_cast<float>(m_height);
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}
