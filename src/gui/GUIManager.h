#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GUICache.h"
#include "gui/GUIElement.h"
#include "scene/SceneObject.h"

// One item of the screen overlay list, drawn with the next frame and then dropped.
struct OverlayRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    GUIRect clip;
    uint32_t color = 0;
    int32_t textureLeft = 0;
    int32_t textureTop = 0;
    float textureRight = 1.0f;
    float textureBottom = 1.0f;
    // Empty: a plain rectangle; "#text": text to draw; otherwise a texture name.
    std::string name;
    int32_t blend = 0;
    float angle = 0.0f;
};

// The GUI root, embedded in the scene: it owns the top-level windows, first the
// bottom-most, moves the pointer and routes the mouse to the windows.
class GUIManager : public CSceneObject {
public:
    GUIManager();
    ~GUIManager() override;

    // The manager owns the window from now on; it becomes the top-most.
    void AddWindow(GUIElement* window);
    void BringWindowToFront(GUIElement* element);
    // The first answer of the top-level windows' FindByName, in list order.
    GUIElement* FindWindowByName(const char* name);
    // Takes a top-level window out and deletes it; during the manager's own walks the
    // deletion waits until the walk ends.
    void DestroyWindow(GUIElement* window);

    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool OnRemove(qimScene* scene) override;
    bool ReleaseDeviceObjects() override;

    int32_t PointerX() const { return m_pointerX; }
    int32_t PointerY() const { return m_pointerY; }
    GUIElement* DragTarget() const { return m_dragTarget; }
    GUIElement* HoverTarget() const { return m_hoverTarget; }

    std::vector<OverlayRect>& GetOverlayItems() { return m_overlay; }
    const std::vector<GUIElement*>& GetWindows() const { return m_windows; }

private:
    void DispatchButtons(qimScene* scene, uint32_t buttons);
    void DrawOverlayItem(gfx::Device* device, qimScene* scene, const OverlayRect& item);
    void DeletePending();

    int32_t m_pointerX = 100;
    int32_t m_pointerY = 100;
    GUIElement* m_dragTarget = nullptr;
    GUIElement* m_hoverTarget = nullptr;
    int32_t m_dragDistanceX = 0;
    int32_t m_dragDistanceY = 0;
    std::vector<GUIElement*> m_windows;
    std::vector<OverlayRect> m_overlay;
    std::vector<GUIElement*> m_pendingDelete;
    int32_t m_walking = 0;
    GUICache m_cache;
};
