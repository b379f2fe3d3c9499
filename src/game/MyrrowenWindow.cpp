/*
 * Draws the common frame of the game's windows, matches clicks to commands, and makes and deletes
 * the controls that fill them. Each Draw first moves the window onto the screen, and the base
 * class then carries out the drawing. Textures come from the scene by name, and a missing one
 * leaves out its part of the frame. Controls made by the helpers are allocated with new, so a
 * window that adds them frees them through DeleteControls.
 */
#include "game/MyrrowenWindow.h"

#include <algorithm>
#include <typeinfo>

#include "core/Log.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "gui/GUIDraw.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kGuiDirectory = ".\\Textures\\GUI\\";
// Alpha 0x64 is 100 of 255. Two layers let (155/255)^2 = 0.369 through and cover 0.631, which is
// 161, or 0xA1.
constexpr uint32_t kShadeColour = 0x64000000u;
// Two layers of kShadeColour as one: 1 - (1 - 100/255)^2 of black.
constexpr uint32_t kDoubleShadeColour = 0xA1000000u;
constexpr uint32_t kWhite = 0xffffffffu;

// Takes u = a*x + b*y + c and v = d*x + e*y + f in reading order, for screen pixels x and y. The
// target stores the four factors first and the offsets c and f last, hence the changed order
// below.
GUITexTransform Transform(float a, float b, float c, float d, float e, float f)
{
    GUITexTransform t;
    t.m[0] = a;
    t.m[1] = b;
    t.m[2] = d;
    t.m[3] = e;
    t.m[4] = c;
    t.m[5] = f;
    return t;
}

void Bind(gfx::Device* device, qimTexture* texture)
{
    // When the texture cannot be set, the stage is cleared so that the previous one does not show
    // in its place. Wrapping is needed because the frame's coordinates leave 0..1: the bar repeats
    // along an edge, and mirrored corners run below zero.
    if (!texture->SetOnStage(device, 0))
        device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressV, gfx::TextureAddress::Wrap);
}

} // namespace

qimTexture* LoadGuiTexture(qimScene* scene, const char* name)
{
    if (!scene)
        return nullptr;
    scene->LoadTexture(kGuiDirectory, name);
    // The lookup decides the result; what LoadTexture returns is not examined.
    return scene->FindTexture(name);
}

void ViewportSize(qimScene* scene, int32_t& width, int32_t& height)
{
    width = scene ? static_cast<int32_t>(scene->GetViewport().width) : 0;
    height = scene ? static_cast<int32_t>(scene->GetViewport().height) : 0;
}

CMyrrowenWindow::CMyrrowenWindow(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name), m_scene(scene)
{
    CConsoleLines* log = scene ? scene->GetConsole() : nullptr;
    m_bar = LoadGuiTexture(scene, "GUIBar");
    if (!m_bar)
        LogMessage(log, "%s", "GUI: Bar texture not found!");
    m_corner = LoadGuiTexture(scene, "GUICorner");
    if (!m_corner)
        LogMessage(log, "%s", "GUI: Corner texture not found!");
}

// The right and bottom limits are applied last and win. On an 800-pixel screen a 200-wide window
// at 700 moves to 600, while a 900-wide one goes to -100, keeping its right edge in view.
void CMyrrowenWindow::SnapOnScreen(int32_t x, int32_t y, int32_t w, int32_t h, int32_t screenW, int32_t screenH,
                                   int32_t& nx, int32_t& ny)
{
    nx = std::max(x, 0);
    ny = std::max(y, 0);
    if (screenW < nx + w)
        nx = screenW - w;
    if (screenH < ny + h)
        ny = screenH - h;
}

int32_t CMyrrowenWindow::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    int32_t screenW = 0, screenH = 0;
    ViewportSize(scene ? scene : m_scene, screenW, screenH);
    // Without a screen there is nothing to keep the window on.
    if (screenW > 0 && screenH > 0) {
        int32_t nx = 0, ny = 0;
        SnapOnScreen(m_x, m_y, m_w, m_h, screenW, screenH, nx, ny);
        // Move takes a distance rather than a position, and is skipped when the window already
        // fits.
        if (nx != m_x || ny != m_y)
            Move(nx - m_x, ny - m_y);
    }
    return GUIWindow::Draw(device, scene, clip);
}

