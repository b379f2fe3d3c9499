/*
 * Shows a text with one button and fits the box around the text, whatever its length. The box is
 * built once with placeholder sizes; each showing pauses the scene, fills in the text, measures it
 * and arranges the children again. The flag stored at that moment decides later whether the button
 * leads to the main menu or back to the scene.
 */
#include "game/ErrorMessageWindow.h"

#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/SaveGameWindow.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/NetworkWindowSupport.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kOk = "Ok";
constexpr int32_t kMeasureHeight = 4096;

} // namespace

CMyrrowenErrorMessage::CMyrrowenErrorMessage(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 180, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 150, h / 2 - 90);
    UseMenuLayout();
    m_message = MakePlainLabel(0, 0, 275, 100, "Message", 8, 15, 19, 13);
    m_message->SetWrap(true);
    // The label never names itself after what it shows.
    m_message->SetName("");
    AddChild(m_message);
    AddChild(MakeSeparator(scene, 160));
    m_button = MakeNetworkButton(scene, this, kOk, 0, 15, 150, 20, 15, 18, 14);
    AddChild(m_button);
    ArrangeChildren();
}

CMyrrowenErrorMessage::~CMyrrowenErrorMessage()
{
    DeleteControls(this);
}

void CMyrrowenErrorMessage::ShowErrorMessage(qimScene* scene, const std::string& text, const std::string& button,
                                             bool returnToMenu)
{
    if (scene) {
        scene->Pause();
        scene->GetGUIManager()->BringWindowToFront(this);
    }
    Open(scene);
    m_returnToMenu = returnToMenu;
    m_message->SetText(text.c_str());
    // The label still has the height of the previous text, so the tall measuring height is set
    // again before each measurement.
    m_button->SetCaption(button);
    // Measured with room for any length: the label stops at its own height.
    m_message->SetSize(m_message->W(), kMeasureHeight);
    // Called without a device, the draw is used for its return value, the text's height: 40 gives
    // a label of 40 and a box of 120.
    const int32_t height = m_message->DrawText(nullptr, scene, nullptr);
    m_message->SetSize(m_message->W(), height);
    SetSize(W(), height + 80);
    ArrangeChildren();
}

void CMyrrowenErrorMessage::HideErrorMessage(qimScene* scene)
{
    Close(scene);
    if (scene)
        scene->Resume();
}

bool CMyrrowenErrorMessage::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kOk)) {
        CMyrrowenApplication* application = GetGameApplication(scene);
        if (m_returnToMenu && application) {
            // The main menu keeps the scene paused.
            Close(scene);
            application->ReturnToMainMenu(scene);
        } else {
            // Without an application there is no game to leave, so the box only closes, resumes
            // the scene and opens the menu window itself.
            HideErrorMessage(scene);
            if (m_returnToMenu)
                OpenTopWindow(scene, "MainMenu");
        }
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}

bool ShowErrorWindow(qimScene* scene, const std::string& text)
{
    // The cast gives null both for a missing window and for one of another class under that name.
    auto* box = dynamic_cast<CMyrrowenErrorMessage*>(FindOwnTopWindow(scene, CMyrrowenErrorMessage::kName));
    if (!box)
        return false;
    box->ShowErrorMessage(scene, text, Localize(kOk), true);
    return true;
}
