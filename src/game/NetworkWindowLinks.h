#pragma once
#include <cstdint>
#include <string>

class qimScene;

// What the network dispatcher asks of the chat window ("Chat"); the dispatcher finds the
// window by name and does nothing while there is none.
class CNetworkChatLink {
public:
    static constexpr uint32_t kPeerColor = 0xFFFF8080u;
    // Lines the history keeps; older ones go.
    static constexpr std::size_t kHistoryLines = 100;

    virtual ~CNetworkChatLink() = default;
    virtual void AddLine(const std::string& text, uint32_t color) = 0;
    virtual void ClearHistory() = 0;
};

// What it asks of the message box ("CMyrrowenErrorMessage"): showing a text with one
// button (which returns to the main menu when asked to), and closing it.
class CNetworkErrorLink {
public:
    virtual ~CNetworkErrorLink() = default;
    virtual void ShowErrorMessage(qimScene* scene, const std::string& text, const std::string& button,
                                  bool returnToMenu) = 0;
    virtual void HideErrorMessage(qimScene* scene) = 0;
};
