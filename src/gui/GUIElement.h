#pragma once
#include <cstdint>
#include <deque>
#include <memory>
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

// The answer of a pointer query: a target element, no claim (ask the next one), or
// blocked (the pointer is over the element but nothing there is a target).
struct GUIHit {
    enum class Kind : uint8_t { None, Target, Blocked };
    Kind kind = Kind::None;
    GUIElement* element = nullptr;

    static GUIHit None() { return {}; }
    static GUIHit Blocked() { return {Kind::Blocked, nullptr}; }
    static GUIHit Of(GUIElement* e) { return e ? GUIHit{Kind::Target, e} : GUIHit{}; }
    bool IsNone() const { return kind == Kind::None; }
    bool IsBlocked() const { return kind == Kind::Blocked; }
    bool IsTarget() const { return kind == Kind::Target; }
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
    // Whether everything the element draws goes through the GUI's own draws (a model
    // view draws a scene of its own).
    virtual bool DrawsOnlyGuiPrimitives() const { return true; }
    virtual void Move(int32_t dx, int32_t dy);
    virtual void SetPosition(int32_t x, int32_t y);
    virtual void SetSize(int32_t w, int32_t h);
    virtual void OnLeftDown(int32_t x, int32_t y);
    virtual void OnRightDown(int32_t x, int32_t y);
    virtual void OnWheelUp();
    virtual void OnWheelDown();
    virtual void OnSpareMouse(int32_t x, int32_t y);
    virtual GUIHit OnLeftPress(int32_t x, int32_t y);
    virtual GUIHit HitTest(int32_t x, int32_t y);
    virtual void OnClick(int32_t x, int32_t y);
    virtual void Notify(void* value);
    virtual bool OnLeftRelease(int32_t x, int32_t y);
    virtual GUIHit OnRightPress(int32_t x, int32_t y);
    virtual void OnRightClick(int32_t x, int32_t y);
    virtual void OnDragEnd();
    virtual bool OnRightRelease(int32_t x, int32_t y);
    virtual void OnMouseMove(int32_t x, int32_t y);

    // Appends {sender, code, command} to the posted queue of the top-most ancestor.
    void SendEvent(GUIElement* sender, int32_t code, const char* command);
    void SetTexture(qimTexture* texture) { m_texture = texture; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    void SetCommand(const char* command) { m_command = command; }
    void SetStyle(int32_t style) { m_style = style; }
    void SetParent(GUIElement* parent) { m_parent = parent; }
    void SetSelected(bool on) { m_selected = on ? 1 : 0; }
    void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
    void SetHovered(bool on) { m_hovered = on ? 1 : 0; }
    void SetUnclipped(bool on) { m_unclipped = on ? 1 : 0; }
    void SetLowerLayer(bool on) { m_lowerLayer = on ? 1 : 0; }

    bool IsVisible() const { return m_visible != 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    bool IsHovered() const { return m_hovered != 0; }
    bool IsSelected() const { return m_selected != 0; }
    bool IsUnclipped() const { return m_unclipped != 0; }
    bool IsLowerLayer() const { return m_lowerLayer != 0; }
    const std::string& GetName() const { return m_name; }
    const char* GetCommand() const { return m_command; }
    GUIElement* GetParent() const { return m_parent; }
    qimTexture* GetTexture() const { return m_texture; }
    int32_t GetStyle() const { return m_style; }
    GUIRect GetRect() const { return {m_x, m_y, m_w, m_h}; }
    int32_t X() const { return m_x; }
    int32_t Y() const { return m_y; }
    int32_t W() const { return m_w; }
    int32_t H() const { return m_h; }
    size_t PostedCount() const { return m_posted.size(); }

protected:
    // Cleared by the destructor, so that event delivery can stop when a handler deletes
    // its own element.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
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
