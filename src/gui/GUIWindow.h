/*
 * Declares the window element that holds other elements. Its setters mostly just store values,
 * which the next Draw reads for painting, layout and scrolling, so they can be called in any
 * order, except that SetAutoLayout resets the alignments. The thumb and outline are members held
 * by value, while children and the background texture are borrowed pointers that must outlive
 * their use here.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "gui/GUIElement.h"
#include "gui/GUIScrollThumb.h"
#include "gui/GUIShape.h"

// The container element: caption bar, background, scroll bar and child elements. The
// window does not own its children.
class GUIWindow : public GUIElement {
public:
    GUIWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~GUIWindow() override;

    GUIElement* FindByName(const char* name) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    void Update(qimScene* scene) override;
    void Hide() override;
    void Close(qimScene* scene) override;
    void Show() override;
    void Open(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    bool DrawsOnlyGuiPrimitives() const override;
    void Move(int32_t dx, int32_t dy) override;
    void SetSize(int32_t w, int32_t h) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    void Notify(void* value) override;
    bool OnLeftRelease(int32_t x, int32_t y) override;
    GUIHit OnRightPress(int32_t x, int32_t y) override;
    bool OnRightRelease(int32_t x, int32_t y) override;
    // Draw calls this before ArrangeChildren, so an override also takes over placing and drawing
    // the scroll thumb.
    virtual int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip);

    // Sets the child's parent, moves it by the window's position and appends it.
    void AddChild(GUIElement* element);
    // Empties the list without deleting the children.
    void ClearChildren();
    // Places the visible children when auto layout is on; answers the content height.
    int32_t ArrangeChildren();

    void SetCaptionVisible(bool on) { m_captionVisible = on ? 1 : 0; }
    void SetScrollVertical(bool on) { m_scrollVertical = on ? 1 : 0; }
    void SetBackgroundVisible(bool on) { m_backgroundVisible = on ? 1 : 0; }
    void SetBorderStyle(uint8_t style) { m_borderStyle = style; }
    void SetBorderVisible(bool on) { m_borderVisible = on ? 1 : 0; }
    void SetBackgroundColor(uint32_t color) { m_backgroundColor = color; }
    void SetSpacingX(int32_t s) { m_spacingX = s; }
    void SetSpacingY(int32_t s) { m_spacingY = s; }
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetLayoutAlignment(uint8_t horizontal, uint8_t vertical);
    void SetAutoLayout(bool on);
    void SetScrollBarVisible(bool on);
    // Changes the rounded caption band, the caption text and the hover band; the plain bar, the
    // press band and the layout keep 18 pixels.
    void SetCaptionHeight(int32_t h) { m_captionHeight = h; }
    void SetBackgroundTexture(qimTexture* texture) { m_backgroundTexture = texture; }
    // The amounts are in texture coordinates and are added once per draw.
    void SetTextureScroll(float u, float v)
    {
        m_scrollU = u;
        m_scrollV = v;
    }

    const std::vector<GUIElement*>& Children() const { return m_children; }
    GUIScrollThumb& Thumb() { return m_thumb; }
    // The height found by the last layout that had room, scrolled-out rows included.
    int32_t ContentHeight() const { return m_contentHeight; }
    bool IsCaptionVisible() const { return m_captionVisible != 0; }

protected:
    // Defined in GUIWindow.cpp, so only code there can instantiate it. The band is the depth of
    // the caption area that answers for the window itself.
    template <class Query>
    GUIHit QueryChildren(int32_t x, int32_t y, int32_t band, Query query, bool thumbPress);

    uint8_t m_captionVisible = 1;
    uint8_t m_scrollBarVisible = 0;
    // Zero selects a horizontal bar along the bottom edge.
    uint8_t m_scrollVertical = 0;
    uint8_t m_borderVisible = 1;
    uint8_t m_backgroundVisible = 1;
    // Used by the bevelled box when m_style is 0: zero colours the first edge, other values
    // lighten the second.
    uint8_t m_borderStyle = 0;
    uint8_t m_autoLayout = 0;
    // 255 flows children into rows; 1, 2 and 4 place one per row, left, right or centred.
    uint8_t m_alignH = 255;
    uint8_t m_alignV = 255;
    int32_t m_spacingX = 0, m_spacingY = 0;
    int32_t m_captionHeight = 35;
    int32_t m_marginTop = 0, m_marginBottom = 0, m_marginLeft = 0, m_marginRight = 0;
    qimTexture* m_backgroundTexture = nullptr;
    float m_offsetU = 0.0f, m_offsetV = 0.0f;
    float m_scrollU = 0.0f, m_scrollV = 0.0f;
    uint32_t m_backgroundColor = 0x80000000u;
    // Written by ArrangeChildren and read by its next call to work out the scroll range.
    int32_t m_contentHeight = 0;
    GUIShape m_outline;
    // Not in m_children, so each call passed on to the children must reach it separately.
    GUIScrollThumb m_thumb;
    // Drawing order: the last entry lies on top and is asked first for input.
    std::vector<GUIElement*> m_children;
};
