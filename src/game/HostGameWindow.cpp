/*
 * Lets the player enter a name, pick an arena and open a network session. The constructor builds
 * the rows, Open refreshes the name, and OnCommand turns button and edit-box events into Launch, a
 * return to the main menu or a stored name. Launch closes the window before it touches the
 * network, so afterwards the player sees either an error box or the waiting box.
 */
#include "game/HostGameWindow.h"

#include "game/ArenaTable.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkSession.h"
#include "game/NetworkWindowLinks.h"
#include "game/NetworkWindowSupport.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kLaunch = "Launch";
constexpr const char* kCancel = "Cancel";

} // namespace

CMyrrowenHostGame::CMyrrowenHostGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 150, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 150, h / 2 - 75);
    UseMenuLayout();
    AddChild(MakeTitleLabel(Localize("Host Game")));
    AddChild(MakeSeparator(scene, 160));

    const std::string name = Localize("Name:");
    const auto l = static_cast<int32_t>(name.size());
    GUIWindow* nameRow = MakeRow(0, 0, 250, 20);
    // Label and box share the row by the length of the translated text: the five characters of
    // "Name:" give a label 70 wide and a box at 80 that is 170 wide, so the box ends at 250
    // whatever the length.
    nameRow->AddChild(MakePlainLabel(0, 0, 10 * l + 20, 17, name, 9, 12, 15, 10));
    m_name = MakeTextBox(scene, 10 * l + 30, 0, 220 - 10 * l, 17, scene ? scene->GetProperty("PlayerName") : "", 12,
                         15, 10);
    nameRow->AddChild(m_name);
    AddChild(nameRow);

    // The arena row of the new-game window.
    const std::string arena = Localize("Arena:");
    const auto a = static_cast<int32_t>(arena.size());
    GUIWindow* arenaRow = MakeRow(0, 0, 250, 20);
    arenaRow->AddChild(MakePlainLabel(0, 0, 12 * a + 8, 17, arena, 9, 12, 16, 10));
    m_arenas = new CMyrrowenList(scene, 12 * a - 7, 0, 257 - 12 * a, 18, "LEVELSELECT");
    // The items go in by arena number, so the selected index can be handed to HostNetworkGame as
    // the arena.
    for (int32_t i = 0; i < kArenaCount; ++i)
        m_arenas->AddItem(Localize(GetArena(i)->displayName));
    m_arenas->SetSelectedIndex(0);
    m_arenas->Show();
    arenaRow->AddChild(m_arenas);
    AddChild(arenaRow);

    AddChild(MakeActionRow(scene, this, kLaunch));
}

CMyrrowenHostGame::~CMyrrowenHostGame()
{
    // The box is handed to ForgetTextBox while it still exists; DeleteControls comes last.
    ForgetTextBox(m_scene, m_name);
    DeleteControls(this);
}

void CMyrrowenHostGame::Open(qimScene* scene)
{
    if (qimScene* s = scene ? scene : m_scene)
        m_name->SetCaption(s->GetProperty("PlayerName"));
    CMyrrowenWindow::Open(scene);
}

void CMyrrowenHostGame::Launch(qimScene* scene)
{
    m_name->EndEdit();
    Close(scene);
    CMyrrowenNetwork* network = m_network ? m_network : GameNetwork(scene);
    if (!network) {
        ShowNetworkError(scene, Localize("No network"));
        return;
    }
    // With no selection the index is negative and arena 0 is hosted.
    const int32_t arena = m_arenas->GetSelectedIndex();
    if (HostNetworkGame(*network, arena < 0 ? 0 : arena, m_name->GetCaption()) != CMyrrowenNetwork::kOk) {
        ShowNetworkError(scene, network->GetErrorText());
        return;
    }
    ShowWaitingForPlayer(scene);
}

bool CMyrrowenHostGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    // Launch counts only while the window is visible; Cancel has no such test.
    if (IsCommand(event, kLaunch) && m_visible) {
        Launch(scene);
    } else if (IsCommand(event, kCancel)) {
        m_name->EndEdit();
        Close(scene);
        OpenTopWindow(scene, "MainMenu");
    } else if (event.sender == m_name && event.code == 1) {
        m_name->BeginEdit();
    } else if (event.sender == m_name && event.code == CMyrrowenEditBox::kEventEditDone) {
        StorePlayerName(scene, m_name->GetCaption());
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
