/*
 * Runs a container window: it paints itself, lays out and scrolls its children, and passes input,
 * updates and moves on to them. Draw paints the background first, which also clamps the thumb,
 * then turns the thumb's position into a scroll offset while placing children, then draws them
 * first to last. Input takes the reverse path, caption and thumb first, then children from last to
 * first, so the one drawn on top is asked first. Child coordinates are absolute screen positions,
 * so a window move must shift every child too.
 */
#include "gui/GUIWindow.h"

#include <algorithm>

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"

GUIWindow::GUIWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    SetName(name);
    // The outline is relative to the window's corner, so a move leaves it valid while a new size
    // needs it rebuilt.
    m_outline.SetRoundRect(w, h, 16, 32);
    m_outline.BuildVertices();
}

GUIWindow::~GUIWindow() = default;

GUIElement* GUIWindow::FindByName(const char* name)
{
    // Children are searched before the window itself, so a child wins over a window of the same
    // name.
    for (GUIElement* child : m_children) {
        if (GUIElement* found = child->FindByName(name))
            return found;
    }
    return GUIElement::FindByName(name);
}

bool GUIWindow::OnCommand(qimScene* scene, const GUIEvent& event)
{
    for (GUIElement* child : m_children) {
        if (child->OnCommand(scene, event))
            return true;
    }
    return false;
}

void GUIWindow::Update(qimScene* scene)
{
    // Iterates over a copy because an Update may add or clear children, which would invalidate
    // iterators into m_children. The copy holds plain pointers, so a child must stay alive until
    // its turn has passed.
    const std::vector<GUIElement*> children = m_children;
    for (GUIElement* child : children) {
        if (child->IsVisible())
            child->Update(scene);
    }
    GUIElement::Update(scene);
}

void GUIWindow::Hide()
{
    m_thumb.Hide();
    m_visible = 0;
}

void GUIWindow::Close(qimScene* scene)
{
    m_thumb.Close(scene);
    m_visible = 0;
}

void GUIWindow::Show()
{
    // The thumb turns visible even in a window without a scroll bar; drawing and input therefore
    // also test m_scrollBarVisible.
    m_thumb.Show();
    m_visible = 1;
}

void GUIWindow::Open(qimScene* scene)
{
    m_thumb.Open(scene);
    m_visible = 1;
}

void GUIWindow::Move(int32_t dx, int32_t dy)
{
    m_thumb.Move(dx, dy);
    for (GUIElement* child : m_children)
        child->Move(dx, dy);
    GUIElement::Move(dx, dy);
}

void GUIWindow::SetSize(int32_t w, int32_t h)
{
    m_outline.SetRoundRect(w, h, 16, 32);
    m_outline.BuildVertices();
    GUIElement::SetSize(w, h);
}

// Shared search behind the hover and press queries. None comes back only for a hidden window or a
// point outside it; a point inside that nobody takes gives Blocked, so the caller can tell it from
// a miss.
template <class Query>
GUIHit GUIWindow::QueryChildren(int32_t x, int32_t y, int32_t band, Query query, bool thumbPress)
{
    if (!m_visible || !GetRect().Contains(x, y))
        return GUIHit::None();
    if (m_captionVisible && GUIRect{m_x, m_y, m_w, band}.Contains(x, y))
        return GUIHit::Of(this);
    if (m_scrollBarVisible && m_thumb.IsVisible()) {
        const GUIHit hit = thumbPress ? m_thumb.OnLeftPress(x, y) : m_thumb.HitTest(x, y);
        if (!hit.IsNone())
            return hit;
    }
    // The last child is drawn last and lies on top, so the search starts there.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const GUIHit hit = query(*it);
        if (!hit.IsNone())
            return hit;
    }
    return GUIHit::Blocked();
}

GUIHit GUIWindow::HitTest(int32_t x, int32_t y)
{
    // With the default caption height of 35 the hover band is 39 pixels deep, while presses use a
    // fixed 18.
    return QueryChildren(x, y, m_captionHeight + 4, [x, y](GUIElement* e) { return e->HitTest(x, y); }, false);
}

GUIHit GUIWindow::OnLeftPress(int32_t x, int32_t y)
{
    return QueryChildren(x, y, 18, [x, y](GUIElement* e) { return e->OnLeftPress(x, y); }, true);
}

