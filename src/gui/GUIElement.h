#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace platform::gfx {
class Device;
}
namespace gfx = platform::gfx;

class qimScene;
class qimTexture;
class GUIElement;

// An integer screen rectangle: left, top, width, height.
struct GUIRect {
    int32_t x = 0, y = 0, w = 0, h = 0;

    bool Contains(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    static bool Intersect(GUIRect& out, const GUIRect& a, const GUIRect& b);
    void ClipTo(const GUIRect* other);
};

// An event that an element posts to its top-level window.
struct GUIEvent {
    GUIElement* sender = nullptr;
    int32_t code = 0; // 0 hover, 1 click, 2 right click; games add their own
    const char* command = nullptr;
};

// The base of every GUI element.
class GUIElement {
public:
    GUIElement();
    virtual bool IsDialogShown();
    virtual bool CanActivate();
    virtual bool ReservedQuery();
    virtual GUIElement* FindByName(const char* name);
    virtual bool OnCommand(qimScene* scene, const GUIEvent& event);
    virtual void Update(qimScene* scene);
    virtual ~GUIElement();
    virtual void Hide();
    virtual void Close(qimScene* scene);
    virtual void Show();
    virtual void Open(qimScene* scene);
    virtual int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) = 0;
    virtual void Move(int32_t dx, int32_t dy);
    virtual void SetPosition(int32_t x, int32_t y);
    virtual void SetSize(int32_t w, int32_t h);
    virtual void OnLeftDown(int32_t x, int32_t y);
    virtual void OnRightDown(int32_t x, int32_t y);
    virtual void OnWheelUp();
    virtual void OnWheelDown();
    virtual void OnSpareMouse(int32_t x, int32_t y);
    virtual GUIElement* OnLeftPress(int32_t x, int32_t y);
    virtual GUIElement* HitTest(int32_t x, int32_t y);
    virtual void OnClick(int32_t x, int32_t y);
    virtual void Notify(void* value);
    virtual bool OnLeftRelease(int32_t x, int32_t y);
    virtual GUIElement* OnRightPress(int32_t x, int32_t y);
    virtual void OnRightClick(int32_t x, int32_t y);
    virtual void OnDragEnd();
    virtual bool OnRightRelease(int32_t x, int32_t y);
    virtual void OnMouseMove(int32_t x, int32_t y);

    void SendEvent(const GUIEvent& event);
    bool IsVisible() const { return m_visible != 0; }
    const std::string& GetName() const { return m_name; }

protected:
    GUIElement* m_parent = nullptr;
    qimTexture* m_texture = nullptr;
    std::deque<GUIEvent> m_dispatch;
    std::deque<GUIEvent> m_posted;
    int32_t m_style = 0;
    const char* m_command = nullptr;
    uint8_t m_selected = 0;
    uint8_t m_visible = 0;
    uint8_t m_enabled = 1;
    uint8_t m_hovered = 0;
    uint8_t m_unclipped = 0;
    uint8_t m_lowerLayer = 1;
    int32_t m_x = 0, m_y = 0, m_w = 0, m_h = 0;
    std::string m_name;
};
