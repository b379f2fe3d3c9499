/*
 * Finds the games a host offers and joins one. RefreshSessions asks the network for the host's
 * sessions and shows each text it gets as an entry in the scrolling panel; clicking an entry
 * presses it and releases the others, and Join looks for the pressed one. Entries come from
 * m_pool, which owns them, while m_shown holds those now in the panel, in order. A refresh has to
 * come before a join, since without entries there is nothing to select.
 */
#include "game/JoinGameWindow.h"

#include <string>

#include "core/Log.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenNetwork.h"
#include "game/MyrrowenPanel.h"
#include "game/NetworkSession.h"
#include "game/NetworkWindowSupport.h"
#include "gui/GUIDraw.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "scene/IniFile.h"
#include "scene/Scene.h"

// One shared pointer, so OnCommand can tell a session entry by comparing addresses instead of
// text.
const char* const CMyrrowenJoinGame::kSessionTag = "CMyrrowenSession";

namespace {

constexpr const char* kOk = "Ok";
constexpr const char* kCancel = "Cancel";
constexpr const char* kRefresh = "Refresh list";

// A label and its text box in a row of that width.
GUIWindow* TextRow(GUILabel* label, CMyrrowenEditBox* box, int32_t width)
{
    GUIWindow* row = MakeRow(0, 0, width, 20);
    row->AddChild(label);
    row->AddChild(box);
    return row;
}

} // namespace

CMyrrowenJoinGame::CMyrrowenJoinGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 350, 350, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 175, h / 2 - 175);
    UseMenuLayout();
    AddChild(MakeTitleLabel(Localize("Join Game")));
    AddChild(MakeSeparator(scene, 200));

    // Both boxes start after the longer label and end together.
    const std::string name = Localize("Name:");
    const std::string host = Localize("Host:");
    const int32_t boxX = ControlAfterLabel(name.size() > host.size() ? name : host, 0) + 8;
    m_name = MakeTextBox(scene, boxX, 0, 300 - boxX, 17, scene ? scene->GetProperty("PlayerName") : "", 12, 15, 10);
    AddChild(TextRow(MakePlainLabel(0, 0, boxX - 10, 17, name, 9, 12, 15, 10), m_name, 300));
    m_host = MakeTextBox(scene, boxX, 0, 300 - boxX, 17, scene ? scene->GetProperty("Host") : "", 11, 15, 8);
    AddChild(TextRow(MakePlainLabel(0, 0, boxX - 10, 17, host, 9, 12, 15, 10), m_host, 300));

    AddChild(MakeSeparator(scene, 200));
    AddChild(MakeNetworkButton(scene, this, kRefresh, 0, 15, 300, 20, 15, 18, 14));

    m_sessions = new CMyrrowenPanel(scene, 0, 0, 300, kPanelHeight, "SESSIONS");
    m_sessions->SetCaptionVisible(false);
    m_sessions->SetBackgroundVisible(true);
    m_sessions->SetBorderVisible(true);
    m_sessions->SetBorderStyle(0);
    m_sessions->SetAutoLayout(true);
    m_sessions->SetScrollVertical(true);
    m_sessions->SetSpacingX(4);
    m_sessions->SetSpacingY(4);
    m_sessions->SetLayoutAlignment(kCentred, 255);
    m_sessions->Show();
    AddChild(m_sessions);

    AddChild(MakeActionRow(scene, this, kOk));
    ArrangeChildren();
}

CMyrrowenJoinGame::~CMyrrowenJoinGame()
{
    // The panel lets go of its entries first: they belong to m_pool and are deleted here once, not
    // a second time by DeleteControls.
    m_sessions->ClearChildren();
    for (CMyrrowenEditBox* entry : m_pool)
        delete entry;
    ForgetTextBox(m_scene, m_name);
    ForgetTextBox(m_scene, m_host);
    DeleteControls(this);
}

CMyrrowenNetwork* CMyrrowenJoinGame::Network(qimScene* scene) const
{
    return m_network ? m_network : GameNetwork(scene);
}

void CMyrrowenJoinGame::Open(qimScene* scene)
{
    // Without a scene argument the window's own is used. Only the name is read again; the host box
    // keeps its text.
    if (qimScene* s = scene ? scene : m_scene)
        m_name->SetCaption(s->GetProperty("PlayerName"));
    CMyrrowenWindow::Open(scene);
}

void CMyrrowenJoinGame::ClearSessions(qimScene* /*scene*/)
{
    // The entries stay alive for the next refresh, so their pressed, hover and parent state is
    // wiped here.
    for (CMyrrowenEditBox* entry : m_shown) {
        entry->Hide();
        entry->SetPressed(false);
        entry->SetHovered(false);
        entry->SetParent(nullptr);
    }
    m_shown.clear();
    m_sessions->ClearChildren();
}

void CMyrrowenJoinGame::LayOut()
{
    // The content's height, laid out once with room for all of it.
    m_sessions->SetScrollBarVisible(false);
    m_sessions->SetSize(300, 4096);
    const int32_t content = m_sessions->ArrangeChildren();
    // Content of exactly 150 still fits without a scroll bar.
    m_sessions->SetScrollBarVisible(content > kPanelHeight);
    if (content > kPanelHeight)
        m_sessions->ScrollToEnd();
    m_sessions->SetSize(300, kPanelHeight);
    m_sessions->ArrangeChildren();
    // The panel is back at its fixed height by now, so the window does not grow with the number of
    // sessions.
    SetSize(W(), ArrangeChildren() + 32);
    // The window's layout moved the panel: its entries follow.
    m_sessions->ArrangeChildren();
}

