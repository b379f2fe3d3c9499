// The board object: moves, the computer's move on the main thread, the end of the game
// and loaded positions.
#include <cstdio>

#include "chess/ChessPosition.h"
#include "chess/Notation.h"
#include "core/Log.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/SquareNames.h"
#include "gui/GUIElement.h"
#include "gui/MessageEngine.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

// The names of the figure kinds 1..6.
const char* KindName(int32_t kind)
{
    static const char* const kNames[6] = {"Pawn", "Rook", "Knight", "Bishop", "Queen", "King"};
    return kind >= 1 && kind <= 6 ? kNames[kind - 1] : nullptr;
}

// The rules' promotion piece as the figure scripts name it; null for none.
const char* PromotionPieceName(int piece)
{
    switch (piece) {
    case chess::kQueen:
        return "queen";
    case chess::kKnight:
        return "knight";
    case chess::kBishop:
        return "bishop";
    case chess::kRook:
        return "rook";
    default:
        return nullptr;
    }
}

// The same for a figure kind (a promoted piece of a loaded game).
const char* PromotionPieceNameOfKind(int32_t kind)
{
    switch (kind) {
    case CMyrrowenFigure::kQueen:
        return "queen";
    case CMyrrowenFigure::kBishop:
        return "bishop";
    case CMyrrowenFigure::kRook:
        return "rook";
    case CMyrrowenFigure::kKnight:
        return "knight";
    default:
        return nullptr;
    }
}

// The rules' piece types 1..6 (pawn, knight, bishop, rook, queen, king) as figure kinds.
int32_t KindOfPieceType(int type)
{
    static const int32_t kKinds[7] = {0, CMyrrowenFigure::kPawn,  CMyrrowenFigure::kKnight, CMyrrowenFigure::kBishop,
                                      CMyrrowenFigure::kRook, CMyrrowenFigure::kQueen, CMyrrowenFigure::kKing};
    return type >= 0 && type <= 6 ? kKinds[type] : 0;
}

// Whether the text itself names the promotion piece (e7e8q, e8=Q, e8Q): such a move is
// carried out without asking the player.
bool NamesPromotionPiece(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t\r\n+#!?");
    if (end == std::string::npos)
        return false;
    // Standard notation never ends in a piece letter except for a promotion.
    switch (text[end]) {
    case 'q': case 'r': case 'b': case 'n':
    case 'Q': case 'R': case 'B': case 'N':
        return true;
    default:
        return false;
    }
}

} // namespace

bool CMyrrowenBoard::LogRefusedMove(const std::string& text) const
{
    // Outside text: control characters would start lines of their own.
    std::string shown = text;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    LogMessage(GameLog(m_scene), "Invalid move: %s", shown.c_str());
    return false;
}

bool CMyrrowenBoard::IsLegalMoveText(const std::string& text) const
{
    ChessMove move;
    return text.size() <= kMaxMoveText && g_chessPosition.ParseLegalMove(text.c_str(), move);
}

