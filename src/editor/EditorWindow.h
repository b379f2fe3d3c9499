#pragma once
#include <cstdint>

#include "gui/GUIWindow.h"
#include "script/InputListener.h"

// The map editor's full-screen window, "EDITOR WINDOW": buttons, palette, the cursor
// object, a free camera above the floor grid and the save and load dialogs.
class CEditorWindow : public GUIWindow, public CInputListener {
public:
    CEditorWindow(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~CEditorWindow() override;

    // Finds the floor grid, places the camera above it and hides the game's GUI.
    void Activate(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h);
    void AddCategory(qimScene* scene, const char* name);
    void AddObjectInCategory(qimScene* scene, const char* category, const char* templateName);
    // "Save", "Load", "Finalize" and "Fill".
    void ExecuteCommand(qimScene* scene, const char* text);
};