int32_t CMyrrowenJoinGame::RefreshSessions(qimScene* scene)
{
    // The old list goes before anything can fail, so a failed refresh leaves an empty panel.
    ClearSessions(scene);
    CMyrrowenNetwork* network = Network(scene);
    std::string host;
    int32_t port = -1;
    if (!SplitHostText(m_host->GetCaption(), host, port)) {
        ShowNetworkError(scene, Localize("The port is a number from 1 to 65535."));
        return CMyrrowenNetwork::kFail;
    }
    if (!network) {
        ShowNetworkError(scene, Localize("No network"));
        return CMyrrowenNetwork::kFail;
    }
    const int32_t result = network->EnumerateSessions(host, port);
    if (result != CMyrrowenNetwork::kOk) {
        ShowNetworkError(scene, network->GetErrorText());
        return result;
    }
    const int32_t count = network->GetSessionCount();
    for (int32_t i = 0; i < count; ++i) {
        std::string text;
        if (!network->GetSessionText(i, text))
            continue;
        // The text comes from the other machine.
        if (text.size() > kMaxSessionText)
            text.resize(kMaxSessionText);
        // The next free entry has the index m_shown.size(): a pool of three that has to show five
        // sessions reuses its three and gains two.
        if (m_pool.size() <= m_shown.size())
            m_pool.push_back(new CMyrrowenEditBox(scene, 0, 15, 290, 17, ""));
        CMyrrowenEditBox* entry = m_pool[m_shown.size()];
        // A reused entry still carries its earlier size, text and state, so everything is set
        // anew.
        entry->SetPosition(0, 15);
        entry->SetSize(290, 17);
        entry->SetCaption(text);
        entry->SetGlyphSize(12, 15);
        entry->SetGlyphAdvance(10);
        entry->SetCommand(kSessionTag);
        entry->SetToggle(true);
        entry->SetPressed(false);
        entry->Show();
        m_sessions->AddChild(entry);
        m_shown.push_back(entry);
    }
    LayOut();
    return CMyrrowenNetwork::kOk;
}

void CMyrrowenJoinGame::Join(qimScene* scene)
{
    int32_t index = -1;
    for (std::size_t i = 0; i < m_shown.size() && index < 0; ++i) {
        if (m_shown[i]->IsPressed())
            index = static_cast<int32_t>(i);
    }
    // With nothing pressed the window stays open and a running edit goes on.
    if (index < 0)
        return;
    m_name->EndEdit();
    m_host->EndEdit();
    Close(scene);
    CMyrrowenNetwork* network = Network(scene);
    // The window is already closed here, so a failure shows only the error box.
    if (!network || network->Connect(index) != CMyrrowenNetwork::kOk) {
        ShowNetworkError(scene, network ? network->GetErrorText() : Localize("No network"));
        return;
    }
    // The name is passed as an argument, not as the format, so a percent sign in it is sent as
    // typed.
    network->Send("#JOINED %s", m_name->GetCaption().c_str());
}

bool CMyrrowenJoinGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kOk) && m_visible) {
        Join(scene);
    } else if (IsCommand(event, kRefresh) && m_visible) {
        m_host->EndEdit();
        // A failed refresh has already shown its error box; the window then closes rather than
        // stay open with an empty list.
        if (RefreshSessions(scene) != CMyrrowenNetwork::kOk)
            Close(scene);
    } else if (IsCommand(event, kCancel)) {
        m_name->EndEdit();
        m_host->EndEdit();
        Close(scene);
        OpenTopWindow(scene, "MainMenu");
    } else if (event.sender == m_name && event.code == 1) {
        // The two boxes are not edited together: starting one ends the other.
        m_host->EndEdit();
        m_name->BeginEdit();
    } else if (event.sender == m_host && event.code == 1) {
        m_name->EndEdit();
        m_host->BeginEdit();
    } else if (event.sender == m_name && event.code == CMyrrowenEditBox::kEventEditDone) {
        StorePlayerName(scene, m_name->GetCaption());
    } else if (event.command == kSessionTag && event.code == 1 && m_visible) {
        // The entries are toggles, so the others are released by hand to keep a single choice.
        for (CMyrrowenEditBox* entry : m_shown)
            entry->SetPressed(entry == event.sender);
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}

int32_t CMyrrowenJoinGame::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t drawn = CMyrrowenWindow::Draw(device, scene, clip);
    // The reset comes after the whole window is drawn, so markup in a session text cannot reach
    // what is drawn next.
    MarkupState() = GUIMarkupState{};
    return drawn;
}

void CMyrrowenJoinGame::Notify(void* value)
{
    // A null value writes nothing but is still passed on to the base class.
    auto* scene = static_cast<qimScene*>(value);
    if (scene) {
        const bool written = scene->WriteConfigValues(
            {{"OPTIONS", "PlayerName", m_name->GetCaption()}, {"OPTIONS", "Host", m_host->GetCaption()}});
        if (!written)
            LogMessage(GameLog(scene), "%s", "Network: the player's name and host could not be written to Config.ini");
    }
    CMyrrowenWindow::Notify(value);
}
