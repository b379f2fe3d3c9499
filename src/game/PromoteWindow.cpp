/*
 * Holds one pawn move between the board that asks and the click that answers. BeginPromotion
 * stores the move, a piece button leads through OnCommand to Choose, and Choose completes the move
 * and plays it on the board. A non-null m_board is the mark of a waiting move, and SetPendingMove
 * is where it is set and cleared. That method touches neither the window nor the pause, so the
 * callers that close the window also resume the scene.
 */
#include "game/PromoteWindow.h"

#include "core/Log.h"
#include "game/ChessBoard.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "gui/GUILabel.h"
#include "scene/Scene.h"

namespace {

// Ties a button to its result: name is both the control and the command, piece goes into the
// move's flags and letter ends the move text. The piece value has to lie within
// chess::kFlagPromotionMask.
struct Choice {
    const char* name;
    const char* texture;
    int32_t piece;
    char letter;
};
constexpr Choice kChoices[] = {
    {"QUEENPROMOTE", "GUIQueen", chess::kQueen, 'q'},
    {"KNIGHTPROMOTE", "GUIKnight", chess::kKnight, 'n'},
    {"ROOKPROMOTE", "GUIRook", chess::kRook, 'r'},
    {"BISHOPPROMOTE", "GUIBishop", chess::kBishop, 'b'},
};

} // namespace

CMyrrowenPromote::CMyrrowenPromote(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 274, 110, "PromoteWindow")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 137, h / 2 - 55);
    UseMenuLayout();
    AddChild(MakePlainLabel(1, 1, m_w - 16, 22, Localize("Pawn promotion"), 12, 15, 20, 14));
    GUIWindow* row = MakeRow(0, 0, 168, 40);
    row->SetAutoLayout(true);
    row->SetSpacingX(8);
    row->SetSpacingY(8);
    for (const Choice& choice : kChoices)
        AddPieceButton(scene, row, choice.name, choice.texture);
    AddChild(row);
    SetPendingMove(nullptr, nullptr, std::string(), nullptr);
}

CMyrrowenPromote::~CMyrrowenPromote()
{
    DeleteControls(this);
}

void CMyrrowenPromote::AddPieceButton(qimScene* scene, GUIWindow* row, const char* name, const char* texture)
{
    auto* button = new CMyrrowenEditBox(scene, 0, 0, 32, 32, name);
    button->SetImage(LoadGuiTexture(scene, texture));
    button->Show();
    row->AddChild(button);
    BindCommand(name, button);
}

bool CMyrrowenPromote::SetPendingMove(CMyrrowenBoard* board, CMyrrowenFigure* figure, const std::string& text,
                                      const ChessMove* move)
{
    // The old move is dropped before the text is checked, so a refusal leaves nothing waiting.
    m_board = nullptr;
    m_figure = nullptr;
    m_text.clear();
    m_move = ChessMove();
    // One place is reserved for the letter: "e7e8" needs 4 + 1 = 5 and passes, while five
    // characters would need 6 and are refused.
    if (text.size() + 1 > kMaxMoveText) {
        LogMessage(m_scene ? m_scene->GetConsole() : nullptr,
                   "Promotion: a move text of %zu characters refused", text.size());
        return false;
    }
    m_text = text;
    // Four fields are copied; anything else in m_move keeps the value of a fresh ChessMove.
    if (move) {
        m_move.from = move->from;
        m_move.to = move->to;
        m_move.flags = move->flags;
        m_move.piece = move->piece;
    }
    m_board = board;
    m_figure = figure;
    return true;
}

bool CMyrrowenPromote::BeginPromotion(CMyrrowenBoard* board, CMyrrowenFigure* figure, const std::string& text,
                                      const ChessMove& move)
{
    if (board && SetPendingMove(board, figure, text, &move))
        return true;
    // Refused: the board carries the move out with the rules' piece, so the question
    // goes away again.
    Close(m_scene);
    if (m_scene)
        m_scene->Resume();
    return false;
}

void CMyrrowenPromote::Choose(qimScene* scene, int32_t piece, char letter)
{
    // Board, move, text and figure are copied to locals because the waiting move is cleared before
    // it is played.
    CMyrrowenBoard* board = m_board;
    if (!board) {
        LogMessage(scene ? scene->GetConsole() : nullptr, "%s", "Promotion: no move is waiting");
        Close(scene);
        if (scene)
            scene->Resume();
        return;
    }
    ChessMove move = m_move;
    // The old promotion bits are cleared first, or they would mix with the chosen piece. The other
    // flags stay as they were.
    move.flags = static_cast<uint8_t>((move.flags & ~chess::kFlagPromotionMask) | piece);
    // "e7e8" with the queen's letter becomes "e7e8q".
    const std::string text = m_text + letter;
    CMyrrowenFigure* figure = m_figure;
    // Taken once: a second click finds nothing waiting.
    SetPendingMove(nullptr, nullptr, std::string(), nullptr);
    // The board sends a move itself while the side flag still names this peer's side;
    // after a player's move the flag has already passed to the peer.
    const bool boardSends = board->IsWhiteToMove() == board->IsNetworkHost();
    // The turn was compared above, before this call, because playing the move can pass the turn to
    // the other side.
    const bool played = board->ExecuteMove(figure, text, true, &move);
    Close(scene);
    if (scene)
        scene->Resume();
    // A refused move is not sent, and neither is one the board sends itself, so the peer does not
    // get it twice. The line for the example is "#e7e8q".
    if (played && board->GetGameMode() == CMyrrowenBoard::kNetwork && !boardSends)
        board->SendToPeer("#" + text);
}

void CMyrrowenPromote::Cancel(qimScene* scene)
{
    SetPendingMove(nullptr, nullptr, std::string(), nullptr);
    // The move is dropped even when the window is hidden, but then the scene's pause is left
    // alone.
    if (!IsVisible())
        return;
    Close(scene);
    if (scene)
        scene->Resume();
}

void CMyrrowenPromote::LinkBoard(CMyrrowenBoard* board)
{
    // Linking the waiting move's own board changes nothing; null counts as another board and
    // cancels.
    if (m_board && board != m_board) {
        LogMessage(m_scene ? m_scene->GetConsole() : nullptr, "%s", "Promotion: the game was left; no piece is asked");
        Cancel(m_scene);
    }
}

bool CMyrrowenPromote::OnCommand(qimScene* scene, const GUIEvent& event)
{
    for (const Choice& choice : kChoices) {
        if (IsCommand(event, choice.name)) {
            Choose(scene, choice.piece, choice.letter);
            break;
        }
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