int32_t CMyrrowenWindow::DrawBackground(gfx::Device* device, qimScene* /*scene*/, const GUIRect* clip)
{
    const int32_t x = m_x, y = m_y, w = m_w, h = m_h;
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    device->SetTexture(0, nullptr);
    // The window's shade over its shadow, 5 pixels down and right: one layer where only
    // one of them lies, both at once where they overlap.
    GUIRectList rects;
    // The five rectangles do not overlap, so no pixel is shaded twice. For a 100 x 50 window at
    // (0, 0) they are the top strip, the left strip, the 95 x 45 overlap, and the shadow's right
    // and bottom strips, reaching to (105, 55).
    rects.Add(x, y, w, 5, kShadeColour, clip, nullptr);
    rects.Add(x, y + 5, 5, h - 5, kShadeColour, clip, nullptr);
    rects.Add(x + 5, y + 5, w - 5, h - 5, kDoubleShadeColour, clip, nullptr);
    rects.Add(x + w, y + 5, 5, h, kShadeColour, clip, nullptr);
    rects.Add(x + 5, y + h, w - 5, 5, kShadeColour, clip, nullptr);
    rects.Draw(device);

    if (m_bar) {
        Bind(device, m_bar);
        // One copy of the bar covers 64 x 16 pixels, so an edge 200 pixels wide runs u from 0 to
        // 3.125.
        const float a = 1.0f / 64.0f, b = 1.0f / 16.0f;
        GUITexTransform t = Transform(a, 0.0f, -fx * a, 0.0f, b, -(fy + 1.0f) * b);
        rects.Add(x, y + 1, w, 16, kWhite, clip, &t);
        t = Transform(a, 0.0f, -fx * a, 0.0f, b, -(fy + fh - 17.0f) * b);
        rects.Add(x, y + h - 17, w, 16, kWhite, clip, &t);
        // The side edges turn the bar by a quarter: u grows down the screen and v falls as x
        // grows. Both strips begin at v = -1/16, the right one through its offset of 18 against a
        // position of 17.
        t = Transform(0.0f, a, -(fy + 15.0f) * a, -b, 0.0f, fx * b);
        rects.Add(x + 1, y + 15, 16, h - 31, kWhite, clip, &t);
        t = Transform(0.0f, a, -(fy + 15.0f) * a, -b, 0.0f, (fx + fw - 18.0f) * b);
        rects.Add(x + w - 17, y + 15, 16, h - 31, kWhite, clip, &t);
        rects.Draw(device);
        device->SetTexture(0, nullptr);
    }
    if (m_corner) {
        Bind(device, m_corner);
        const float s = 1.0f / 16.0f;
        const float left = fx, top = fy, right = fx + fw - 16.0f, bottom = fy + fh - 16.0f;
        GUITexTransform t = Transform(s, 0.0f, -left * s, 0.0f, s, -top * s);
        rects.Add(x, y, 16, 16, kWhite, clip, &t);
        // A negative factor mirrors the piece: across the right corner u runs from 0 to -1, which
        // wrapping shows as the texture reversed. The lower corners do the same with v.
        t = Transform(-s, 0.0f, right * s, 0.0f, s, -top * s);
        rects.Add(x + w - 16, y, 16, 16, kWhite, clip, &t);
        t = Transform(-s, 0.0f, right * s, 0.0f, -s, bottom * s);
        rects.Add(x + w - 16, y + h - 16, 16, 16, kWhite, clip, &t);
        t = Transform(s, 0.0f, -left * s, 0.0f, -s, bottom * s);
        rects.Add(x, y + h - 16, 16, 16, kWhite, clip, &t);
        rects.Draw(device);
        device->SetTexture(0, nullptr);
    }
    return 1;
}

void CMyrrowenWindow::BindCommand(const std::string& command, GUIElement* control)
{
    m_commands.emplace_back(command, control);
}

GUIElement* CMyrrowenWindow::FindCommandControl(const std::string& command)
{
    // The first binding of a command wins, so binding the same caption again does not replace the
    // earlier control.
    for (const auto& [name, control] : m_commands) {
        if (name == command)
            return control;
    }
    return FindByName(Localize(command).c_str());
}

bool CMyrrowenWindow::IsCommand(const GUIEvent& event, const std::string& command)
{
    // The sender is tested first because an unknown command yields null, which would otherwise
    // equal the sender of an event that has none.
    return event.code == 1 && event.sender && FindCommandControl(command) == event.sender;
}

