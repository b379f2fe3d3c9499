/*
 * Lists the saved games as editable slots and writes the running game under the name the player
 * gives. The name passes from SaveSlot to SaveAs, which asks through the overwrite window if the
 * file exists and otherwise goes on to WriteAndResume. That writes at once or, while the computer
 * thinks, leaves the name in m_deferredName for Update. The edit boxes live in a pool that is
 * reused from one list to the next, and m_shown names those now on the panel.
 */
#include "game/SaveGameWindow.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "chess/ChessPosition.h"
#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "game/ChessBoard.h"
#include "game/GameApplicationLink.h"
#include "game/GameMenu.h"
#include "game/GameMessages.h"
#include "game/GameStatusWindow.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenPanel.h"
#include "game/OverwriteWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

constexpr const char* kSave = "Save";
constexpr const char* kCancel = "Cancel";
constexpr float kMessageSeconds = 4.0f;

int32_t CaptionWidth(const std::string& translated)
{
    return 14 * (static_cast<int32_t>(translated.size()) + 1);
}

} // namespace

// --- Slot lists, shared with the load window --------------------------------------

CMyrrowenBoard* FindCurrentBoard(qimScene* scene)
{
    if (!scene)
        return nullptr;
    // The board in the current level comes first. The application's board is the fallback when
    // there is no level or the level holds none.
    if (CLoadedLevel* level = scene->GetCurrentLevel()) {
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (object && object->GetClassId() == kClassChessBoard) {
                if (auto* board = dynamic_cast<CMyrrowenBoard*>(object))
                    return board;
            }
        }
    }
    return GetApplicationBoard(scene);
}

CMyrrowenPanel* BuildSlotWindow(qimScene* scene, CMyrrowenWindow* window, const char* title, const char* panelName,
                                const char* action)
{
    window->AddChild(MakeTitleLabel(Localize(title)));
    window->AddChild(MakeSeparator(scene, 160));
    // The height of 20 is provisional: LayOutSlotWindow sizes the panel once the slots are in it.
    auto* panel = new CMyrrowenPanel(scene, 0, 0, 230, 20, panelName);
    panel->SetCaptionVisible(false);
    panel->SetBackgroundColor(0);
    panel->SetBackgroundVisible(true);
    panel->SetBorderVisible(true);
    panel->SetBorderStyle(0);
    panel->SetStyle(0);
    panel->SetAutoLayout(true);
    panel->SetScrollVertical(true);
    panel->SetSpacingX(4);
    panel->SetSpacingY(4);
    panel->SetLayoutAlignment(CMyrrowenWindow::kCentred, 255);
    panel->Show();
    window->AddChild(panel);
    window->AddChild(MakeSeparator(scene, 160));

    const std::string cancel = Localize(kCancel);
    // With "Cancel" untranslated its button is 14 * 7 = 98 wide. The row gets 98 + 120 = 218,
    // enough for the 100 + 8 + 98 = 206 of both buttons and the gap.
    GUIWindow* row = MakeRow(0, 0, CaptionWidth(cancel) + 120, 20);
    row->SetAutoLayout(true);
    row->SetSpacingX(8);
    row->SetSpacingY(0);
    const std::pair<const char*, int32_t> buttons[] = {{action, 100}, {kCancel, CaptionWidth(cancel)}};
    for (const auto& [caption, width] : buttons) {
        CMyrrowenEditBox* button = MakeButton(scene, 0, 0, width, Localize(caption));
        row->AddChild(button);
        // Bound under the untranslated caption, which is what OnCommand compares with in every
        // language.
        window->BindCommand(caption, button);
    }
    row->ArrangeChildren();
    window->AddChild(row);
    window->ArrangeChildren();
    return panel;
}

