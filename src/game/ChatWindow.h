#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/MyrrowenWindow.h"
#include "game/NetworkWindowLinks.h"

class CMyrrowenEditBox;
class CMyrrowenNetwork;
class CMyrrowenPanel;

// The chat window ("Chat"): the history of lines and a box to type in. During a game the
// T key opens it (not while the game is paused or the chat is already open); "Send" or
// Enter sends the typed line without its leading '#' characters, so a chat line never
// carries a command.
class CMyrrowenChat : public CMyrrowenWindow, public CNetworkChatLink {
public:
    static constexpr const char* kName = "Chat";
    static constexpr uint32_t kOwnColor = 0xFFFFFFFFu;
    // The oldest lines give way beyond this many.
    static constexpr std::size_t kMaxLines = kHistoryLines;

    explicit CMyrrowenChat(qimScene* scene);
    ~CMyrrowenChat() override;

    // Opens the window and adds a line in that colour, scrolled into view.
    void AddLine(const std::string& text, uint32_t color) override;
    void ClearHistory() override;

    // The typed text as it is sent: without its leading '#' characters.
    static std::string ChatText(const std::string& typed);
    // Sends the input box's line (when anything is left of it) and empties the box.
    void SendInput(qimScene* scene);

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    void Close(qimScene* scene) override;

    void SetNetwork(CMyrrowenNetwork* network) { m_network = network; }

    CMyrrowenEditBox* GetInputBox() const { return m_input; }
    CMyrrowenPanel* GetHistoryPanel() const { return m_history; }
    // The lines shown, oldest first.
    std::vector<std::string> GetLines() const;

private:
    // Opens the window in front with the input box taking the keys.
    void OpenForTyping(qimScene* scene);
    void LayOutHistory();

    CMyrrowenNetwork* m_network = nullptr;
    CMyrrowenPanel* m_history = nullptr;
    CMyrrowenEditBox* m_input = nullptr;
    // Lines are reused, never deleted while the window lives: the GUI may still point at
    // one that was hovered.
    std::vector<GUILabel*> m_pool;
    std::vector<GUILabel*> m_shown;
};
