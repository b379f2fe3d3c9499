// The board object: construction, figures, the frame and the queries.
#include "game/ChessBoard.h"

#include <lua.h>

#include <cfloat>
#include <cstdio>

#include "chess/ChessPosition.h"
#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/Random.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindowLink.h"
#include "game/FigureKinds.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/SquareNames.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The windows the board links itself to.
const char* const kLinkedWindows[5] = {"ChessBoard", "Game Status", "GameMenu", "DragTool", "PromoteWindow"};

} // namespace

// The worker starts in the body, after every member has been initialised, because it receives this
// board and can touch the lock, the condition variables and the request at once. Anything the
// thread needs must be set up before this line.
CMyrrowenBoard::CMyrrowenBoard(const Vec3& origin, float squareSize) : m_origin(origin), m_squareSize(squareSize)
{
    SetClassId(kClassChessBoard);
    m_aiThread = std::thread(&CMyrrowenBoard::AiThreadProc, this);
}

// Ends the worker before anything else goes: the thread holds a pointer to this board, and a
// std::thread that is still joinable when destroyed terminates the program. Links held by the
// application and the windows are then cleared, but just those that still name this board, so a
// newer board keeps its own.
CMyrrowenBoard::~CMyrrowenBoard()
{
    bool stopped = false;
    {
        // The quit flag, the generation and the busy test share one lock, so the worker cannot
        // turn busy between the flag being set and the decision to stop a search. The lock is
        // released before the join; holding it there would block a worker that needs it to finish.
        std::lock_guard<std::mutex> lock(m_aiLock);
        ++m_aiGeneration;
        m_aiQuit = true;
        if (m_aiBusy) {
            g_chessPosition.RequestStop(true);
            stopped = true;
        }
    }
    m_aiWake.notify_all();
    if (m_aiThread.joinable())
        m_aiThread.join();
    // The stop request is withdrawn after the join, since withdrawing it earlier could let the
    // search run on. The rules object is process-wide and outlives this board, so a request left
    // standing would also reach the next board's search.
    if (stopped)
        g_chessPosition.RequestStop(false);
    if (GetAiMoveDoneBoard() == this)
        SetAiMoveDoneBoard(nullptr);
    // Nothing keeps pointing at a board that has gone.
    if (m_scene && GetApplicationBoard(m_scene) == this)
        LinkApplicationBoard(m_scene, nullptr);
    for (const char* name : kLinkedWindows) {
        CBoardWindowLink* window = FindBoardWindow(m_scene, name);
        if (window && window->GetLinkedBoard() == this)
            window->LinkBoard(nullptr);
    }
}

// Can run more than once on the same board. The search is stopped before the rules are initialised
// again in BuildFigures, and an earlier set of figures leaves its level before the new one is
// built. The presenter is created after the figures stand on their squares and is linked before
// the 2D window rebuilds its icons.
bool CMyrrowenBoard::InitialUpdate(qimScene* scene, CLoadedLevel* /*level*/)
{
    m_scene = scene;
    StopAiSearch();
    if (m_figuresBuilt)
        ReleaseFigures();
    BuildFigures(scene, m_origin, m_squareSize);
    ResetFigures();
    if (scene)
        scene->GetConsole()->AddListener(this);
    m_presenter = std::make_unique<CMyrrowenPresenter>(scene);
    m_presenter->SetBoard(this);
    RelinkBoardWindow();
    if (CBoardWindowLink* status = FindBoardWindow(scene, "Game Status"))
        status->LinkBoard(this);
    return true;
}

// Files one new figure twice: in the slot for its kind, which ResetFigures uses to find its start
// square, and in the set's list, which the loops and searches walk. The index counts within a kind
// and side, 0 to 7 for pawns and 0 or 1 for the pairs; queen and king ignore it. When creation
// fails the slot stays null and the list gets no entry.
void CMyrrowenBoard::AddFigure(qimScene* scene, CLoadedLevel* level, int32_t kind, int32_t side, int32_t index,
                               const char* name)
{
    CMyrrowenFigure* figure = CreateFigure(scene, kind, side);
    if (!figure)
        return;
    figure->SetName(name);
    // The handle lets ReleaseFigures find out later whether the figure still exists, which the raw
    // pointers in the set cannot tell.
    m_figureHandles.push_back(ObjectToHandle(figure));
    FigureSet& set = m_sets[static_cast<size_t>(side)];
    set.all.push_back(figure);
    switch (kind) {
    case CMyrrowenFigure::kPawn:
        set.pawns[static_cast<size_t>(index)] = figure;
        break;
    case CMyrrowenFigure::kBishop:
        set.bishops[static_cast<size_t>(index)] = figure;
        break;
    case CMyrrowenFigure::kKnight:
        set.knights[static_cast<size_t>(index)] = figure;
        break;
    case CMyrrowenFigure::kRook:
        set.rooks[static_cast<size_t>(index)] = figure;
        break;
    case CMyrrowenFigure::kQueen:
        set.queen = figure;
        break;
    default:
        set.king = figure;
        break;
    }
    figure->InitialUpdate(scene, level);
    scene->InsertObject(figure, level, true);
    level->FlushPendingObjects(scene);
}