void FillSlotPanel(qimScene* scene, CMyrrowenPanel* panel, const std::vector<std::string>& names, const char* tag,
                   bool toggle, std::vector<CMyrrowenEditBox*>& pool, std::vector<CMyrrowenEditBox*>& shown)
{
    Console* console = scene ? scene->GetConsole() : nullptr;
    // Slots of the old list stop editing while they can still tell their window.
    for (CMyrrowenEditBox* slot : shown)
        slot->CancelEdit();
    // The panel only lets go of the slots. They stay alive in the pool and are set up again below.
    panel->ClearChildren();
    shown.clear();
    // The pool grows to the longest list so far and does not shrink. With five slots and three
    // names, slots 3 and 4 are the spare ones.
    while (pool.size() < names.size())
        pool.push_back(new CMyrrowenEditBox(scene, 0, 15, 220, 17, ""));
    for (size_t i = 0; i < pool.size(); ++i) {
        CMyrrowenEditBox* slot = pool[i];
        if (i >= names.size()) {
            // A spare slot is hidden, detached and taken off the console's listeners, so that
            // nothing left from a longer list goes on reacting.
            slot->Hide();
            slot->SetPressed(false);
            slot->SetHovered(false);
            slot->SetParent(nullptr);
            if (console)
                console->RemoveListener(slot);
            continue;
        }
        // A reused slot may still carry the caption, command and state of its last use, so all of
        // these are set again.
        slot->SetPosition(0, 15);
        slot->SetSize(220, 17);
        slot->SetCaption(names[i]);
        slot->SetGlyphSize(12, 15);
        slot->SetGlyphAdvance(10);
        slot->SetCommand(tag);
        slot->SetToggle(toggle);
        slot->SetPressed(false);
        slot->SetHovered(false);
        slot->Show();
        panel->AddChild(slot);
        shown.push_back(slot);
        if (console) {
            console->RemoveListener(slot); // listed once
            console->AddListener(slot);
        }
    }
}

void LayOutSlotWindow(qimScene* scene, GUIWindow* window, CMyrrowenPanel* panel)
{
    // The content height the panel needs: laid out once with room for all of it.
    panel->SetScrollBarVisible(false);
    panel->SetSize(230, 4096);
    const int32_t content = panel->ArrangeChildren();
    // A short list shrinks the panel to its content. A longer one is held at kMaxPanelHeight and
    // scrolled to its end, where the save window has its entry for a new game.
    if (content <= CMyrrowenSaveGame::kMaxPanelHeight) {
        panel->SetSize(230, content);
    } else {
        panel->SetScrollBarVisible(true);
        panel->SetSize(230, CMyrrowenSaveGame::kMaxPanelHeight);
        panel->ScrollToEnd();
    }
    // The measuring pass placed the slots for a height of 4096, so they are laid out again at the
    // final size.
    panel->ArrangeChildren();
    int32_t sw = 0, sh = 0;
    ViewportSize(scene, sw, sh);
    // The window's height follows from the panel's, so this can only come after the panel has been
    // sized. Centring in turn needs the new height.
    window->SetSize(window->W(), window->ArrangeChildren() + 32);
    window->SetPosition(sw / 2 - window->W() / 2, sh / 2 - window->H() / 2);
    // The window moved: the panel's children follow with the next layout.
    panel->ArrangeChildren();
}

// The pool owns the slots. A list of shown slots still points at them afterwards, so the caller
// has to clear it, as the save window's destructor does.
void DeleteSlots(qimScene* scene, std::vector<CMyrrowenEditBox*>& pool)
{
    Console* console = scene ? scene->GetConsole() : nullptr;
    for (CMyrrowenEditBox* slot : pool) {
        // Removed before the delete, or the console would be left with a pointer to a freed slot.
        if (console)
            console->RemoveListener(slot);
        delete slot;
    }
    pool.clear();
}

// Looks through the manager's own list without descending into children, and ignores case:
// "gamemenu" finds "GameMenu".
GUIElement* FindOwnTopWindow(qimScene* scene, const char* name)
{
    if (!scene || !name)
        return nullptr;
    for (GUIElement* window : scene->GetGUIManager()->GetWindows()) {
        if (EqualNoCase(window->GetName(), name))
            return window;
    }
    return nullptr;
}

// --- The save window ----------------------------------------------------------------

CMyrrowenSaveGame::CMyrrowenSaveGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 350, "SaveGame")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // Half of 300 by 350, to centre the window for now. LayOutSlotWindow changes the height and
    // centres it again once the slots are known.
    SetPosition(w / 2 - 150, h / 2 - 175);
    UseMenuLayout();
    m_panel = BuildSlotWindow(scene, this, "Save Game", "SAVEGAMESLOTS", kSave);
}

CMyrrowenSaveGame::~CMyrrowenSaveGame()
{
    // The panel lets go of the slots before they are deleted, so that it holds no dangling
    // pointers when DeleteControls runs. The scene must still exist here, since DeleteSlots
    // reaches the console through it.
    m_panel->ClearChildren();
    DeleteSlots(m_scene, m_pool);
    m_shown.clear();
    DeleteControls(this);
}

bool CMyrrowenSaveGame::IsValidSlotName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..")
        return false;
    // The name becomes part of a path in SlotPath, where a separator would lead into another
    // folder.
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 128 up would be negative where char is signed, and would be
        // refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 32 || u == 127;
    });
}

