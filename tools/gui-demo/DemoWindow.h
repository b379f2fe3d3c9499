#pragma once
// The demo's window: a markup label, a button, a scrolling list, an image, a line that
// shows the keys typed, and a model view of a figure (or a note that none was found).
// It owns its controls; the GUI manager owns the window.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/GUIWindow.h"
#include "script/InputListener.h"

class CSceneObject;
class GUIButton;
class GUIImage;
class GUILabel;
class GUIModelView;

class DemoWindow : public GUIWindow, public CInputListener {
public:
    static constexpr int32_t kWidth = 600;
    static constexpr int32_t kHeight = 390;

    // At (x, y) on the screen; the image shows the tile texture, the model view the
    // figure when there is one.
    DemoWindow(int32_t x, int32_t y, qimTexture* tile, CSceneObject* figure);
    ~DemoWindow() override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;
    void OnChar(int32_t code, uint32_t repeat) override;

    int32_t Clicks() const { return m_clicks; }

private:
    template <class Control>
    Control* Add(std::unique_ptr<Control> control);
    void ShowStatus();

    std::vector<std::unique_ptr<GUIElement>> m_owned;
    GUIWindow* m_list = nullptr;
    std::vector<GUILabel*> m_lines;
    GUIButton* m_button = nullptr;
    GUILabel* m_status = nullptr;
    GUILabel* m_typed = nullptr;
    GUIImage* m_image = nullptr;
    GUIModelView* m_view = nullptr;
    int32_t m_clicks = 0;
    int32_t m_lastKey = 0;
    int32_t m_picked = 0;
    std::string m_text;
};