// Builds 16 pawns, 12 paired pieces, two queens and two kings, 32 in all, with names such as
// "pawn_w0", "knight_b1" and "king_w". The order of the loops fixes the order of each side's list,
// and so which figure FindUnusedFigure finds first. It does not remove an older set; InitialUpdate
// does that beforehand.
void CMyrrowenBoard::BuildFigures(qimScene* scene, const Vec3& origin, float squareSize)
{
    m_origin = origin;
    m_squareSize = squareSize;
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // The figures live in the level; without one there is nothing to put them in.
    if (level) {
        static const char* const kSides[2] = {"w", "b"};
        char name[32];
        for (int32_t side = 0; side < 2; ++side) {
            for (int32_t i = 0; i < 8; ++i) {
                std::snprintf(name, sizeof name, "pawn_%s%d", kSides[side], i);
                AddFigure(scene, level, CMyrrowenFigure::kPawn, side, i, name);
            }
        }
        struct Pair {
            int32_t kind;
            const char* format;
        };
        const Pair pairs[3] = {{CMyrrowenFigure::kBishop, "bishop_%s%d"},
                               {CMyrrowenFigure::kKnight, "knight_%s%d"},
                               {CMyrrowenFigure::kRook, "rook_%s%d"}};
        for (const Pair& pair : pairs) {
            for (int32_t side = 0; side < 2; ++side) {
                for (int32_t i = 0; i < 2; ++i) {
                    std::snprintf(name, sizeof name, pair.format, kSides[side], i);
                    AddFigure(scene, level, pair.kind, side, i, name);
                }
            }
        }
        for (int32_t side = 0; side < 2; ++side) {
            std::snprintf(name, sizeof name, "queen_%s", kSides[side]);
            AddFigure(scene, level, CMyrrowenFigure::kQueen, side, 0, name);
        }
        for (int32_t side = 0; side < 2; ++side) {
            std::snprintf(name, sizeof name, "king_%s", kSides[side]);
            AddFigure(scene, level, CMyrrowenFigure::kKing, side, 0, name);
        }
        m_figuresBuilt = true;
    }
    // Runs without a level too, so the rules are ready even when no figures could be built.
    g_chessPosition.Initialize();
}

void CMyrrowenBoard::ReleaseFigures()
{
    // A set built before leaves its level, so that a board set up again shows one set.
    for (uint32_t handle : m_figureHandles) {
        // Looks the figure up again by handle because it may already have gone; one that no longer
        // exists or is in no level is skipped.
        CSceneObject* figure = ObjectFromHandle(handle);
        if (figure && m_scene && figure->GetLevel())
            m_scene->RemoveObject(figure, figure->GetLevel(), 0);
    }
    m_figureHandles.clear();
    m_sets = {};
    m_figuresBuilt = false;
}

