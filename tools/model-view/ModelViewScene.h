#pragma once
// A window, the OpenGL device and a scene with one empty level, holding model objects
// drawn from one mesh template, lit and seen from a chosen point. model-view and the
// models benchmark share it.
//
// The template's file sits in a folder laid out like the game's data: FOLDER/NAME.pm,
// textures in textures/ and animations in animations/NAME/ of the data root, where the
// data root is the folder above a "models" folder, else the file's own folder. The
// working folder becomes the data root, as for the game (log.txt is written there).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"

class qimScene;
class CLoadedLevel;
class CModelObject;
class CPMTemplate;

// Where a template file lies in a data folder: the root and the template's name in it
// ("models\NAME"). False for a path without a file name.
bool SplitTemplatePath(const std::string& pmFile, std::string& root, std::string& name);

// A rectangle in pixels, y counted from the top.
struct ScreenBox {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class ModelViewScene {
public:
    ModelViewScene();
    ~ModelViewScene();
    ModelViewScene(const ModelViewScene&) = delete;
    ModelViewScene& operator=(const ModelViewScene&) = delete;

    // Makes the data root the working folder, then opens the window, the device and the
    // scene with its empty level, and loads the template. False, with a message on
    // standard error, when any of it fails.
    bool Open(const std::string& pmFile, uint32_t width, uint32_t height, const char* title);
    CPMTemplate* GetTemplate() const { return m_template; }
    qimScene& Scene() { return *m_scene; }
    platform::gfx::Device* Device() const;

    // A model object of the template at position, turned by yaw radians about y. Figures
    // are added before Start.
    CModelObject* AddFigure(const Vec3& position, float yaw);
    // The index of the named animation, loaded on first use; -1 (with a message) when the
    // template has no such animation.
    int32_t FindAnimation(const std::string& name);
    // Activates the level, which creates the device objects of the template and figures.
    bool Start();

    // Welded static buffers or the streaming path (Start leaves the streaming path on).
    void UseStaticBuffers(bool on);
    // Camera from eye to target with a 45-degree lens; light 0 shines along direction.
    void LookAt(const Vec3& eye, const Vec3& target);
    void SetLightDirection(const Vec3& direction);

    // One frame into the back buffer: clear, then every figure through the template
    // renderer. The triangles drawn; negative when a figure could not be drawn.
    int32_t DrawFrame();
    // The back buffer as a 24-bit TGA file; false (with a message) when it fails.
    bool WriteShot(const std::string& path);
    void Present();
    // True once the window was closed or Escape pressed.
    bool CloseRequested();

    // Where the template's box lands on the screen for a figure.
    ScreenBox ProjectBox(CModelObject* figure);
    // The template's centre and radius in world space for a figure.
    Vec3 WorldCentre(CModelObject* figure);

private:
    std::unique_ptr<qimScene> m_scene;
    platform::gfx::NativeWindow m_window = nullptr;
    CLoadedLevel* m_level = nullptr;
    CPMTemplate* m_template = nullptr;
    std::vector<CModelObject*> m_figures; // owned by the level
    platform::gfx::Light m_light;
    uint32_t m_width = 0, m_height = 0;
};
