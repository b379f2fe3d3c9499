#pragma once
#include <cstdint>

#include "game/BoardWindowLink.h"
#include "game/MyrrowenWindow.h"

class CMyrrowenEditBox;
class CMyrrowenSlider;

// The in-game menu ("GameMenu"), opened by Escape during a game with the scene paused:
// difficulty, fast movement, automatic camera, which game windows are shown, gamma,
// sound and music volume, and the ways out (continue, save, load, main menu). While it
// is open the settings follow its controls every frame; at shutdown it writes its
// options to the settings file.
class CMyrrowenGameMenu : public CMyrrowenWindow, public CBoardWindowLink {
public:
    // The display gamma whose ramp is the identity: the value when no setting gives one.
    static constexpr float kIdentityGamma = 0.5f;

    explicit CMyrrowenGameMenu(qimScene* scene);
    ~CMyrrowenGameMenu() override;

    // The "GAMMA" slider, the stored gamma and the display's gamma.
    void SetGamma(qimScene* scene, float value);
    float GetStoredGamma() const { return m_storedGamma; }
    // The "DIFFICULTY" slider; 0.5 when it is missing.
    float GetDifficulty();
    void SetDifficulty(float value);
    // Check boxes "SHOWBOARD", "SHOWCAPTURED", "SHOWGAMESTATUS"; true when missing.
    bool IsBoardShown();
    bool IsCapturedShown();
    bool IsGameStatusShown();

    // The engine skill for a difficulty: trunc(9 - 9 d), 0 the strongest.
    static int32_t SkillForDifficulty(float difficulty);

    void Open(qimScene* scene) override;
    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    // The scene at shutdown: the options go to section "OPTIONS" of the settings file.
    void Notify(void* value) override;

    void LinkBoard(CMyrrowenBoard* board) override { m_board = board; }
    CMyrrowenBoard* GetLinkedBoard() const override { return m_board; }

    CMyrrowenSlider* FindSlider(const char* name);
    CMyrrowenEditBox* FindCheckBox(const char* name);

private:
    void AddCheckRow(qimScene* scene, const char* name, const char* caption, bool checked);
    GUIWindow* AddSliderRow(qimScene* scene, const char* rowName, const char* name, const char* caption,
                            float value);
    void AddButton(qimScene* scene, const char* caption, int32_t advance);
    bool IsChecked(const char* name, bool missing);
    // The options window's gamma slider follows this menu's.
    void SyncOptionsGamma(qimScene* scene, float value);
    // Opens or closes the window of that name by a check box.
    void ShowWindow(qimScene* scene, const char* window, bool show);

    CMyrrowenBoard* m_board = nullptr;
    float m_storedGamma = -1.0f;
    // What the "GAMMA" slider read when the gamma was set: the knob snaps to whole pixels,
    // so only a move away from it is a change.
    float m_shownGamma = -1.0f;
    bool m_skillPending = false; // the slider moved during a search: set the skill after it
};