GUIHit GUIWindow::OnRightPress(int32_t x, int32_t y)
{
    return QueryChildren(x, y, 18, [x, y](GUIElement* e) { return e->OnRightPress(x, y); }, true);
}

void GUIWindow::Notify(void* value)
{
    for (GUIElement* child : m_children)
        child->Notify(value);
}

bool GUIWindow::OnLeftRelease(int32_t x, int32_t y)
{
    // True means the release was not taken; false means it was, and stops the loops below at the
    // first child that answers it.
    if (!m_visible || !GetRect().Contains(x, y))
        return true;
    // The thumb's answer is ignored, so the children still get the release.
    if (m_scrollBarVisible && m_thumb.IsVisible())
        m_thumb.OnLeftRelease(x, y);
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (!(*it)->OnLeftRelease(x, y))
            return false;
    }
    SendEvent(this, 1, nullptr);
    return false;
}

bool GUIWindow::OnRightRelease(int32_t x, int32_t y)
{
    if (!m_visible || !GetRect().Contains(x, y))
        return true;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (!(*it)->OnRightRelease(x, y))
            return false;
    }
    SendEvent(this, 1, nullptr);
    return false;
}

void GUIWindow::AddChild(GUIElement* element)
{
    if (!element)
        return;
    element->SetParent(this);
    // The child arrives with window-relative coordinates: one at (10, 20) added to a window at
    // (100, 50) ends at (110, 70). Adding the same child twice would shift it twice.
    element->Move(m_x, m_y);
    m_children.push_back(element);
}

void GUIWindow::ClearChildren() { m_children.clear(); }

void GUIWindow::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
}

void GUIWindow::SetLayoutAlignment(uint8_t horizontal, uint8_t vertical)
{
    m_alignH = horizontal;
    m_alignV = vertical;
}

void GUIWindow::SetAutoLayout(bool on)
{
    m_autoLayout = on ? 1 : 0;
    // Both alignments fall back to 255 on every call, so SetLayoutAlignment has to come after this
    // one.
    m_alignH = 255;
    m_alignV = 255;
}

void GUIWindow::SetScrollBarVisible(bool on)
{
    m_scrollBarVisible = on ? 1 : 0;
    if (on)
        m_thumb.Show();
    else
        m_thumb.Hide();
}

// Flows visible children into rows, left to right, below the caption and shifted by the scroll
// offset. Without auto layout it answers 0 and moves nothing; without room inside the margins it
// answers the previous height.
int32_t GUIWindow::ArrangeChildren()
{
    if (!m_autoLayout)
        return 0;
    int32_t aw = m_w - m_marginRight - m_marginLeft;
    const int32_t ah = m_h - m_marginBottom - m_marginTop;
    if (aw <= 0 || ah <= 0)
        return m_contentHeight;
    const bool vertical = m_scrollBarVisible && m_scrollVertical;
    // The vertical scroll bar takes 14 pixels from the row width.
    if (vertical)
        aw -= 14;
    const int32_t c = m_captionVisible ? 1 : 0;
    int32_t s = 0;
    if (vertical) {
        // The thumb travels from below the upper arrow (14) to above the lower arrow and its own
        // height (28). For a captioned window at y 0, 228 high, that is 32 to 200; with content
        // 400 the overflow is 400 + 18 - 228 = 190, so a thumb at 116, half way, scrolls by -95.
        const int32_t t0 = m_y + 14 + 18 * c, t1 = m_y + m_h - 28;
        const int32_t overflow = m_contentHeight + 18 * c - m_h;
        if (t0 < t1 && overflow > 0) {
            s = static_cast<int32_t>(-static_cast<float>(m_thumb.Y() - t0) / static_cast<float>(t1 - t0) *
                                     static_cast<float>(overflow));
            if (s > 0)
                s = 0;
        }
    }
    // The lower bound of the scroll offset, never above zero. With no margins the same window
    // gives 228 - 400 - 18 = -190. The content height used here is from the previous call, so a
    // change in the children reaches the scroll range one layout later.
    int32_t lowest = ah - m_contentHeight - 18 * c;
    if (lowest > 0)
        lowest = 0;
    s = std::max(s, lowest);

    // In the loop d is the next child's x offset, e the row's y offset and r the tallest child so
    // far in the row.
    int32_t content = m_spacingY;
    int32_t d = m_marginLeft + m_spacingX;
    int32_t e = m_marginTop + m_spacingY + s + 18 * c;
    int32_t r = 0;
    for (GUIElement* child : m_children) {
        if (!child->IsVisible())
            continue;
        int32_t cx;
        // Codes 1, 4 and 2 put the child left, centred and right; other values use the running
        // offset d.
        switch (m_alignH) {
        case 1: cx = m_x + m_marginLeft + m_spacingX; break;
        case 4: cx = m_x + m_w / 2 - child->W() / 2; break;
        case 2: cx = m_x + m_w - child->W() - m_spacingX; break;
        default: cx = m_x + d; break;
        }
        child->SetPosition(cx, m_y + e);
        r = std::max(r, child->H());
        d += m_spacingX + child->W();
        // Tested after placing, so the child that reaches the row width still belongs to its row.
        // With any alignment but 255 each child closes its own row.
        if (d >= aw || m_alignH != 255) {
            d = m_marginLeft + m_spacingX;
            content += r + m_spacingY;
            e += r + m_spacingY;
            r = m_spacingY;
        }
    }
    // Adds the row still open. With spacing 5 and one child 20 high, an open row gives 5 + 20 + 5
    // = 30; a row already closed gives 40, as r then holds the spacing.
    content += r + m_spacingY;
    m_contentHeight = content;
    return content;
}

