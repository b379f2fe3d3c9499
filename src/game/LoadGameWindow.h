#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/GameStart.h"
#include "game/MyrrowenWindow.h"
#include "game/SlotWindowLink.h"

class CMyrrowenEditBox;
class CMyrrowenPanel;

// The load window ("LoadGame"), from the main menu or the in-game menu: the saved games
// as toggle slots, one chosen at a time; "Load" reads the chosen game's header, checks
// it and starts its arena, where the saved moves are replayed once the level runs.
class CMyrrowenLoadGame : public CMyrrowenWindow, public CSlotWindowLink {
public:
    static constexpr const char* kSlotTag = "CMyrrowenLoadSlot";
    // The largest clock taken from a saved game, in seconds.
    static constexpr float kMaxClock = 1.0e7f;

    // What a saved game's header says, checked.
    struct Header {
        std::string arena;
        int32_t mode = 0;
        float difficulty = 0.5f;
        float whiteTime = 0.0f;
        float darkTime = 0.0f;
    };

    explicit CMyrrowenLoadGame(qimScene* scene);
    ~CMyrrowenLoadGame() override;

    // Reads and checks the header of a saved game: the five tags present and well formed,
    // the arena one of the arena table's, the mode 0..2, the clocks finite within
    // 0..kMaxClock; the difficulty is clamped to 0..1. False with the reason otherwise.
    static bool ReadHeader(const std::string& path, Header& header, std::string& reason);

    void RefreshSlots() override;
    void SetReturnWindow(const char* name) override { m_returnWindow = name ? name : ""; }
    // Reads the saved game's header and begins the start of its arena; a game that cannot
    // be read or whose header is refused logs "Failed to read <path>", shows a message
    // and changes nothing else (false).
    bool StartLoad(qimScene* scene, const std::string& name);

    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    CMyrrowenPanel* GetPanel() const { return m_panel; }
    const std::vector<CMyrrowenEditBox*>& GetSlots() const { return m_shown; }
    const std::string& GetReturnWindow() const { return m_returnWindow; }
    const Header& GetHeader() const { return m_header; }
    const std::string& GetPath() const { return m_path; }
    CGameStart& GetStart() { return m_start; }

private:
    bool Refuse(qimScene* scene, const std::string& path, const std::string& reason);

    CMyrrowenPanel* m_panel = nullptr;
    std::vector<CMyrrowenEditBox*> m_pool; // reused by each list, deleted with the window
    std::vector<CMyrrowenEditBox*> m_shown;
    std::string m_returnWindow;
    Header m_header;
    std::string m_path;
    CGameStart m_start;
};