bool CMyrrowenBoard::ExecuteMove(CMyrrowenFigure* figure, const std::string& text, bool playInRules,
                                 const ChessMove* given)
{
    qimScene* scene = m_scene;
    if (text.size() > kMaxMoveText) {
        LogMessage(GameLog(scene), "Invalid move: a text of %zu characters refused", text.size());
        return false;
    }
    // After the end of a game (mate, stalemate, a draw) no move is taken.
    if (m_gameOver) {
        LogMessage(GameLog(scene), "%s", "Invalid move: the game is over");
        return false;
    }
    // The worker owns the rules while it searches: only its own move comes in then.
    if (!given && IsAiBusy()) {
        LogMessage(GameLog(scene), "%s", "Invalid move: refused while the computer thinks");
        return false;
    }
    // The target square alone: the figure's own square is the from-square.
    std::string work = text;
    if (text.size() == 2) {
        if (!figure || figure->GetSquareName().empty())
            return LogRefusedMove(text);
        work = figure->GetSquareName() + text;
    }

    ChessMove move;
    if (given) {
        move = *given;
    } else if (!g_chessPosition.ParseLegalMove(work.c_str(), move)) {
        return LogRefusedMove(work);
    }
    // From here on the move's own text: standard notation or stray characters in the
    // caller's text cannot lead the figures elsewhere than the rules.
    char moveText[8] = {};
    if (!chess::MoveToLongAlgebraic(move, moveText))
        return LogRefusedMove(work);
    Square from, to;
    MoveToFileRank(move, from, to);
    CMyrrowenFigure* mover = FindFigureAt(from.file, from.rank);
    if (!mover) {
        LogMessage(GameLog(scene), "Invalid move: %s (no figure on %s)", moveText,
                   SquareName(from.file, from.rank).c_str());
        return false;
    }

    // A promotion the player still has to choose: the promotion window asks and calls
    // again with the piece.
    if (!given && move.Promotion() != 0 && m_promotionChoice && !NamesPromotionPiece(work)) {
        GUIElement* window = FindGameWindow(scene, "PromoteWindow");
        auto* promotion = dynamic_cast<CBoardWindowLink*>(window);
        if (promotion) {
            scene->Pause();
            window->Open(scene);
            scene->GetGUIManager()->BringWindowToFront(window);
            if (promotion->BeginPromotion(this, mover, std::string(moveText, 4), move))
                return true;
        }
    }

    if (playInRules && !g_chessPosition.PlayMove(move))
        return LogRefusedMove(moveText);

    if (m_mode == kNetwork && m_networkSender && m_whiteToMove == m_networkHost)
        m_networkSender(std::string("#") + moveText);

    const std::string target = SquareName(to.file, to.rank);
    CMyrrowenFigure* victim = FindFigureAt(to.file, to.rank);
    mover->SetSquareByName(target);
    if (victim && victim != mover) {
        mover->Attack(this, victim);
        victim->LeaveSquare();
    } else
        mover->WalkTo(this);
    if (m_presenter)
        m_presenter->SelectTarget(to.file, to.rank);

    if (const char* kind = KindName(mover->GetKind())) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %s", Localize(kind).c_str(), moveText);
        ShowGameMessage(scene, line, 5.0f);
    }
    if (move.IsCastling())
        CarryOutCastling(mover, move);
    if (move.flags == chess::kFlagEnPassant)
        CarryOutEnPassant(mover, from, to);
    if (CBoardWindowLink* window = FindBoardWindow(scene, "ChessBoard"))
        window->MarkSquare(to.file, to.rank, 4.0f);
    if (move.Promotion() != 0)
        MarkPromotion(mover, move);

    if (CBoardWindowLink* status = FindBoardWindow(scene, "Game Status"))
        status->RefreshMoveList();
    DumpBoardToLog(scene);
    return true;
}

void CMyrrowenBoard::CarryOutCastling(CMyrrowenFigure* king, const ChessMove& move)
{
    const bool kingSide = (move.flags & chess::kFlagCastleKing) != 0;
    const int32_t rank = king->GetSide() == 0 ? 0 : 7;
    const int32_t fromFile = kingSide ? 7 : 0;
    const int32_t toFile = kingSide ? 5 : 3;
    if (CMyrrowenFigure* rook = FindFigureAt(fromFile, rank)) {
        rook->SetNumberFloat("castling", 1.0f);
        rook->SetProperty("castling_figure", king->GetName());
        rook->SetSquare(toFile, rank);
        rook->WalkTo(this);
    }
    ShowGameText("Castling", 5.0f);
}

void CMyrrowenBoard::CarryOutEnPassant(CMyrrowenFigure* pawn, const Square& from, const Square& to)
{
    // The captured pawn stands beside the target, on the mover's own rank.
    if (CMyrrowenFigure* captured = FindFigureAt(to.file, from.rank)) {
        pawn->Attack(this, captured);
        captured->LeaveSquare();
    }
    pawn->SetNumberFloat("enpassant", 1.0f);
    ShowGameText("En Passant", 5.0f);
}