int32_t GUIWindow::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    // Must precede ArrangeChildren, which reads the thumb position that this call clamps to the
    // track.
    DrawBackground(device, scene, clip);
    GUIRect client = GetRect();
    if (m_captionVisible) {
        // Children lose the fixed 18 pixels of the plain caption bar, whatever m_captionHeight
        // says.
        client.y += 18;
        client.h -= 18;
    }
    client.ClipTo(clip);
    ArrangeChildren();
    // Copied for the same reason as in Update: a child's Draw may change the list.
    const std::vector<GUIElement*> children = m_children;
    for (GUIElement* child : children) {
        if (!child->IsVisible())
            continue;
        // A child wholly outside the client area (a line scrolled out of a list) shows
        // nothing: it is not drawn at all.
        GUIRect shown;
        if (!child->IsUnclipped() && !GUIRect::Intersect(shown, child->GetRect(), client))
            continue;
        child->Draw(device, scene, child->IsUnclipped() ? nullptr : &client);
    }
    return 1;
}

bool GUIWindow::DrawsOnlyGuiPrimitives() const
{
    for (const GUIElement* child : m_children) {
        // Hidden children are skipped because Draw skips them too.
        if (child->IsVisible() && !child->DrawsOnlyGuiPrimitives())
            return false;
    }
    return true;
}

