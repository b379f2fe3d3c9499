/*
 * Builds the rows and buttons of the window and turns what they show into a start request for
 * m_start. A click on OK and a call from outside both end in PrepareStart, which checks the arena
 * and the mode, fills what the caller left open from the controls and hands the request on. Update
 * then carries the start forward, so it has to keep running after the window has closed. Commands
 * are bound under the untranslated captions, so a translation changes only what the buttons show.
 */
#include "game/NewGameWindow.h"

#include <string>

#include "core/Log.h"
#include "game/ArenaTable.h"
#include "game/ChessBoard.h"
#include "game/GameMenu.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenSlider.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kOk = "OK";
constexpr const char* kCancel = "Cancel";
// The position in this list becomes the mode number in PrepareStart, so the order has to follow
// the board's mode numbers.
constexpr const char* kModes[] = {"Single player", "Automatic battle", "Turn-by-turn"};

int32_t Length(const std::string& text)
{
    return static_cast<int32_t>(text.size());
}

} // namespace

CMyrrowenNewGame::CMyrrowenNewGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 170, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 150, h / 2 - 85);
    UseMenuLayout();

    AddChild(MakeTitleLabel(Localize("New Game")));
    AddChild(MakeSeparator(scene, 160));

    // The arena's label grows with its translation and the selector gives way, keeping
    // its right end at 250.
    const std::string arena = Localize("Arena:");
    // Text width is estimated at 12 pixels a byte. The six bytes of "Arena:" put the selector at
    // 65 with a width of 185, which ends at 250.
    const int32_t l = Length(arena);
    m_arenas = new CMyrrowenList(scene, 12 * l - 7, 0, 257 - 12 * l, 18, "LEVELSELECT");
    // Items go in by table index, because PrepareStart hands the selected index straight back to
    // GetArena.
    for (int32_t i = 0; i < kArenaCount; ++i)
        m_arenas->AddItem(Localize(GetArena(i)->displayName));
    m_arenas->SetSelectedIndex(0);
    AddLabelledRow(MakePlainLabel(0, 0, 12 * l + 8, 17, arena, 9, 12, 16, 10), m_arenas);

    const std::string difficulty = Localize("Difficulty:");
    const int32_t sliderX = ControlAfterLabel(difficulty, 120);
    m_difficulty = new CMyrrowenSlider(scene, sliderX, 0, 130, 16, "DIFFICULTY");
    m_difficulty->SetValue(0.5f);
    // The row is made 250 wide. A long translation pushes the slider to the right, so the row is
    // resized to end where the slider does.
    AddLabelledRow(MakePlainLabel(0, 0, sliderX, 17, difficulty, 9, 12, 15, 10), m_difficulty)->SetSize(sliderX + 130, 20);

    m_modes = new CMyrrowenList(scene, 65, 0, 185, 18, "GAMEMODE");
    for (const char* mode : kModes)
        m_modes->AddItem(Localize(mode));
    m_modes->SetSelectedIndex(0);
    AddLabelledRow(MakePlainLabel(0, 0, 80, 17, Localize("Mode:"), 9, 12, 17, 10), m_modes);

    // Six bytes of "Cancel" give 14 * 7 = 98. The row is then 248 wide and holds 100 + 16 + 98 =
    // 214.
    const int32_t cancelWidth = 14 * (Length(Localize(kCancel)) + 1);
    GUIWindow* buttons = MakeRow(0, 0, cancelWidth + 150, 38);
    buttons->SetAutoLayout(true);
    buttons->SetSpacingX(16);
    buttons->SetSpacingY(0);
    for (const char* caption : {kOk, kCancel}) {
        // This compares pointers, not text. It works because the loop runs over the same two
        // constants.
        CMyrrowenEditBox* button = MakeButton(scene, 0, 15, caption == kOk ? 100 : cancelWidth, Localize(caption));
        buttons->AddChild(button);
        BindCommand(caption, button);
    }
    // Placed now, so the buttons take clicks before the row is first drawn.
    buttons->ArrangeChildren();
    AddChild(buttons);
}

CMyrrowenNewGame::~CMyrrowenNewGame()
{
    DeleteControls(this);
}

GUIWindow* CMyrrowenNewGame::AddLabelledRow(GUILabel* label, GUIElement* control)
{
    GUIWindow* row = MakeRow(0, 0, 250, 20);
    row->AddChild(label);
    control->Show();
    row->AddChild(control);
    AddChild(row);
    return row;
}

bool CMyrrowenNewGame::PrepareStart(qimScene* scene, int32_t arenaIndex, int32_t requestedMode, bool darkStarts)
{
    // The index may come from a network line.
    const ArenaEntry* arena = GetArena(arenaIndex);
    if (!arena) {
        LogMessage(GameLog(scene), "New game: no arena %d (0..%d)", arenaIndex, kArenaCount - 1);
        return false;
    }
    // -1 is let through as "use the selector"; anything lower, or above the network mode, is
    // refused before the start is touched.
    if (requestedMode < -1 || requestedMode > CMyrrowenBoard::kNetwork) {
        LogMessage(GameLog(scene), "New game: no game mode %d", requestedMode);
        return false;
    }
    if (m_start.IsPending() || m_start.IsLevelStarted())
        return false;
    CGameStart::Request request;
    request.level = arena->levelName;
    int32_t mode = requestedMode;
    // A selector with nothing selected gives a negative index, which falls back to single player.
    if (mode < 0) {
        mode = m_modes ? m_modes->GetSelectedIndex() : 0;
        if (mode < 0)
            mode = CMyrrowenBoard::kSinglePlayer;
    }
    request.mode = mode;
    request.darkStarts = darkStarts;
    request.difficulty = m_difficulty ? m_difficulty->GetValue() : 0.5f;
    // Without a slider the difficulty is 0.5 and the skill is -1 instead of a value derived from
    // it.
    request.skill = m_difficulty ? CMyrrowenGameMenu::SkillForDifficulty(request.difficulty) : -1;
    request.joiningPeer = mode == CMyrrowenBoard::kNetwork && m_joinedSession;
    // The start closes this window.
    return m_start.PrepareStart(scene, request);
}

void CMyrrowenNewGame::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    m_start.Update(scene);
}

bool CMyrrowenNewGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kOk) && !m_start.IsPending())
        PrepareStart(scene, m_arenas ? m_arenas->GetSelectedIndex() : 0, -1, false);
    if (IsCommand(event, kCancel)) {
        Close(scene);
        OpenTopWindow(scene, "MainMenu");
    }
    // The base class gets the event even when it was handled above, and its answer is the one
    // returned.
    return CMyrrowenWindow::OnCommand(scene, event);
}
