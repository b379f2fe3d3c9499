/*
 * Shared helpers for the network windows: they build buttons and text boxes, store the player's
 * name and show messages. Windows are looked up by name when needed, so a missing message box
 * isn't an error here; a waiting notice is then skipped and an error text goes to the log. A text
 * box made by MakeTextBox is registered with the console, and ForgetTextBox undoes that.
 */
#include "game/NetworkWindowSupport.h"

#include "core/Log.h"
#include "game/BoardWindowLink.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/ErrorMessageWindow.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenWindow.h"
#include "game/NetworkWindowLinks.h"
#include "game/SaveGameWindow.h"
#include "scene/Scene.h"
#include "script/Console.h"

CMyrrowenNetwork* GameNetwork(qimScene* scene)
{
    CMyrrowenApplication* application = GetGameApplication(scene);
    return application ? application->GetNetwork() : nullptr;
}

CMyrrowenEditBox* MakeNetworkButton(qimScene* scene, CMyrrowenWindow* window, const char* caption, int32_t x,
                                    int32_t y, int32_t w, int32_t h, int32_t glyphW, int32_t glyphH,
                                    int32_t advance)
{
    CMyrrowenEditBox* button = MakeButton(scene, x, y, w, Localize(caption));
    button->SetSize(w, h);
    button->SetGlyphSize(glyphW, glyphH);
    button->SetGlyphAdvance(advance);
    button->Show();
    // The caption passed in stays the command's key, so handlers compare with it and not with the
    // translated text.
    window->BindCommand(caption, button);
    return button;
}

GUIWindow* MakeActionRow(qimScene* scene, CMyrrowenWindow* window, const char* action)
{
    // The width follows the translation at 14 pixels per byte plus one spare: "Cancel" gives 14 *
    // 7 = 98, and the row is then 248 wide. The other 150 hold the 100 wide action button, the 16
    // gap and a margin.
    const int32_t cancelWidth = 14 * (static_cast<int32_t>(Localize("Cancel").size()) + 1);
    GUIWindow* row = MakeRow(0, 0, cancelWidth + 150, 38);
    row->SetAutoLayout(true);
    row->SetSpacingX(16);
    row->SetSpacingY(0);
    row->AddChild(MakeNetworkButton(scene, window, action, 0, 15, 100, 20, 15, 18, 14));
    row->AddChild(MakeNetworkButton(scene, window, "Cancel", 0, 15, cancelWidth, 20, 15, 18, 14));
    // Placed now, so the buttons take clicks before the row is first drawn.
    row->ArrangeChildren();
    return row;
}

CMyrrowenEditBox* MakeTextBox(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text,
                              int32_t glyphW, int32_t glyphH, int32_t advance)
{
    auto* box = new CMyrrowenEditBox(scene, x, y, w, h, text.c_str());
    box->SetGlyphSize(glyphW, glyphH);
    box->SetGlyphAdvance(advance);
    box->Show();
    // Without a scene or console the box is still returned, but no console keys reach it.
    if (Console* console = scene ? scene->GetConsole() : nullptr)
        console->AddListener(box);
    return box;
}

void ForgetTextBox(qimScene* scene, CMyrrowenEditBox* box)
{
    // Call this while the box still exists, so the console isn't left with a listener that is
    // gone. A null scene or box does nothing.
    if (Console* console = scene && box ? scene->GetConsole() : nullptr)
        console->RemoveListener(box);
}

void StorePlayerName(qimScene* scene, const std::string& name)
{
    if (!scene)
        return;
    // The scene's setting comes first, so the new name holds for this run even when writing the
    // file fails.
    scene->SetProperty("PlayerName", name);
    if (!scene->WriteConfigValue("OPTIONS", "PlayerName", name.c_str()))
        LogMessage(GameLog(scene), "%s", "Network: the player's name could not be written to Config.ini");
}

void ShowWaitingForPlayer(qimScene* scene)
{
    if (auto* box = dynamic_cast<CNetworkErrorLink*>(FindOwnTopWindow(scene, "CMyrrowenErrorMessage")))
        box->ShowErrorMessage(scene, Localize("Waiting for other player to be connected"), Localize("Cancel"), true);
}

void ShowSessionStarted(qimScene* scene, bool hosting)
{
    if (GUIElement* menu = FindGameWindow(scene, "MainMenu"))
        menu->Close(scene);
    // Only a host has someone to wait for; a joiner just has the main menu closed.
    if (hosting)
        ShowWaitingForPlayer(scene);
}

void ShowNetworkError(qimScene* scene, const std::string& text)
{
    // The log gets the text only when no error window could show it, so the message isn't lost.
    if (!ShowErrorWindow(scene, text))
        LogMessage(GameLog(scene), "Network: %s", text.c_str());
}
