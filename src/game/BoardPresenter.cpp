/*
 * Turns clicks on the board into selections and moves, marks the chosen square and its legal
 * targets, and announces whose turn it is. ClickSquare either selects a square, which fills the
 * highlights, or moves the selected figure to a highlighted one, which clears them. Update runs
 * apart from the clicks: it keeps two particle effects on the selected square and watches the
 * board for a change of turn. The selected square and the highlights are the state these paths
 * share.
 */
#include "game/BoardPresenter.h"

#include <algorithm>

#include "core/Log.h"
#include "env/ParticleSource.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameMessages.h"
#include "game/GroundQuad.h"
#include "render/VertexTypes.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"

namespace {

// activeTime is applied only when name is set, so the value in an unnamed entry has no effect.
struct EffectDesc {
    const char* path;
    const char* name; // null: the source keeps its defaults
    float activeTime;
};

const EffectDesc kEffects[2] = {
    {"ParticleSystems\\selection.psf", "FX_OPTIONAL_0", 2.0f},
    {"ParticleSystems\\selection1.psf", nullptr, 0.0f},
};

// Shared by the particle effects and the highlight quads, so both sit at the same height.
constexpr float kHighlightHeight = 2.0f;

bool OnBoard(int32_t file, int32_t rank)
{
    return file >= 0 && file <= 7 && rank >= 0 && rank <= 7;
}

} // namespace

CMyrrowenPresenter::CMyrrowenPresenter(qimScene* scene) : m_scene(scene)
{
    if (!scene)
        return;
    CLoadedLevel* level = scene->GetCurrentLevel();
    // Without a current level no effects are made, but the board texture is still loaded.
    for (int32_t i = 0; i < 2 && level; ++i) {
        const EffectDesc& desc = kEffects[i];
        auto* source = new CParticleSource();
        // A source that fails to load has not been handed to the scene yet, so it is deleted here.
        // Its slot stays without an effect and the loop goes on to the other one.
        if (!source->LoadDescription(scene, desc.path)) {
            LogMessage(GameLog(scene), "Can't start %s", desc.path);
            delete source;
            continue;
        }
        source->InitialUpdate(scene, level);
        if (desc.name) {
            source->SetActiveTime(desc.activeTime);
            source->SetName(desc.name);
        }
        // A handle is kept rather than the pointer because the scene holds the object from here
        // on; GetSelectionEffect looks it up each time and its callers test for null.
        m_effects[i] = ObjectToHandle(source);
        scene->InsertObject(source, level, true);
        level->FlushPendingObjects(scene);
    }
    scene->LoadTexture(".\\Textures\\Board\\", "Board", 1);
    m_boardTexture = scene->FindTexture("Board");
}

CMyrrowenPresenter::~CMyrrowenPresenter()
{
    for (int32_t i = 0; i < 2; ++i) {
        CParticleSource* source = GetSelectionEffect(i);
        if (source && m_scene && source->GetLevel())
            m_scene->RemoveObject(source, source->GetLevel(), 0);
    }
}

CParticleSource* CMyrrowenPresenter::GetSelectionEffect(int32_t index) const
{
    if (index < 0 || index > 1)
        return nullptr;
    CSceneObject* object = ObjectFromHandle(m_effects[index]);
    return object ? object->AsParticleSource() : nullptr;
}

// Decides whether the local player may act now. Single player allows white only, turn-by-turn both
// sides, and automatic play neither. In a network game the host plays white: for a joined player
// on white's turn, true != false refuses the move.
bool CMyrrowenPresenter::IsMoveAllowed(const CMyrrowenBoard& board)
{
    const int32_t mode = board.GetGameMode();
    const bool white = board.IsWhiteToMove();
    if (board.IsGameOver())
        return false;
    if (!white && mode != CMyrrowenBoard::kTurnByTurn && mode != CMyrrowenBoard::kNetwork)
        return false;
    if (!board.AreFiguresIdle())
        return false;
    if (mode == CMyrrowenBoard::kAutomatic)
        return false;
    if (mode == CMyrrowenBoard::kNetwork && white != board.IsNetworkHost())
        return false;
    return true;
}

bool CMyrrowenPresenter::SelectSquare(qimScene* /*scene*/, CMyrrowenBoard* board, int32_t file, int32_t rank,
                                      int32_t side)
{
    // Cleared before the checks, so a refused click also removes old targets that could otherwise
    // still be clicked as moves.
    m_highlights.clear();
    if (!board || !IsMoveAllowed(*board) || !OnBoard(file, rank))
        return false;
    m_selected = {file, rank};
    CMyrrowenFigure* figure = board->FindFigureAt(file, rank);
    // An empty square or a figure of the other side is still selected and returns true, but offers
    // no targets.
    if (figure && figure->GetSide() == side) {
        std::vector<CMyrrowenBoard::Square> targets;
        board->GetLegalTargets(figure, targets);
        for (const CMyrrowenBoard::Square& target : targets)
            m_highlights.push_back({target.file, target.rank});
    }
    return true;
}

bool CMyrrowenPresenter::MoveFigureTo(qimScene* /*scene*/, CMyrrowenBoard* board, CMyrrowenFigure* figure,
                                      int32_t file, int32_t rank)
{
    if (!board || !IsMoveAllowed(*board) || !OnBoard(file, rank) || !figure)
        return false;
    if (!board->MoveFigure(figure, file, rank, true))
        return false;
    // Done only after the board has accepted the move; a refused one keeps the selection and its
    // highlights.
    SelectTarget(file, rank);
    // Served only in single-player mode, where the computer answers.
    SetAiMoveDoneBoard(board);
    board->RequestAiMove(1, &OnAiMoveDone);
    // The turn passes only after the move and the request. In single player this makes
    // IsMoveAllowed refuse clicks until white is to move again.
    board->SetWhiteToMove(!board->IsWhiteToMove());
    board->RelinkBoardWindow();
    return true;
}