// The search is stopped even on a board without figures, which otherwise stays as it is: the flags
// and the rules are reset once a set has been built. Placing the figures and starting the new game
// in the rules belong together, or the figures and the position would disagree.
void CMyrrowenBoard::ResetFigures()
{
    StopAiSearch();
    if (!m_figuresBuilt)
        return;
    m_automaticTimer = 1.0f;
    m_whiteToMove = true;
    m_gameOver = false;
    // The last game's selection and turn text do not carry over.
    if (m_presenter)
        m_presenter->Reset();
    for (int32_t side = 0; side < 2; ++side) {
        for (CMyrrowenFigure* figure : m_sets[static_cast<size_t>(side)].all) {
            figure->ResetPose();
            // Dark figures get a facing of half a turn, so that the two sides look at each other.
            if (side == 1)
                figure->ResetFacing(kPi);
        }
    }
    for (int32_t side = 0; side < 2; ++side) {
        FigureSet& set = m_sets[static_cast<size_t>(side)];
        const int32_t backRank = side == 0 ? 0 : 7;
        const int32_t pawnRank = side == 0 ? 1 : 6;
        // Skips a slot left null by a figure that could not be created. Files and ranks count from
        // 0: the white king goes to file 4, rank 0, which is e1, and the dark queen to file 3,
        // rank 7, which is d8.
        auto place = [this](CMyrrowenFigure* figure, int32_t file, int32_t rank) {
            if (figure)
                figure->PlaceOnSquare(SquareToWorld(file, rank), file, rank);
        };
        for (int32_t i = 0; i < 8; ++i)
            place(set.pawns[static_cast<size_t>(i)], i, pawnRank);
        for (int32_t i = 0; i < 2; ++i) {
            place(set.rooks[static_cast<size_t>(i)], i == 0 ? 0 : 7, backRank);
            place(set.knights[static_cast<size_t>(i)], i == 0 ? 1 : 6, backRank);
            place(set.bishops[static_cast<size_t>(i)], i == 0 ? 2 : 5, backRank);
        }
        place(set.queen, 3, backRank);
        place(set.king, 4, backRank);
    }
    for (int32_t side = 0; side < 2; ++side) {
        for (CMyrrowenFigure* figure : m_sets[static_cast<size_t>(side)].all) {
            figure->SetType(side);
            figure->ResetPose();
        }
    }
    g_chessPosition.NewGame();
}

void CMyrrowenBoard::RelinkBoardWindow()
{
    if (CBoardWindowLink* window = FindBoardWindow(m_scene, "ChessBoard")) {
        window->LinkBoard(this);
        window->RebuildFigureIcons();
    }
}

// Called on each Update, so a window or application that was not there at set-up is linked on a
// later frame. Calls must therefore stay cheap and repeatable; the icon rebuild is left to
// RelinkBoardWindow.
void CMyrrowenBoard::LinkWindows(qimScene* scene)
{
    static const char* const kWindows[3] = {"ChessBoard", "GameMenu", "DragTool"};
    for (const char* name : kWindows) {
        if (CBoardWindowLink* window = FindBoardWindow(scene, name))
            window->LinkBoard(this);
    }
    LinkApplicationBoard(scene, this);
}

// One frame of the board: note whether the figures rest, refresh the presentation and links, wake
// the worker for an armed request, arm the next automatic move, and play a finished one. The idle
// state is sampled once at the top, and both the wake-up and the automatic move wait for it, so
// that no new move starts while figures still walk or fight.
bool CMyrrowenBoard::Update(qimScene* scene)
{
    m_scene = scene;
    const bool wasIdle = m_figuresIdle;
    m_figuresIdle = AreFiguresIdle();
    // A capture or a promotion ends when its figures come to rest: the 2D board and the
    // captured pieces show the outcome.
    if (m_figuresIdle && !wasIdle)
        RelinkBoardWindow();
    if (m_presenter)
        m_presenter->Update(scene);
    LinkWindows(scene);

    // An armed request waits here until the figures rest. Turn-by-turn and network games never
    // wake the worker from here, since their moves come from people.
    if (m_aiRequestArmed && m_figuresIdle && !m_gameOver && m_mode != kTurnByTurn && m_mode != kNetwork) {
        if (g_chessPosition.GetGameResult() == 2)
            WakeAiThread();
    }

    if (m_mode == kAutomatic && !m_aiRequestArmed && m_figuresIdle && !m_gameOver) {
        // The pause between automatic moves runs down just while the figures rest and no request
        // is armed. At 0.25 seconds a frame the timer goes from 1.0 to exactly 0.0 after four
        // frames, and the move is asked for on the fifth, when it falls below zero. Without a
        // scene no time passes.
        m_automaticTimer -= scene ? scene->GetFrameTime() : 0.0f;
        if (m_automaticTimer < 0.0f) {
            // The side flag flips when the move is asked for, not when it is played.
            const char* text = nullptr;
            if (m_whiteToMove) {
                RequestAiMove(0, nullptr);
                m_whiteToMove = false;
                text = "White to move";
            } else {
                RequestAiMove(1, nullptr);
                m_whiteToMove = true;
                text = "Dark to move";
            }
            m_automaticTimer = 1.0f;
            ShowGameText(text, 5.0f);
            // With the timer at FLT_MAX no frame time can bring it below zero, so no further move
            // is asked for after the end.
            if (CheckGameOver(scene))
                m_automaticTimer = FLT_MAX;
        }
    }

    // A cleared flag holds a ready move back for one frame: this pass sets the flag and the next
    // one plays the move. The flag is set after OnAiMoveReady, so it is true again whatever that
    // call did to it.
    if (IsAiMoveReady()) {
        if (m_playAiMoveNextFrame)
            OnAiMoveReady(scene);
        m_playAiMoveNextFrame = true;
    }
    return true;
}

