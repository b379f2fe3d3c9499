#pragma once
#include <string>

#include "game/MyrrowenWindow.h"
#include "game/NetworkWindowLinks.h"

class CMyrrowenEditBox;

// The message box of network play ("CMyrrowenErrorMessage"): a text and one button. The
// box pauses the scene while it shows; its button closes it and, when asked to, returns
// to the main menu, else resumes the scene.
class CMyrrowenErrorMessage : public CMyrrowenWindow, public CNetworkErrorLink {
public:
    static constexpr const char* kName = "CMyrrowenErrorMessage";

    explicit CMyrrowenErrorMessage(qimScene* scene);
    ~CMyrrowenErrorMessage() override;

    // The label grows to the text's height and the box to that height + 80.
    void ShowErrorMessage(qimScene* scene, const std::string& text, const std::string& button,
                          bool returnToMenu) override;
    void HideErrorMessage(qimScene* scene) override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    bool ReturnsToMenu() const { return m_returnToMenu; }
    GUILabel* GetMessageLabel() const { return m_message; }
    CMyrrowenEditBox* GetButton() const { return m_button; }

private:
    bool m_returnToMenu = true;
    GUILabel* m_message = nullptr;
    CMyrrowenEditBox* m_button = nullptr;
};

// The error window with the text, an "Ok" button and the way back to the main menu;
// false when the window is missing.
bool ShowErrorWindow(qimScene* scene, const std::string& text);