bool CMyrrowenPresenter::MoveSelectedFigure(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank,
                                            int32_t side)
{
    if (!board)
        return false;
    // The figure is looked up afresh from the selected square, so one that has since left it is
    // not moved by mistake.
    CMyrrowenFigure* figure = board->FindFigureAt(m_selected.file, m_selected.rank);
    if (!figure || figure->GetSide() != side)
        return false;
    return MoveFigureTo(scene, board, figure, file, rank);
}

bool CMyrrowenPresenter::IsHighlighted(int32_t file, int32_t rank) const
{
    return std::any_of(m_highlights.begin(), m_highlights.end(),
                       [file, rank](const Square& square) { return square.file == file && square.rank == rank; });
}

bool CMyrrowenPresenter::ClickSquare(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank,
                                     int32_t side)
{
    // With targets (4, 2) and (4, 3) highlighted, a click on (4, 3) moves the figure, while a
    // click elsewhere starts a new selection.
    if (IsHighlighted(file, rank))
        return MoveSelectedFigure(scene, board, file, rank, side);
    return SelectSquare(scene, board, file, rank, side);
}

void CMyrrowenPresenter::SelectTarget(int32_t file, int32_t rank)
{
    m_selected = {file, rank};
    m_highlights.clear();
}

bool CMyrrowenPresenter::Update(qimScene* scene)
{
    if (!scene || scene->IsPaused())
        return false;
    Matrix4 placement = Matrix4::RotationY(2.0f * scene->GetLevelTime());
    // Centres the effects on the square: file 4, rank 1 gives x = -350 and z = 150, the middle of
    // the quad DrawHighlights would draw from -400 to -300 and 100 to 200.
    placement.SetTranslation(Vec3(100.0f * static_cast<float>(m_selected.file) - 750.0f, kHighlightHeight,
                                  100.0f * static_cast<float>(m_selected.rank) + 50.0f));
    for (int32_t i = 0; i < 2; ++i) {
        if (CParticleSource* source = GetSelectionEffect(i))
            source->SetTransform(placement);
    }
    if (!m_board || m_board->GetGameMode() == CMyrrowenBoard::kAutomatic)
        return true;
    // m_turnText remembers which side was announced last, 0 for white and 1 for dark, so each turn
    // is announced once. Waiting for idle figures holds the text back until the move has finished.
    if (m_turnText != 0 && m_board->IsWhiteToMove() && m_board->AreFiguresIdle()) {
        AnnounceWhite(scene);
        m_board->CheckGameOver(scene);
        m_turnText = 0;
    }
    if (m_turnText == 1)
        return true;
    if (!m_board->IsWhiteToMove() && m_board->AreFiguresIdle()) {
        AnnounceDark(scene);
        m_board->CheckGameOver(scene);
        m_turnText = 1;
    }
    return true;
}

// Needs m_board to be set, which Update checks first. Text addressed to the local player stays for
// 30 seconds; turn-by-turn and opponent texts stay for 5.
void CMyrrowenPresenter::AnnounceWhite(qimScene* scene)
{
    const int32_t mode = m_board->GetGameMode();
    const bool joined = mode == CMyrrowenBoard::kNetwork && !m_board->IsNetworkHost();
    const bool check = m_board->IsSideToMoveInCheck();
    const char* text = check ? "You are in check!" : "Your turn";
    float seconds = 30.0f;
    if (mode == CMyrrowenBoard::kTurnByTurn) {
        text = check ? "Player 1 in check!" : "Player 1 (white) turn";
        seconds = 5.0f;
    } else if (joined) {
        text = check ? "Opponent in check" : "Opponent turn";
        seconds = 5.0f;
    }
    ShowGameMessage(scene, text, seconds);
}

void CMyrrowenPresenter::AnnounceDark(qimScene* scene)
{
    const int32_t mode = m_board->GetGameMode();
    const bool check = m_board->IsSideToMoveInCheck();
    // Single player: the computer's turn, in check or not.
    const char* text = "Computer turn";
    float seconds = 5.0f;
    if (mode == CMyrrowenBoard::kTurnByTurn) {
        text = check ? "Player 2 in check!" : "Player 2 (dark) turn";
    } else if (mode == CMyrrowenBoard::kNetwork && m_board->IsNetworkHost()) {
        // Mirrors AnnounceWhite: dark is the opponent for the host and the local player for the
        // one who joined.
        text = check ? "Opponent in check" : "Opponent turn";
    } else if (mode == CMyrrowenBoard::kNetwork) {
        text = check ? "You are in check" : "Your turn";
        seconds = 30.0f;
    }
    ShowGameMessage(scene, text, seconds);
}

int32_t CMyrrowenPresenter::DrawHighlights(gfx::Device* /*device*/, qimScene* scene)
{
    if (!scene || m_highlights.empty())
        return 1;
    // Two items per square, one for each triangle of its quad, so 8 highlights reserve 16.
    scene->ReserveRenderItems(static_cast<int32_t>(2 * m_highlights.size()));
    for (const Square& square : m_highlights) {
        // Files 0 to 7 cover x from -800 to 0 and ranks cover z from 0 to 800; Update's placement
        // uses the same layout, so change both together.
        const float x0 = 100.0f * static_cast<float>(square.file) - 800.0f;
        const float x1 = x0 + 100.0f;
        const float z0 = 100.0f * static_cast<float>(square.rank);
        const float z1 = z0 + 100.0f;
        QueueGroundQuad(scene, m_boardTexture, 0xFFFFFFFFu, x0, z0, x1, z1, kHighlightHeight);
    }
    return 1;
}
