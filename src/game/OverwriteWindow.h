#pragma once
#include <string>

#include "game/MyrrowenWindow.h"

class GUILabel;

// The question before a saved game is replaced ("Overwrite"): "Yes" writes the pending
// name through the save window and resumes the game; "Cancel" goes back to the save
// window and keeps the file.
class CMyrrowenOverwrite : public CMyrrowenWindow {
public:
    static constexpr size_t kMaxQuestion = 255;

    explicit CMyrrowenOverwrite(qimScene* scene);
    ~CMyrrowenOverwrite() override;

    // Opens in front with the question about that name; the scene stays paused.
    void Ask(qimScene* scene, const std::string& name);

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    GUILabel* GetQuestionLabel() const { return m_question; }
    const std::string& GetPendingName() const { return m_pendingName; }

private:
    GUILabel* m_question = nullptr;
    std::string m_pendingName;
};