void CMyrrowenBoard::MarkPromotion(CMyrrowenFigure* pawn, const ChessMove& move)
{
    ShowGameText("Promotion", 5.0f);
    pawn->SetNumberFloat("promote", 1.0f);
    if (const char* piece = PromotionPieceName(move.Promotion()))
        pawn->SetProperty("promote_piece", piece);
}

bool CMyrrowenBoard::MoveFigure(CMyrrowenFigure* figure, int32_t file, int32_t rank, bool playInRules,
                                const ChessMove* move)
{
    const std::string target = SquareName(file, rank);
    if (target.empty() || !figure)
        return false;
    return ExecuteMove(figure, figure->GetSquareName() + target, playInRules, move);
}

void CMyrrowenBoard::OnAiMoveReady(qimScene* scene)
{
    ChessMove move;
    if (!TakeAiMove(move))
        return;
    Square from, to;
    MoveToFileRank(move, from, to);
    CMyrrowenFigure* figure = FindFigureAt(from.file, from.rank);
    // The worker searched a copy: the move goes into the rules here.
    if (figure)
        MoveFigure(figure, to.file, to.rank, true, &move);
    else
        LogMessage(GameLog(scene), "Can't find piece at: %d %d", from.file, from.rank);
    if (m_aiCallback)
        m_aiCallback(figure, to.file, to.rank);
    RelinkBoardWindow();
}

bool CMyrrowenBoard::CheckGameOver(qimScene* scene)
{
    // The end sequence runs once.
    if (m_gameOver)
        return true;
    const int result = g_chessPosition.GetGameResult();
    if (result == 2)
        return false;
    m_gameOver = true;
    // Only a checkmate has a winner; the loser is the side to move.
    const GameEndReason reason = g_chessPosition.GetGameEndReason();
    const bool draw = reason != GameEndReason::kCheckmate;
    const char* text = draw ? "Draw!" : result == 0 ? "Dark wins!" : "White wins!";
    LogMessage(GameLog(scene), "Game over: %s (%s)", text, GameEndReasonName(reason));
    SetGameOverCountdown(scene, 30.0f);
    CallScriptHook(scene, "tornado_Start", {HookArg(draw ? 2 : result == 1 ? 1 : 0)});
    const std::string translated = Localize(text);
    if (scene)
        ::ShowMessage(scene, false, translated.c_str(), 5, 5, 10.0f, 1, 0xFFFFFFFFu, 48, 80, 40);
    return true;
}

void CMyrrowenBoard::PlaceFiguresFromPosition(qimScene* scene)
{
    StopAiSearch();
    if (m_presenter)
        m_presenter->ResetTurnText();
    for (const FigureSet& set : m_sets) {
        for (CMyrrowenFigure* figure : set.all)
            figure->Kill(scene);
    }
    for (int32_t rank = 0; rank < 8; ++rank) {
        for (int32_t file = 0; file < 8; ++file) {
            const int32_t kind = KindOfPieceType(g_chessPosition.GetPieceType(file, rank));
            const int32_t side = g_chessPosition.GetPieceColor(file, rank);
            if (kind == 0 || side > 1)
                continue;
            if (CMyrrowenFigure* figure = FindUnusedFigure(kind, side)) {
                figure->Reanimate(scene, this, file, rank);
                continue;
            }
            // A promoted piece: a pawn of that side stands in for it.
            CMyrrowenFigure* pawn = FindUnusedFigure(CMyrrowenFigure::kPawn, side);
            if (!pawn) {
                LogMessage(GameLog(scene), "No figure left for the piece on %s", SquareName(file, rank).c_str());
                continue;
            }
            pawn->Reanimate(scene, this, file, rank);
            if (const char* piece = PromotionPieceNameOfKind(kind))
                pawn->SetProperty("promote_piece", piece);
            CallScriptHook(scene, "pawn_Promote", {HookArg::Object(pawn)});
        }
    }
    CallScriptHook(scene, "tornado_Off", {});
    SetGameOverCountdown(scene, 0.0f);
    m_gameOver = false;
    m_whiteToMove = true;
    m_playAiMoveNextFrame = false;
}
