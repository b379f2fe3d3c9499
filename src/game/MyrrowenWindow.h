#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GUIWindow.h"

class qimScene;
class qimTexture;
class GUIImage;
class GUILabel;
class CMyrrowenEditBox;

// The base of every game window: a translucent body with a drop shadow, the "GUIBar"
// texture along the four edges and the "GUICorner" pieces, mirrored, in the corners.
// It keeps itself on the screen: a window reaching past the right or bottom edge is
// moved back, one left of or above the screen is moved in.
//
// Commands: a control is bound to the untranslated caption that names its command; a
// click is that command when its sender is the bound control. A caption with no bound
// control falls back to the control found by the translated caption, ignoring case.
class CMyrrowenWindow : public GUIWindow {
public:
    static constexpr int32_t kSpacing = 4;
    static constexpr uint8_t kCentred = 4;

    CMyrrowenWindow(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    // The position a w x h window at (x, y) is drawn at on a screenW x screenH screen.
    static void SnapOnScreen(int32_t x, int32_t y, int32_t w, int32_t h, int32_t screenW, int32_t screenH,
                             int32_t& nx, int32_t& ny);

    // Binds a control to the command named by its untranslated caption (or fixed name).
    void BindCommand(const std::string& command, GUIElement* control);
    // Whether the event is a click (code 1) on the command's control.
    bool IsCommand(const GUIEvent& event, const std::string& command);
    // The control of a command: the bound one, else the one named by its translation.
    GUIElement* FindCommandControl(const std::string& command);

    qimTexture* GetBarTexture() const { return m_bar; }
    qimTexture* GetCornerTexture() const { return m_corner; }

protected:
    // The window's standard layout: auto layout, spacing 4 and 4, one child per row.
    void UseMenuLayout();
    // The translated title on the top edge, over two soft shadows.
    void DrawShadowedTitle(gfx::Device* device, qimScene* scene, const char* title, const GUIRect* clip);

    qimScene* m_scene = nullptr;
    qimTexture* m_bar = nullptr;    // owned by the scene's texture table
    qimTexture* m_corner = nullptr; // owned by the scene's texture table
    std::vector<std::pair<std::string, GUIElement*>> m_commands;
};

// The GUI texture of that name from ".\Textures\GUI\", loaded once; null when missing.
qimTexture* LoadGuiTexture(qimScene* scene, const char* name);
// The window's size on the screen: the scene's viewport (0 x 0 without a device).
void ViewportSize(qimScene* scene, int32_t& width, int32_t& height);

// Building blocks of the game windows; each is shown, not yet added.
// The title: 275 x 20, centred, white, glyphs 15 x 19, advance 13.
GUILabel* MakeTitleLabel(const std::string& text);
// A plain label: no title line, background box, word wrap or hover highlight.
GUILabel* MakePlainLabel(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text, int32_t alignment,
                         int32_t glyphW, int32_t glyphH, int32_t advance, uint32_t colour = 0xffffffffu);
// A separator showing "GUIBar".
GUIImage* MakeSeparator(qimScene* scene, int32_t w);
// A button: an edit box w x 20 showing the text, glyphs 15 x 18, advance 14.
CMyrrowenEditBox* MakeButton(qimScene* scene, int32_t x, int32_t y, int32_t w, const std::string& text);
// A row: a plain window without caption, border or auto layout, background colour 0.
GUIWindow* MakeRow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name = "");

// Where a row's control starts after its label, the label's text drawn with a 10-pixel
// advance: at the usual place, or further right when a translation is longer.
int32_t ControlAfterLabel(const std::string& text, int32_t usual);
// Deletes the window's children, and the children of its plain row windows, and empties
// its list: a game window deletes the controls it made.
void DeleteControls(GUIWindow* window);
// Finds a top-level window by name, case-insensitively; null when missing.
GUIElement* FindTopWindow(qimScene* scene, const char* name);
// Opens the window of that name and brings it to the front; false when missing.
bool OpenTopWindow(qimScene* scene, const char* name, bool toFront = true);
