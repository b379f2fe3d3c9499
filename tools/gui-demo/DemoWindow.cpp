/*
 * Builds the demo window's controls and turns their events and the keyboard into visible text. The
 * constructor places the controls at fixed positions, and Add hands each to the window as a child
 * while m_owned keeps it alive. Commands and keys change a few counters and the typed string, and
 * ShowStatus then rewrites both labels from them. The raw pointers to controls are therefore valid
 * only as long as m_owned holds its entries.
 */
#include "DemoWindow.h"

#include <cstdio>

#include "gui/GUIButton.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIModelView.h"
#include "gui/MessageEngine.h"

namespace {

constexpr int32_t kLineCount = 12;
constexpr size_t kMaxTyped = 48;
constexpr int32_t kVkBack = 0x08;

const char* const kIntro =
    "Markup: \\Bbold\\b, \\Iitalic\\i and plain text.| Drag the caption, the list's thumb or the board.";

// The figure stands on the point the view turns about, the view's centre: pulled back,
// all of it fits into the upper half.
class FigureView : public GUIModelView {
public:
    FigureView(int32_t x, int32_t y, int32_t w, int32_t h, CSceneObject* figure)
        : GUIModelView(x, y, w, h, nullptr, 0.0f)
    {
        SetObject(figure);
        // Pulls the view back and makes the base distance equal to it, so the two start out the
        // same.
        m_distance *= 1.6f;
        m_baseDistance = m_distance;
    }
};

} // namespace

DemoWindow::DemoWindow(int32_t x, int32_t y, qimTexture* tile, CSceneObject* figure)
    : GUIWindow(x, y, kWidth, kHeight, "GUI demo")
{
    SetStyle(1);
    SetCaptionHeight(28);
    SetBackgroundColor(0xc0182838u);

    auto intro = std::make_unique<GUILabel>(16, 40, 300, 76, kIntro);
    intro->SetTitleVisible(false);
    intro->SetGlyphSize(10, 16);
    intro->SetAdvance(9);
    intro->SetAlignment(1);
    intro->SetBackgroundColor(0x80000000u);
    intro->SetTextColor(0xffe0e0e0u);
    // No pointer is kept, because this label's text never changes after this.
    Add(std::move(intro));

    m_button = Add(std::make_unique<GUIButton>(16, 124, 140, 40, "Press"));
    m_button->SetStyle(1);

    m_status = Add(std::make_unique<GUILabel>(166, 124, 150, 46, ""));
    m_status->SetTitleVisible(false);
    m_status->SetBackgroundColor(0x80000000u);

    m_image = Add(std::make_unique<GUIImage>(16, 176, 120, 120, "Board", tile));
    m_image->SetDraggable(true);

    m_typed = Add(std::make_unique<GUILabel>(146, 176, 170, 120, ""));
    m_typed->SetTitleVisible(false);
    m_typed->SetAlignment(1);
    m_typed->SetBackgroundColor(0x80000000u);

    auto footer = std::make_unique<GUILabel>(16, 306, 300, 70, "Esc quits. Click a line of the list to pick it.");
    footer->SetTitleVisible(false);
    footer->SetOpaque(false);
    footer->SetAlignment(1);
    footer->SetTextColor(0xffa0b0c0u);
    Add(std::move(footer));

    // The list: a window of its own, laid out from the top, scrolled by its thumb.
    auto list = std::make_unique<GUIWindow>(332, 40, 252, 150, "list");
    list->SetCaptionVisible(false);
    list->SetBackgroundColor(0x90000000u);
    list->SetAutoLayout(true);
    list->SetLayoutAlignment(1, 255);
    list->SetSpacingX(4);
    list->SetSpacingY(4);
    list->SetScrollVertical(true);
    list->SetScrollBarVisible(true);
    m_list = Add(std::move(list));
    // Twelve lines of 16 pixels need at least 192, more than the list's height of 150, so there is
    // something to scroll.
    for (int32_t i = 0; i < kLineCount; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "Line %d of the list", i + 1);
        auto line = std::make_unique<GUILabel>(0, 0, 220, 16, text);
        line->SetTitleVisible(false);
        line->SetOpaque(false);
        line->SetAlignment(1);
        line->SetHoverHighlight(true);
        line->Show();
        // The line becomes a child of the list, not of this window, so Add is not used. Its
        // position in m_lines later gives the picked number.
        m_list->AddChild(line.get());
        m_lines.push_back(line.get());
        m_owned.push_back(std::move(line));
    }

    if (figure) {
        m_view = Add(std::make_unique<FigureView>(332, 200, 252, 170, figure));
    } else {
        auto none = std::make_unique<GUILabel>(332, 200, 252, 170, "No figure here: models\\testfigure.pm not found.");
        none->SetTitleVisible(false);
        none->SetBackgroundColor(0x80000000u);
        Add(std::move(none));
    }
    ShowStatus();
}

DemoWindow::~DemoWindow() = default;

// The raw pointer is taken before the move, which empties control, and is returned with its own
// type so that the caller can go on setting it up.
template <class Control>
Control* DemoWindow::Add(std::unique_ptr<Control> control)
{
    Control* raw = control.get();
    AddChild(raw);
    raw->Show();
    m_owned.push_back(std::move(control));
    return raw;
}

// Handles events with code 1 and leaves others to the caller by returning false. Such an event
// from a sender not known here still counts as handled and only refreshes the labels.
bool DemoWindow::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.code != 1)
        return false;
    if (event.sender == m_button) {
        ++m_clicks;
        char text[64];
        std::snprintf(text, sizeof text, "Pressed %d time%s", m_clicks, m_clicks == 1 ? "" : "s");
        ShowMessage(scene, false, text, 3, 4, 4.0f, 1, 0xffffc040u, 24, 40, 20);
    } else if (event.sender == m_image) {
        m_image->SetSelected(!m_image->IsSelected());
    } else {
        // The picked number counts from 1, so 0 means that no line has been picked yet.
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (event.sender == m_lines[i])
                m_picked = static_cast<int32_t>(i) + 1;
        }
    }
    ShowStatus();
    return true;
}

void DemoWindow::OnKeyDown(int32_t key, uint32_t, uint32_t, bool)
{
    m_lastKey = key;
    // Backspace is handled here because OnChar drops codes below 32. On an empty string only the
    // last key changes.
    if (key == kVkBack && !m_text.empty())
        m_text.pop_back();
    ShowStatus();
}

void DemoWindow::OnChar(int32_t code, uint32_t)
{
    // A backslash starts a markup code in label text, as in kIntro, so it is kept out of the typed
    // string. Codes from 256 up do not fit the single char stored.
    if (code >= 32 && code < 256 && code != '\\' && m_text.size() < kMaxTyped)
        m_text.push_back(static_cast<char>(code));
    ShowStatus();
}

// Needs m_status and m_typed, so the constructor calls it only after both exist.
void DemoWindow::ShowStatus()
{
    char text[96];
    // Even with three numbers of 11 characters the text takes 63 and its end mark, well within the
    // 96.
    std::snprintf(text, sizeof text, "Clicks: %d| Last key: %d| Picked: %d", m_clicks, m_lastKey, m_picked);
    m_status->SetText(text);
    m_typed->SetText(("Typed: " + m_text).c_str());
}