int32_t CMyrrowenBoard::Render(gfx::Device* device, qimScene* scene)
{
    if (m_presenter)
        m_presenter->DrawHighlights(device, scene);
    return 1;
}

void CMyrrowenBoard::ShowGameText(const std::string& text, float seconds) const
{
    ShowGameMessage(m_scene, text, seconds);
}

// The sender is replaced on every call, even when the role stays the same; an empty one makes
// SendToPeer do nothing.
void CMyrrowenBoard::SetNetworkPeer(bool host, NetworkSender sender)
{
    const bool changed = host != m_networkHost;
    m_networkHost = host;
    m_networkSender = std::move(sender);
    // The 2D board shows this peer's side at the bottom: its icons are laid out anew.
    if (changed)
        RelinkBoardWindow();
}

// ---------------------------------------------------------------------------------
// Queries.

bool CMyrrowenBoard::IsSideToMoveInCheck() const
{
    // Sides are numbered as in m_sets, 0 for white and 1 for dark. The side comes from the board's
    // own flag, not from the rules.
    return g_chessPosition.IsInCheck(m_whiteToMove ? 0 : 1);
}

// A busy worker or a paused scene counts as not idle, which holds back new moves in Update.
// Figures that are not renderable are ignored, so a captured one that has vanished cannot block
// the game.
bool CMyrrowenBoard::AreFiguresIdle() const
{
    if (IsAiBusy() || (m_scene && m_scene->IsPaused()))
        return false;
    for (const FigureSet& set : m_sets) {
        for (CMyrrowenFigure* figure : set.all) {
            if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle)
                return false;
        }
    }
    return true;
}

// Stops at the first figure that fails and leaves reason untouched when all pass. Without a scene
// there is no script state, so the first figure with a model is reported as having no script.
bool CMyrrowenBoard::CheckFigures(qimScene* scene, std::string& reason) const
{
    if (!m_figuresBuilt) {
        reason = "the board has no figures";
        return false;
    }
    lua_State* L = scene ? scene->GetScriptHost()->GetState() : nullptr;
    for (const FigureSet& set : m_sets) {
        for (const CMyrrowenFigure* figure : set.all) {
            const CPMTemplate* model = figure->GetTemplate();
            if (!model) {
                reason = "the model of the figure " + figure->GetName() + " could not be loaded";
                return false;
            }
            // A figure whose script does not play its orders would never come to rest.
            const std::string hook = FileTitle(model->GetName()) + "_Update";
            bool defined = false;
            if (L) {
                lua_getglobal(L, hook.c_str());
                defined = lua_isfunction(L, -1);
                // lua_getglobal pushes one value whether or not the name exists, so one is popped
                // each time to keep the script's stack level.
                lua_pop(L, 1);
            }
            if (!defined) {
                // The script's own failure (a syntax error) is the cause, when there is one.
                const std::string failure =
                    scene ? scene->GetScriptHost()->FindChunkError(FileTitle(model->GetName()) + ".lua") : "";
                reason = failure.empty()
                             ? "the script of the figure " + figure->GetName() + " (" + hook + ") is missing"
                             : "the script of the figure " + figure->GetName() + " failed: " + failure;
                return false;
            }
        }
    }
    return true;
}

CMyrrowenFigure* CMyrrowenBoard::FindFigureAt(int32_t file, int32_t rank) const
{
    for (const FigureSet& set : m_sets) {
        for (CMyrrowenFigure* figure : set.all) {
            // A killed figure may still be visible and carry its old square, so it is passed over
            // in favour of the one that now stands there.
            if (figure->IsRenderable() && figure->GetFile() == file && figure->GetRank() == rank &&
                figure->GetMode() != CMyrrowenFigure::kKilled)
                return figure;
        }
    }
    return nullptr;
}

