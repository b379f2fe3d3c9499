#pragma once
#include <cstdint>
#include <vector>

#include "gui/GUIElement.h"

// The container element: caption bar, background, scroll bar and child elements.
class GUIWindow : public GUIElement {
public:
    GUIWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~GUIWindow() override;

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    // Sets the child's parent, moves it by the window's position and appends it.
    void AddChild(GUIElement* element);
    // Empties the list without deleting the children.
    void ClearChildren();

protected:
    std::vector<GUIElement*> m_children;
};