void CMyrrowenWindow::UseMenuLayout()
{
    SetAutoLayout(true);
    SetSpacingX(kSpacing);
    SetSpacingY(kSpacing);
    SetLayoutAlignment(kCentred, 255);
}

GUILabel* MakePlainLabel(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text, int32_t alignment,
                         int32_t glyphW, int32_t glyphH, int32_t advance, uint32_t colour)
{
    auto* label = new GUILabel(x, y, w, h, text.c_str());
    label->SetAlignment(alignment);
    label->SetTitleVisible(false);
    label->SetOpaque(false);
    label->SetWrap(false);
    label->SetHoverHighlight(false);
    label->SetTextColor(colour);
    label->SetGlyphSize(glyphW, glyphH);
    label->SetAdvance(advance);
    label->Show();
    return label;
}

GUILabel* MakeTitleLabel(const std::string& text)
{
    return MakePlainLabel(0, 0, 275, 20, text, 8, 15, 19, 13);
}

GUIImage* MakeSeparator(qimScene* scene, int32_t w)
{
    auto* image = new GUIImage(0, 0, w, 2, "", LoadGuiTexture(scene, "GUIBar"));
    image->Show();
    return image;
}

CMyrrowenEditBox* MakeButton(qimScene* scene, int32_t x, int32_t y, int32_t w, const std::string& text)
{
    auto* button = new CMyrrowenEditBox(scene, x, y, w, 20, text.c_str());
    button->SetGlyphSize(15, 18);
    button->SetGlyphAdvance(14);
    button->Show();
    return button;
}

GUIWindow* MakeRow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
{
    auto* row = new GUIWindow(x, y, w, h, name);
    row->SetCaptionVisible(false);
    row->SetBorderVisible(false);
    row->SetBorderStyle(0);
    row->SetBackgroundColor(0);
    row->SetBackgroundVisible(true);
    row->Show();
    return row;
}

int32_t ControlAfterLabel(const std::string& text, int32_t usual)
{
    // 10 characters need 112 pixels, so a usual place of 120 stands; 15 characters move the
    // control to 162. The size counts bytes, not glyphs.
    return std::max(usual, 10 * static_cast<int32_t>(text.size()) + 12);
}

void DeleteControls(GUIWindow* window)
{
    for (GUIElement* child : window->Children()) {
        auto* row = dynamic_cast<GUIWindow*>(child);
        // Only an exact GUIWindow is entered. A derived window may own its children, as
        // CMyrrowenSlider deletes its knob and track itself, and entering it would delete them
        // twice.
        if (row && typeid(*row) == typeid(GUIWindow))
            DeleteControls(row);
        delete child;
    }
    // Until this call the list still holds pointers to deleted controls, so nothing may walk it in
    // between.
    window->ClearChildren();
}

GUIElement* FindTopWindow(qimScene* scene, const char* name)
{
    return scene && name ? scene->GetGUIManager()->FindWindowByName(name) : nullptr;
}

bool OpenTopWindow(qimScene* scene, const char* name, bool toFront)
{
    GUIElement* window = FindTopWindow(scene, name);
    if (!window)
        return false;
    // Opened before it is raised; with toFront false the stacking order is not changed here.
    window->Open(scene);
    if (toFront)
        scene->GetGUIManager()->BringWindowToFront(window);
    return true;
}

void CMyrrowenWindow::DrawShadowedTitle(gfx::Device* device, qimScene* scene, const char* title, const GUIRect* clip)
{
    const GUIFont font = ResolveFont(scene ? scene : m_scene, nullptr);
    if (font.texture && font.glyphs) {
        const std::string text = Localize(title);
        // The two half-opaque black copies lie one pixel up and left, and one pixel down and
        // right, of the title, and go first so that it covers them. All three share an advance of
        // 10, which keeps their letters aligned despite different glyph sizes.
        DrawMarkupText(device, font.texture, font.glyphs, m_x + 15, m_y - 1, 12, 16, 10, text.c_str(), 0x80000000u,
                       clip);
        DrawMarkupText(device, font.texture, font.glyphs, m_x + 17, m_y + 1, 16, 16, 10, text.c_str(), 0x80000000u,
                       clip);
        DrawMarkupText(device, font.texture, font.glyphs, m_x + 16, m_y, 11, 15, 10, text.c_str(), 0xffffff64u, clip);
    }
    // Done even when no font was found, so that later untextured drawing does not pick up the
    // font's texture.
    device->SetTexture(0, nullptr);
}
