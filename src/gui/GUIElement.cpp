/*
 * Rectangle clipping and the default behaviour of GUI elements. The pointer handlers here are
 * empty, decline the query or forward to a click handler, so a derived class overrides just what
 * it reacts to. Events wait before delivery: SendEvent climbs the parent chain and queues on the
 * root, and the root's next Update hands them to its OnCommand in posting order. Sender and
 * command are kept as raw pointers, so both must stay valid until then.
 */
#include "gui/GUIElement.h"

#include <algorithm>
#include <cctype>

// Rectangles that merely touch do not intersect, and out is then left unwritten. Spans 0..10 and
// 6..20 give left 6 and width 4.
bool GUIRect::Intersect(GUIRect& out, const GUIRect& a, const GUIRect& b)
{
    const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    if (left >= right || top >= bottom)
        return false;
    out = {left, top, right - left, bottom - top};
    return true;
}

// A null rectangle means no limit. One that lies wholly outside ends with a zero or negative size:
// x 10, w 20 against a left edge of 40 becomes x 40, w -10, and Contains then fails for every
// point.
void GUIRect::ClipTo(const GUIRect* other)
{
    if (!other)
        return;
    if (x < other->x) {
        w -= other->x - x;
        x = other->x;
    }
    if (x + w > other->x + other->w)
        w = other->x + other->w - x;
    if (y < other->y) {
        h -= other->y - y;
        y = other->y;
    }
    if (y + h > other->y + other->h)
        h = other->y + other->h - y;
}

namespace {

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        // The cast is needed because tolower is undefined for negative char values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must have ended, or a mere prefix would match, as "ok" against "okay".
    return i == a.size() && b[i] == '\0';
}

} // namespace

GUIElement::GUIElement() = default;

GUIElement::~GUIElement()
{
    *m_alive = false;
}

bool GUIElement::IsDialogShown() { return false; }
bool GUIElement::CanActivate() { return true; }
bool GUIElement::ReservedQuery() { return false; }

GUIElement* GUIElement::FindByName(const char* name)
{
    return name && EqualsIgnoringCase(m_name, name) ? this : nullptr;
}

bool GUIElement::OnCommand(qimScene*, const GUIEvent&) { return false; }

void GUIElement::Update(qimScene* scene)
{
    // Most elements have nothing queued in a frame: no queues are made and dropped then.
    if (m_posted.empty() && m_dispatch.empty())
        return;
    for (const GUIEvent& e : m_posted)
        m_dispatch.push_back(e);
    // Emptied before the handlers run, so an event posted by a handler waits for the next Update
    // instead of prolonging this loop.
    std::deque<GUIEvent>().swap(m_posted);
    // A handler may delete this element: keep the queue and the alive flag locally.
    std::deque<GUIEvent> dispatch;
    dispatch.swap(m_dispatch);
    const std::shared_ptr<bool> alive = m_alive;
    for (const GUIEvent& e : dispatch) {
        OnCommand(scene, e);
        if (!*alive)
            return;
    }
}

void GUIElement::Hide() { m_visible = 0; }
void GUIElement::Close(qimScene*) { m_visible = 0; }
void GUIElement::Show() { m_visible = 1; }
void GUIElement::Open(qimScene*) { m_visible = 1; }

void GUIElement::Move(int32_t dx, int32_t dy)
{
    m_x += dx;
    m_y += dy;
}

// Works through the virtual Move, so an override of Move takes effect here too. Going from x 30 to
// x 100 passes a dx of 70.
void GUIElement::SetPosition(int32_t x, int32_t y) { Move(x - m_x, y - m_y); }

void GUIElement::SetSize(int32_t w, int32_t h)
{
    m_w = w;
    m_h = h;
}

void GUIElement::OnLeftDown(int32_t, int32_t) {}
void GUIElement::OnRightDown(int32_t, int32_t) {}
void GUIElement::OnWheelUp() {}
void GUIElement::OnWheelDown() {}
void GUIElement::OnSpareMouse(int32_t, int32_t) {}
GUIHit GUIElement::OnLeftPress(int32_t, int32_t) { return GUIHit::None(); }
GUIHit GUIElement::HitTest(int32_t, int32_t) { return GUIHit::None(); }
void GUIElement::OnClick(int32_t, int32_t) {}
void GUIElement::Notify(void*) {}

bool GUIElement::OnLeftRelease(int32_t x, int32_t y)
{
    OnClick(x, y);
    return true;
}

GUIHit GUIElement::OnRightPress(int32_t, int32_t) { return GUIHit::None(); }
void GUIElement::OnRightClick(int32_t, int32_t) {}
void GUIElement::OnDragEnd() {}

bool GUIElement::OnRightRelease(int32_t x, int32_t y)
{
    OnRightClick(x, y);
    return true;
}

void GUIElement::OnMouseMove(int32_t, int32_t) {}

void GUIElement::SendEvent(GUIElement* sender, int32_t code, const char* command)
{
    GUIElement* top = this;
    while (top->m_parent)
        top = top->m_parent;
    top->m_posted.push_back({sender, code, command});
}
