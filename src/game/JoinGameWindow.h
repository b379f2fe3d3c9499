#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/MyrrowenWindow.h"

class CMyrrowenEditBox;
class CMyrrowenNetwork;
class CMyrrowenPanel;

// The join window ("JoinGame"): the player's name and the host ("name" or "name:port");
// "Refresh list" lists the host's sessions as toggle entries, "Ok" joins the selected one
// and tells the host the player's name.
class CMyrrowenJoinGame : public CMyrrowenWindow {
public:
    static constexpr const char* kName = "JoinGame";
    // The command of every session entry, recognised by identity.
    static const char* const kSessionTag;
    // The longest session text an entry shows.
    static constexpr std::size_t kMaxSessionText = 259;
    static constexpr int32_t kPanelHeight = 150;

    explicit CMyrrowenJoinGame(qimScene* scene);
    ~CMyrrowenJoinGame() override;

    // Lists the sessions of the host the host box names; on failure the message box shows
    // the peer's error text. The network's result code.
    int32_t RefreshSessions(qimScene* scene);
    void ClearSessions(qimScene* scene);

    // The name box takes the setting "PlayerName", then the window opens.
    void Open(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    // Session texts come from other machines: the markup state they leave is reset.
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    // At shutdown: the player's name and the host go to Config.ini.
    void Notify(void* value) override;

    void SetNetwork(CMyrrowenNetwork* network) { m_network = network; }

    CMyrrowenEditBox* GetNameBox() const { return m_name; }
    CMyrrowenEditBox* GetHostBox() const { return m_host; }
    CMyrrowenPanel* GetSessionPanel() const { return m_sessions; }
    const std::vector<CMyrrowenEditBox*>& GetSessionEntries() const { return m_shown; }

private:
    CMyrrowenNetwork* Network(qimScene* scene) const;
    void Join(qimScene* scene);
    void LayOut();

    CMyrrowenNetwork* m_network = nullptr;
    CMyrrowenEditBox* m_name = nullptr;
    CMyrrowenEditBox* m_host = nullptr;
    CMyrrowenPanel* m_sessions = nullptr;
    // Entries are reused, never deleted while the window lives: the GUI may still point
    // at one that was hovered.
    std::vector<CMyrrowenEditBox*> m_pool;
    std::vector<CMyrrowenEditBox*> m_shown;
};
