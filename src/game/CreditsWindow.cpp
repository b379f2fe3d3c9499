/*
 * Shows the credits as a full-screen window with two columns of text, each doubled by a shadow
 * column slightly offset from it. The constructor builds everything once: each table entry is
 * translated, measured and added as a pair of labels, one per column, and the automatic layout
 * stacks them. The window keeps pointers to all labels, columns and the button and deletes them
 * itself. A key release or the button leads back to the main menu by the same path.
 */
#include "game/CreditsWindow.h"

#include <algorithm>
#include <string>

#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenWindow.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"

namespace {

// The rows are stacked by the automatic layout without extra spacing, so the labels' own heights
// alone set the distance between lines.
GUIWindow* MakeColumn(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GUIWindow* column = MakeRow(x, y, w, h);
    column->SetAutoLayout(true);
    column->SetSpacingX(0);
    column->SetSpacingY(0);
    column->SetLayoutAlignment(4, 255);
    return column;
}

} // namespace

// A leading '#' marks a heading and an empty entry a gap. Each entry is also the key passed to
// Localize.
const std::vector<const char*>& CMyrrowenCredits::Lines()
{
    static const std::vector<const char*> lines = {
        "#Torvane",
        "#A chess game in living arenas",
        "#Made by the Torvane team",
        "",
        "#Producer",
        "The Torvane team",
        "",
        "#Game Design",
        "The Torvane team",
        "",
        "#Graphics",
        "Drawn by mkmodel and mkscenery",
        "",
        "#Programming",
        "The Torvane team",
        "",
        "#Sound and Music",
        "Synthesised by mksound",
        "",
        "#Director of QA",
        "GoogleTest and CTest",
        "",
        "#QA Tester",
        "Every arena's test tour",
        "",
        "#Special thanks",
        "The makers of the libraries",
        "The language reviewers",
        "Everyone who reported a bug",
        "Everyone who played",
        "",
    };
    return lines;
}

// Same conventions as Lines(). Each entry becomes one label and is not wrapped here, so longer
// sentences are split by hand to fit the narrow column.
const std::vector<const char*>& CMyrrowenCredits::Notices()
{
    static const std::vector<const char*> lines = {
        "#Built with",
        "SDL2 - zlib licence",
        "Mesa - MIT licence",
        "Lua 5.4 - MIT licence",
        "ODE - BSD licence",
        "FFTW 3 - GPL",
        "zlib, minizip - zlib",
        "libpng - PNG licence",
        "libjpeg-turbo - BSD",
        "libvorbis - BSD",
        "OpenAL Soft - LGPL",
        "freealut - LGPL",
        "FreeType - FTL",
        "Asio - Boost licence",
        "DejaVu fonts",
        "",
        "#Notices",
        "Portions of this",
        "software are copyright",
        "(c) The FreeType",
        "Project (freetype.org).",
        "All rights reserved.",
        "This software is based",
        "in part on the work of",
        "the Independent JPEG",
        "Group.",
        "Lua: copyright (c)",
        "Lua.org, PUC-Rio.",
        "Licence texts: the file",
        "NOTICE.txt",
    };
    return lines;
}

