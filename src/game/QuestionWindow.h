#pragma once
#include <cstdint>
#include <string>

#include "game/MyrrowenWindow.h"

class GUILabel;

// A yes-or-no question: the question, a separator and a row with "Yes" and "No".
// The end-game and quit windows derive from it.
class CMyrrowenQuestion : public CMyrrowenWindow {
public:
    static constexpr const char* kYes = "Yes";
    static constexpr const char* kNo = "No";

    ~CMyrrowenQuestion() override;

    GUILabel* GetQuestionLabel() const { return m_question; }

protected:
    // The window at (x, y), w x h, asking the translated question in a label questionWidth
    // wide.
    CMyrrowenQuestion(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                      const std::string& question, int32_t questionWidth);

private:
    void AddButton(qimScene* scene, GUIWindow* row, const char* caption);

    GUILabel* m_question = nullptr;
};
