#pragma once
#include <cstdint>

#include "game/GameStart.h"
#include "game/MyrrowenWindow.h"

class CMyrrowenList;
class CMyrrowenSlider;

// The new-game window ("NewGame"): the arena, the computer's difficulty and the game
// mode; OK starts the arena behind a fade, Cancel goes back to the main menu. The window
// owns the start and runs it every frame, shown or not.
class CMyrrowenNewGame : public CMyrrowenWindow {
public:
    static constexpr const char* kName = "NewGame";

    explicit CMyrrowenNewGame(qimScene* scene);
    ~CMyrrowenNewGame() override;

    // Starts the arena of that index (0..9). requestedMode -1 takes the mode selector's
    // choice; the network asks for 3. False, changing nothing, for an index or a mode
    // out of range, or while a start is pending.
    bool PrepareStart(qimScene* scene, int32_t arenaIndex, int32_t requestedMode, bool darkStarts);

    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // A network game on the peer that joined the session sees the board from dark's side.
    void SetJoinedSession(bool joined) { m_joinedSession = joined; }

    bool IsStartPending() const { return m_start.IsPending(); }
    CGameStart& GetGameStart() { return m_start; }
    CMyrrowenList* GetArenaSelector() const { return m_arenas; }
    CMyrrowenList* GetModeSelector() const { return m_modes; }
    CMyrrowenSlider* GetDifficultySlider() const { return m_difficulty; }

private:
    GUIWindow* AddLabelledRow(GUILabel* label, GUIElement* control);

    CGameStart m_start;
    bool m_joinedSession = false;
    CMyrrowenList* m_arenas = nullptr;
    CMyrrowenList* m_modes = nullptr;
    CMyrrowenSlider* m_difficulty = nullptr;
};
