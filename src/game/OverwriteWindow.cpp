/*
 * Asks whether a saved game may be replaced and passes the answer to the save window. Ask opens
 * the window, fits it to the question and keeps the name; OnCommand later closes it and either
 * writes under that name or reopens the save window. The name is the only thing carried between
 * the two steps, and both answers clear it. The save window is looked up for each command, and
 * without one an answer just closes the question.
 */
#include "game/OverwriteWindow.h"

#include <cstdio>

#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kYes = "Yes";
constexpr const char* kCancel = "Cancel";

} // namespace

CMyrrowenOverwrite::CMyrrowenOverwrite(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 125, "Overwrite")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 150, h / 2 - 62);
    UseMenuLayout();

    m_question = MakePlainLabel(0, 0, 275, 20, Localize("Would you like to overwrite existing game ?"), 8, 15, 19, 13);
    m_question->SetWrap(true);
    AddChild(m_question);
    AddChild(MakeSeparator(scene, 160));

    const int32_t cancelWidth = 14 * (static_cast<int32_t>(Localize(kCancel).size()) + 1);
    GUIWindow* row = MakeRow(0, 0, cancelWidth + 150, 38);
    row->SetAutoLayout(true);
    row->SetSpacingX(16);
    row->SetSpacingY(16);
    // The untranslated captions are the command names that OnCommand compares; only the button
    // faces are translated.
    const std::pair<const char*, int32_t> buttons[] = {{kYes, 100}, {kCancel, cancelWidth}};
    for (const auto& [caption, width] : buttons) {
        CMyrrowenEditBox* button = MakeButton(scene, 0, 0, width, Localize(caption));
        row->AddChild(button);
        BindCommand(caption, button);
    }
    row->ArrangeChildren();
    AddChild(row);
    // This first layout uses the general question; Ask lays the window out again once the name is
    // known.
    ArrangeChildren();
}

CMyrrowenOverwrite::~CMyrrowenOverwrite()
{
    DeleteControls(this);
}

void CMyrrowenOverwrite::Ask(qimScene* scene, const std::string& name)
{
    Open(scene);
    if (scene)
        scene->GetGUIManager()->BringWindowToFront(this);
    // A question longer than 255 bytes is cut to fit, with one byte kept for the terminator.
    char text[kMaxQuestion + 1];
    // A translated format has the same conversions as the text (the language table
    // refuses others).
    std::snprintf(text, sizeof text, Localize("Would you like to overwrite existing game '%s' ?").c_str(),
                  name.c_str());
    m_question->SetText(text);
    // The full name is kept even when the question shows it cut, because this copy is the one
    // written.
    m_pendingName = name;
    // Measured with room for every line, then cut to the lines used.
    m_question->SetSize(m_question->W(), 4096);
    const int32_t height = m_question->DrawText(nullptr, scene, nullptr);
    // A measured height of 0 or less falls back to 20, the label's starting height.
    m_question->SetSize(m_question->W(), height > 0 ? height : 20);
    // The window's height follows the arranged children plus 32 pixels, so a question of several
    // lines makes it taller.
    SetSize(m_w, ArrangeChildren() + 32);
}

bool CMyrrowenOverwrite::OnCommand(qimScene* scene, const GUIEvent& event)
{
    auto* save = dynamic_cast<CMyrrowenSaveGame*>(FindOwnTopWindow(scene, "SaveGame"));
    if (IsCommand(event, kYes)) {
        Close(scene);
        // The name is copied before the member is cleared, so the write still has it while nothing
        // is left pending.
        const std::string name = m_pendingName;
        m_pendingName.clear();
        if (save)
            save->WriteAndResume(scene, name);
    } else if (IsCommand(event, kCancel)) {
        Close(scene);
        m_pendingName.clear();
        if (save)
            save->Reopen(scene);
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