// Paints shadow, body, caption and scroll bar in this order, each over the one before. The result
// is 0 without a scroll bar, otherwise the thumb's own draw result.
int32_t GUIWindow::DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (m_borderVisible || m_backgroundVisible) {
        const uint32_t fill = m_backgroundVisible ? m_backgroundColor : 0u;
        GUITexTransform transform;
        const GUITexTransform* t = nullptr;
        if (m_backgroundTexture) {
            m_backgroundTexture->SetOnStage(device, 0);
            transform = GUITexTransform::ForRect(static_cast<float>(m_x), static_cast<float>(m_y),
                                                 static_cast<float>(m_w), static_cast<float>(m_h));
            transform.m[4] += m_offsetU;
            transform.m[5] += m_offsetV;
            t = &transform;
            // The texture moves by a fixed step per textured draw, not by elapsed time, and the
            // new offset shows from the next draw on.
            m_offsetU += m_scrollU;
            m_offsetV += m_scrollV;
        } else {
            device->SetTexture(0, nullptr);
        }
        if (m_style != 0) {
            // The shadow is the same outline 5 pixels down and right, drawn first so that the body
            // covers most of it.
            if (m_captionVisible)
                m_outline.Draw(device, m_x + 5, m_y + 5, 0x60000000u, clip, t, 1.0f, 1.0f);
            m_outline.Draw(device, m_x, m_y, fill, clip, t, 1.0f, 1.0f);
        } else {
            // The low 24 bits of e are zero, so adding a colour never carries into the alpha:
            // 0xff000000 + 0xff4040 = 0xffff4040. Without a border the alpha stays 0.
            const uint32_t e = m_borderVisible ? 0xff000000u : 0u;
            const uint32_t first = m_borderStyle == 0 ? e + 0xff4040u : e;
            const uint32_t second = m_borderStyle == 0 ? e : e + 0x404040u;
            DrawBevelBox(device, m_x, m_y, m_w, m_h, fill, first, second, clip, t);
        }
        device->SetTexture(0, nullptr);
    }
    if (m_captionVisible) {
        if (m_style != 0) {
            // Redraws the whole outline clipped to the caption band, so the caption's rounded top
            // corners match the body.
            GUIRect band{m_x, m_y, m_w, m_captionHeight};
            band.ClipTo(clip);
            m_outline.Draw(device, m_x, m_y, m_hovered ? 0xffff9200u : 0xbcff9200u, &band, nullptr, 1.0f, 1.0f);
        } else if (m_w > 0) {
            GUIRectList bar;
            bar.Add(m_x, m_y, m_w, 18, m_hovered ? 0xc8808080u : 0x80808080u, clip, nullptr);
            bar.Add(m_x, m_y, m_w, 1, 0x80c8c8c8u, clip, nullptr);
            bar.Add(m_x, m_y + 17, m_w, 1, 0x80000000u, clip, nullptr);
            bar.Add(m_x, m_y, 1, 18, 0x80000000u, clip, nullptr);
            bar.Add(m_x + m_w - 1, m_y, 1, 18, 0x80c8c8c8u, clip, nullptr);
            bar.Draw(device);
        }
        const GUIFont font = ResolveFont(scene, m_texture);
        // Sizes follow the caption height: the default 35 gives glyphs 31 wide and 33 high.
        DrawMarkupText(device, font.texture, font.glyphs, m_x + 8, m_y + 2, m_captionHeight - 4, m_captionHeight - 2,
                       m_captionHeight - 7, m_name.c_str(), 0xffffffffu, clip);
    }
    if (!m_scrollBarVisible)
        return 0;
    const int32_t b = m_captionVisible ? 18 : 0;
    m_thumb.SetSize(14, 14);
    if (m_scrollVertical) {
        const GUIRect track{m_x + m_w - 14, m_y + b, 14, m_h - b};
        if (track.h > 0)
            DrawBevelBox(device, track.x, track.y, track.w, track.h, 0x00404040u, 0x80808080u, 0x80646464u, clip,
                         nullptr);
        DrawTriangle(device, track.x + 7, track.y + 7, 7, 0.0f, 0xffc8c8c8u, clip, nullptr);
        DrawTriangle(device, track.x + 7, track.y + track.h - 7, 7, 180.0f, 0xffc8c8c8u, clip, nullptr);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A track 30 high would give bounds 14 and 2; the thumb then stays at 14.
        const int32_t ty = std::clamp(m_thumb.Y(), track.y + 14, std::max(track.y + 14, track.y + track.h - 28));
        m_thumb.SetPosition(track.x, ty);
    } else {
        const GUIRect track{m_x, m_y + m_h - 14, m_w, 14};
        if (track.w > 0)
            DrawBevelBox(device, track.x, track.y, track.w, track.h, 0x00404040u, 0x80808080u, 0x80646464u, clip,
                         nullptr);
        DrawBevelBox(device, track.x, track.y, 14, 14, 0x80808080u, 0x80c8c8c8u, 0x80000000u, clip, nullptr);
        DrawBevelBox(device, track.x + track.w - 14, track.y, 14, 14, 0x80808080u, 0x80c8c8c8u, 0x80000000u, clip,
                     nullptr);
        DrawTriangle(device, track.x + 7, track.y + 7, 7, -90.0f, 0xffc8c8c8u, clip, nullptr);
        DrawTriangle(device, track.x + track.w - 7, track.y + 7, 7, 90.0f, 0xffc8c8c8u, clip, nullptr);
        const int32_t tx = std::clamp(m_thumb.X(), track.x + 14, std::max(track.x + 14, track.x + m_w - 28));
        m_thumb.SetPosition(tx, track.y);
    }
    return m_thumb.Draw(device, scene, clip);
}