std::string CMyrrowenSaveGame::SlotPath(const std::string& name)
{
    return ResolvePathForWrite(std::string(kFolder) + "\\" + name + ".pgn");
}

std::vector<std::string> CMyrrowenSaveGame::ListSavedGames()
{
    std::vector<std::string> names;
    for (const FolderEntry& entry : ListFolder(kFolder, "*.pgn")) {
        if (entry.isFolder)
            continue;
        // Only the last extension is cut, so "a.b.pgn" is listed as "a.b" and SlotPath leads back
        // to the same file.
        const size_t dot = entry.name.rfind('.');
        names.push_back(dot == std::string::npos ? entry.name : entry.name.substr(0, dot));
    }
    return names;
}

void CMyrrowenSaveGame::RefreshSlots()
{
    std::vector<std::string> names = ListSavedGames();
    // Added last on purpose: the call to back() below takes the final slot to be the one for a new
    // game.
    names.push_back(Localize("New Saved Game"));
    FillSlotPanel(m_scene, m_panel, names, kSlotTag, false, m_pool, m_shown);
    LayOutSlotWindow(m_scene, this, m_panel);
    // Typing appends to the new-game slot until another slot is clicked.
    if (!m_shown.empty())
        m_shown.back()->BeginEdit();
}

// True means refused, with the player already told, so callers only have to stop.
bool CMyrrowenSaveGame::RefuseName(qimScene* scene, const std::string& name)
{
    // A slot named like a window would be found in its place by name.
    if (IsValidSlotName(name) && !FindOwnTopWindow(scene, name.c_str()))
        return false;
    LogMessage(GameLog(scene), "Refused saved game name [%s]", name.c_str());
    ShowGameMessage(scene, "This name cannot be used for a saved game", kMessageSeconds);
    return true;
}

void CMyrrowenSaveGame::StopEditing()
{
    for (CMyrrowenEditBox* slot : m_shown)
        slot->CancelEdit();
}

void CMyrrowenSaveGame::SaveSlot(qimScene* scene, CMyrrowenEditBox* slot)
{
    // Copied before StopEditing, because cancelling an edit can change the caption. The copy is
    // put back below and is also what gets saved.
    const std::string name = slot->GetCaption();
    if (RefuseName(scene, name)) {
        slot->BeginEdit(); // the player puts the name right
        return;
    }
    StopEditing();
    slot->SetCaption(name); // kept for a return from the overwrite question
    m_chosen = slot;
    // Closed before SaveAs, not after: a write that fails opens this window again, and a later
    // Close would shut it at once.
    Close(scene);
    SaveAs(scene, name);
}

void CMyrrowenSaveGame::Reopen(qimScene* scene)
{
    Open(scene);
    if (scene)
        scene->GetGUIManager()->BringWindowToFront(this);
    // The list may have been refilled since the slot was chosen, so m_chosen is used only if it is
    // still among the shown slots.
    if (std::find(m_shown.begin(), m_shown.end(), m_chosen) != m_shown.end())
        m_chosen->BeginEdit();
}

bool CMyrrowenSaveGame::SaveAs(qimScene* scene, const std::string& name)
{
    // SlotPath takes the name as it is, so it is tested here too for calls that do not come
    // through SaveSlot.
    if (RefuseName(scene, name))
        return false;
    const std::string path = SlotPath(name);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        auto* overwrite = dynamic_cast<CMyrrowenOverwrite*>(FindOwnTopWindow(scene, "Overwrite"));
        // Created the first time it is needed, then found by name and used again.
        if (!overwrite && scene) {
            overwrite = new CMyrrowenOverwrite(scene);
            scene->GetGUIManager()->AddWindow(overwrite);
        }
        if (overwrite)
            overwrite->Ask(scene, name);
        // True means that the request was taken up, not that a file was written: the question may
        // still be open, and a write may be deferred or fail.
        return true;
    }
    WriteAndResume(scene, name);
    return true;
}

