#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/MyrrowenWindow.h"
#include "game/SlotWindowLink.h"

class CMyrrowenBoard;
class CMyrrowenEditBox;
class CMyrrowenPanel;

// The save window ("SaveGame"), reached from the in-game menu with the scene paused: the
// saved games as slots plus a "New Saved Game" slot whose name the player types. A slot
// in editing state is the chosen one; "Save" or Enter saves under its caption, asking
// first when that file exists. The scene resumes once the file is written.
class CMyrrowenSaveGame : public CMyrrowenWindow, public CSlotWindowLink {
public:
    static constexpr const char* kSlotTag = "CMyrrowenSaveSlot";
    static constexpr const char* kFolder = "Saved Games";
    static constexpr int32_t kMaxPanelHeight = 150;
    // The longest slot name taken, in characters.
    static constexpr size_t kMaxNameLength = 64;

    explicit CMyrrowenSaveGame(qimScene* scene);
    ~CMyrrowenSaveGame() override;

    // Whether a name can name a saved game: not empty, at most kMaxNameLength characters,
    // no separator or control character, neither "." nor "..".
    static bool IsValidSlotName(const std::string& name);
    // "Saved Games\<name>.pgn", as the resolver spells it for writing.
    static std::string SlotPath(const std::string& name);
    // The names of the saved games, sorted, without their extension.
    static std::vector<std::string> ListSavedGames();

    void RefreshSlots() override;
    // Saves under the name, asking first when the file exists; false (nothing written,
    // a message shown) for a name that cannot name a saved game.
    bool SaveAs(qimScene* scene, const std::string& name);
    // Writes the game now: false, with a log line, when the name is refused, there is no
    // game to write or the file cannot be written. The computer's search must be over.
    bool WriteGame(qimScene* scene, const std::string& name);
    // Writes once the computer's search is over (at once when none runs), then resumes the
    // scene; a failed write shows a message and reopens this window, the scene paused.
    void WriteAndResume(qimScene* scene, const std::string& name);

    // Back from the overwrite question: the list as it was, the chosen slot editing.
    void Reopen(qimScene* scene);

    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    CMyrrowenPanel* GetPanel() const { return m_panel; }
    // The slots shown, in list order.
    const std::vector<CMyrrowenEditBox*>& GetSlots() const { return m_shown; }
    // The name waiting for the computer's search to end.
    const std::string& GetDeferredName() const { return m_deferredName; }

private:
    // Logs and shows why a name cannot be saved under; false when it can.
    bool RefuseName(qimScene* scene, const std::string& name);
    void StopEditing();
    // "Save" or Enter on a slot: the window closes and the slot's caption is saved.
    void SaveSlot(qimScene* scene, CMyrrowenEditBox* slot);
    // Takes the name by value: it may be the deferred name, which it empties.
    void FinishWrite(qimScene* scene, std::string name);

    CMyrrowenPanel* m_panel = nullptr;
    // Every slot ever made: slots are reused by the next list, never deleted while the
    // window lives, so no pointer the GUI keeps (hover, drag) can outlive one.
    std::vector<CMyrrowenEditBox*> m_pool;
    std::vector<CMyrrowenEditBox*> m_shown;
    CMyrrowenEditBox* m_chosen = nullptr; // the slot last saved from
    std::string m_deferredName;
};

// The board of the running game: the first board object of the current level, else the
// application's; null when there is none.
CMyrrowenBoard* FindCurrentBoard(qimScene* scene);

// The top-level window of that name (case-blind); a control of the same name inside a
// window is never taken for it. Null when missing.
GUIElement* FindOwnTopWindow(qimScene* scene, const char* name);

// Slot lists of the save and load windows: the panel's slots for these names, reusing the
// pooled edit boxes (tagged, added to the console's listeners); slots left over are
// detached, no longer editing and no longer listening.
void FillSlotPanel(qimScene* scene, CMyrrowenPanel* panel, const std::vector<std::string>& names, const char* tag,
                   bool toggle, std::vector<CMyrrowenEditBox*>& pool, std::vector<CMyrrowenEditBox*>& shown);
// Lays out the slot panel (at most 150 high, scrolled to the end beyond) and the window
// (content height + 32, centred on the screen).
void LayOutSlotWindow(qimScene* scene, GUIWindow* window, CMyrrowenPanel* panel);
// Builds the common layout: title, separator, the slot panel, separator, the button row
// with the first button (100 wide) and "Cancel"; answers the panel.
CMyrrowenPanel* BuildSlotWindow(qimScene* scene, CMyrrowenWindow* window, const char* title, const char* panelName,
                                const char* action);
// Takes the slots out of the console's listeners and deletes them.
void DeleteSlots(qimScene* scene, std::vector<CMyrrowenEditBox*>& pool);