CMyrrowenFigure* CMyrrowenBoard::FindFigureAtSquareName(const std::string& name) const
{
    int32_t file = 0, rank = 0;
    return ParseSquareName(name, file, rank) ? FindFigureAt(file, rank) : nullptr;
}

// Finds a figure of that kind that is off the board, for a piece that has to appear again. It
// answers null when all are in play, for instance when a side's single queen still stands.
CMyrrowenFigure* CMyrrowenBoard::FindUnusedFigure(int32_t kind, int32_t side) const
{
    for (CMyrrowenFigure* figure : m_sets[side == 0 ? 0 : 1].all) {
        if (figure->GetKind() == kind && (!figure->IsRenderable() || figure->GetMode() == CMyrrowenFigure::kKilled))
            return figure;
    }
    return nullptr;
}

// Tries all 64 targets by joining two square names, such as "e2" and "e4" to "e2e4", and lets the
// rules judge each text. Targets are appended by rising rank, then file; out is not cleared, so
// the caller passes an empty list. A figure without a square adds nothing.
void CMyrrowenBoard::GetLegalTargets(CMyrrowenFigure* figure, std::vector<Square>& out) const
{
    if (!figure || figure->GetSquareName().empty())
        return;
    for (int32_t rank = 0; rank < 8; ++rank) {
        for (int32_t file = 0; file < 8; ++file) {
            const std::string text = figure->GetSquareName() + SquareName(file, rank);
            ChessMove move;
            if (g_chessPosition.ParseLegalMove(text.c_str(), move))
                out.push_back({file, rank});
        }
    }
}

// Gives the centre of a square. The origin is the corner with the highest x and the lowest z: with
// a size of 100 and the origin at zero, file 0 lies at x = -750, file 7 at x = -50, and rank 0 at
// z = 50.
Vec3 CMyrrowenBoard::SquareToWorld(int32_t file, int32_t rank) const
{
    return Vec3(m_origin.x - 8.0f * m_squareSize + m_squareSize * (static_cast<float>(file) + 0.5f), m_origin.y,
                m_origin.z + m_squareSize * (static_cast<float>(rank) + 0.5f));
}

// The rules number squares 16 to a row, starting from the top rank, while the board counts ranks
// from the bottom. Square 100 is 6 * 16 + 4, so it has file 4 and row 6, which becomes rank 7 - 6
// = 1, or e2.
void CMyrrowenBoard::MoveToFileRank(const ChessMove& move, Square& from, Square& to)
{
    from.file = move.from & 7;
    from.rank = 7 - ((move.from >> 4) & 7);
    to.file = move.to & 7;
    to.rank = 7 - ((move.to >> 4) & 7);
}

void CMyrrowenBoard::DumpBoardToLog(qimScene* scene) const
{
    static const char kLetters[7] = {'.', 'P', 'N', 'B', 'R', 'Q', 'K'};
    CConsoleLines* log = GameLog(scene);
    LogMessage(log, "%s", "----------------");
    for (int32_t rank = 7; rank >= 0; --rank) {
        // Eight letters, each followed by a space, and the terminator make 17 characters.
        char line[17];
        for (int32_t file = 0; file < 8; ++file) {
            const int type = g_chessPosition.GetPieceType(file, rank);
            char letter = kLetters[type >= 0 && type <= 6 ? type : 0];
            // Dark pieces are shown in lower case, so 'N' becomes 'n'; empty squares keep their
            // dot.
            if (type != 0 && g_chessPosition.GetPieceColor(file, rank) == 1)
                letter = static_cast<char>(letter - 'A' + 'a');
            line[2 * file] = letter;
            line[2 * file + 1] = ' ';
        }
        line[16] = '\0';
        LogMessage(log, "%s", line);
    }
    LogMessage(log, "%s", "----------------");
}

// An automatic game draws a skill from 0 to 9 for each side anew every time it is chosen. The
// other modes leave the skills as they were, including those drawn by an earlier automatic game.
void CMyrrowenBoard::SetGameMode(int32_t mode)
{
    m_mode = mode;
    if (mode == kAutomatic) {
        m_whiteSkill = Rand15() % 10;
        m_darkSkill = Rand15() % 10;
    }
}