bool CMyrrowenSaveGame::WriteGame(qimScene* scene, const std::string& name)
{
    if (!IsValidSlotName(name))
        return false;
    LogMessage(GameLog(scene), Localize("Saving game: %s").c_str(), name.c_str());
    std::error_code error;
    std::filesystem::create_directories(ResolvePathForWrite(kFolder), error);

    // Each value has a default for when its source is missing: difficulty 0.5 without the game
    // menu, mode 0 without a board, and both times 0 without the status window.
    float difficulty = 0.5f;
    if (auto* menu = dynamic_cast<CMyrrowenGameMenu*>(FindOwnTopWindow(scene, "GameMenu")))
        difficulty = menu->GetDifficulty();
    CMyrrowenBoard* board = FindCurrentBoard(scene);
    const int32_t mode = board ? board->GetGameMode() : 0;
    float whiteTime = 0.0f, darkTime = 0.0f;
    if (auto* status = dynamic_cast<CMyrrowenGameStatus*>(FindOwnTopWindow(scene, "Game Status"))) {
        whiteTime = status->GetWhiteTime();
        darkTime = status->GetDarkTime();
    }
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // The level's key in the scene: the arena's name for the empty levels of the arenas.
    const std::string arena = level ? level->GetFileName() : std::string();

    const std::string path = SlotPath(name);
    if (board && board->IsAiBusy()) {
        // Not while the computer thinks; its move, once found, is played into the rules
        // by the board, after the save when the save comes first.
        LogMessage(GameLog(scene), "Failed to write %s", path.c_str());
        return false;
    }
    if (!g_chessPosition.WritePgn(path.c_str(), arena.c_str(), mode, difficulty, whiteTime, darkTime)) {
        LogMessage(GameLog(scene), "Failed to write %s", path.c_str());
        return false;
    }
    return true;
}

void CMyrrowenSaveGame::WriteAndResume(qimScene* scene, const std::string& name)
{
    CMyrrowenBoard* board = FindCurrentBoard(scene);
    if (board && board->IsAiBusy()) {
        // Written by Update once the computer has found its move.
        m_deferredName = name;
        return;
    }
    FinishWrite(scene, name);
}

// The name is taken by value because Update passes m_deferredName itself; through a reference, the
// clear below would empty it before the write.
void CMyrrowenSaveGame::FinishWrite(qimScene* scene, std::string name)
{
    // Cleared before the write, whatever its result, so that a failure is reported once and not
    // tried again on each frame.
    m_deferredName.clear();
    if (WriteGame(scene, name)) {
        if (scene)
            scene->Resume();
        return;
    }
    ShowGameMessage(scene, "The game could not be saved", kMessageSeconds);
    // After a failure the list is read anew and the window comes back in front, so that the player
    // can try again. The scene is resumed only after a success.
    RefreshSlots();
    Open(scene);
    if (scene)
        scene->GetGUIManager()->BringWindowToFront(this);
}

void CMyrrowenSaveGame::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    if (m_deferredName.empty())
        return;
    CMyrrowenBoard* board = FindCurrentBoard(scene);
    // SaveSlot has closed the window by now, so a deferred save depends on Update still being
    // called for it. A board that has gone ends the wait as well.
    if (!board || !board->IsAiBusy())
        FinishWrite(scene, m_deferredName);
}

bool CMyrrowenSaveGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    auto isSlot = [&](const GUIEvent& e) -> CMyrrowenEditBox* {
        auto* slot = dynamic_cast<CMyrrowenEditBox*>(e.sender);
        if (!slot || !e.command || std::string(e.command) != kSlotTag)
            return nullptr;
        // The sender must be one of the slots now shown; a spare one from the pool, or another
        // element with the same command, is ignored.
        return std::find(m_shown.begin(), m_shown.end(), slot) != m_shown.end() ? slot : nullptr;
    };
    // Cancel is handled whether or not the window is visible, while Save and the slots count only
    // when it is.
    if (IsCommand(event, kCancel)) {
        StopEditing();
        if (GUIElement* menu = FindOwnTopWindow(scene, "GameMenu")) {
            menu->Open(scene);
            scene->GetGUIManager()->BringWindowToFront(menu);
        }
        Close(scene);
    } else if (IsCommand(event, kSave) && m_visible) {
        // Save acts on the slot being edited and does nothing when there is none. Pressing it and
        // finishing the edit in the slot both end in SaveSlot.
        auto editing = std::find_if(m_shown.begin(), m_shown.end(), [](CMyrrowenEditBox* s) { return s->IsEditing(); });
        if (editing != m_shown.end())
            SaveSlot(scene, *editing);
    } else if (CMyrrowenEditBox* slot = isSlot(event); slot && m_visible) {
        if (event.code == 1) {
            // The other slots stop editing first, so that there is one slot at most for Save to
            // find.
            for (CMyrrowenEditBox* other : m_shown) {
                if (other != slot)
                    other->CancelEdit();
            }
            slot->BeginEdit();
        } else if (event.code == CMyrrowenEditBox::kEventEditDone) {
            SaveSlot(scene, slot);
        }
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