CMyrrowenCredits::CMyrrowenCredits(qimScene* scene) : GUIWindow(0, 0, 0, 0, "CreditsWindow")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetSize(w, h);
    SetCaptionVisible(false);
    SetBackgroundColor(0);
    SetBackgroundVisible(true);
    SetBorderVisible(false);
    SetAutoLayout(false);

    // The shadow column sits 2 pixels right of and below the text column; both get the same
    // labels, so the rows stay in step.
    m_shadow = MakeColumn(w - 398, 34, 400, h - 64);
    m_text = MakeColumn(w - 400, 32, 400, h - 64);
    for (const char* key : Lines())
        AddLine(key, {1.1f, 1.0f, 16, false}, m_text, m_shadow);

    // The libraries and their notices, smaller, in a column on the left.
    const int32_t noticeWidth = std::max(0, w - 400 - 24);
    // At a width of 1024 the column is 600 wide and ends at x = 616, 8 pixels before the credits
    // at 624. At 424 or less the width is 0, not negative.
    m_noticeShadow = MakeColumn(18, 34, noticeWidth, h - 64);
    m_notices = MakeColumn(16, 32, noticeWidth, h - 64);
    for (const char* key : Notices())
        AddLine(key, {0.9f, kNoticeScale, 12, true}, m_notices, m_noticeShadow);
    // A dark pane behind each column keeps the lines readable over the logo.
    m_shadow->SetBackgroundColor(kPaneColour);
    m_noticeShadow->SetBackgroundColor(kPaneColour);
    // Each shadow column is added before its text column, so that its pane and shadows lie behind
    // the text.
    AddChild(m_noticeShadow);
    AddChild(m_notices);
    AddChild(m_shadow);
    AddChild(m_text);

    const std::string back = Localize("Back");
    // Room for two more characters than the text: "Back" gives 14 * 6 = 84 pixels. The button
    // starts at h - 30, just below the text columns, which end at h - 32.
    const int32_t bw = 14 * (static_cast<int32_t>(back.size()) + 2);
    CMyrrowenEditBox* button = MakeButton(scene, w - bw - 20, h - 30, bw, back);
    AddChild(button);
    m_back = button;
}

// A label created outside AddLine must also be put into m_labels, or it is not deleted here.
CMyrrowenCredits::~CMyrrowenCredits()
{
    for (GUILabel* label : m_labels)
        delete label;
    delete m_shadow;
    delete m_text;
    delete m_noticeShadow;
    delete m_notices;
    delete m_back;
}

void CMyrrowenCredits::AddLine(const char* key, const LineStyle& style, GUIWindow* text, GUIWindow* shadows)
{
    std::string line = Localize(key);
    // Tested after the translation, so a translated heading must keep its '#'.
    const bool heading = !line.empty() && line[0] == '#';
    if (heading)
        line.erase(0, 1);
    const float s = heading ? style.heading : style.line;
    // Fractions are cut off: at scale 1.1 a glyph is 13 by 16 and the advance 13. An untranslated
    // "Producer" heading that is not tight is then 1.1 * 13 * 8 + 30, or 144 pixels wide.
    const int32_t glyphW = static_cast<int32_t>(12.0f * s), glyphH = static_cast<int32_t>(15.0f * s);
    const int32_t advance = static_cast<int32_t>(12.0f * s);
    const auto length = static_cast<int32_t>(line.size());
    // A tight label is just the text's width: the notices' column is narrow on a small
    // screen.
    int32_t lw = style.tight ? advance * length + 4 : static_cast<int32_t>(s * 13.0f * static_cast<float>(length) + 30.0f);
    int32_t lh = static_cast<int32_t>(16.0f * s);
    // A lone "#" ends up here too, as its mark is already removed.
    if (line.empty()) {
        lw = 30;
        lh = style.gap;
    }
    GUILabel* label = MakePlainLabel(0, 0, lw, lh, line, 8, glyphW, glyphH, advance,
                                     heading ? kHeadingColour : kLineColour);
    // Same size as the label above; a different height would shift the later shadows against their
    // text.
    GUILabel* shadow = MakePlainLabel(0, 0, lw, lh, line, 8, glyphW, glyphH, advance, kShadowColour);
    text->AddChild(label);
    shadows->AddChild(shadow);
    m_labels.push_back(label);
    m_labels.push_back(shadow);
}

void CMyrrowenCredits::BackToMainMenu(qimScene* scene)
{
    Close(scene);
    OpenTopWindow(scene, "MainMenu");
}

void CMyrrowenCredits::Update(qimScene* scene)
{
    CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    // The key code is in the low byte and the state above it. A hidden window must not react, or
    // it would open the menu over another one.
    if (m_visible && keys && keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        BackToMainMenu(scene);
        // Clears the tracker so that the same release is not read again after the menu has opened.
        keys->Reset();
    }
    GUIWindow::Update(scene);
}

bool CMyrrowenCredits::OnCommand(qimScene* scene, const GUIEvent& event)
{
    // A sender is required, so an event without one cannot match a null m_back. The event goes on
    // to the base class in either case.
    if (event.code == 1 && event.sender && event.sender == m_back)
        BackToMainMenu(scene);
    return GUIWindow::OnCommand(scene, event);
}
