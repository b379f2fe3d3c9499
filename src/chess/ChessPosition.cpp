/*
 * Holds the game in progress and ties together the rules position, the engine that searches it and
 * the move text kept in the history. A move comes from the caller or from the engine's search;
 * both routes set the side to move, obtain a move, write its notation, make it and copy the text
 * into the newest history entry. If no move is found, the earlier side to move is put back.
 */
#include "chess/ChessPosition.h"

#include <cstring>

#include "chess/Fen.h"
#include "chess/MoveGen.h"
#include "chess/Notation.h"
#include "chess/Search.h"

using namespace chess;

CChessPosition g_chessPosition;

namespace {

constexpr uint32_t kHistoryReserve = 1024;

} // namespace

CChessPosition::CChessPosition() : m_engine(std::make_unique<CChessEngine>())
{
    m_position.history.Reserve(kHistoryReserve);
}

CChessPosition::~CChessPosition() = default;

bool CChessPosition::Initialize()
{
    return m_engine->Initialize();
}

bool CChessPosition::NewGame()
{
    m_position.SetStartPosition();
    m_position.history.Reserve(kHistoryReserve);
    m_engine->NewGame();
    return true;
}

bool CChessPosition::SetPositionFromFen(const char* fen, std::string* error)
{
    if (!ReadFen(fen, m_position, error))
        return false;
    m_position.history.Reserve(kHistoryReserve);
    // Reached only for an accepted text, so a refused FEN leaves the engine's state alone.
    m_engine->NewGame();
    return true;
}

std::string CChessPosition::GetFen() const
{
    return WriteFen(m_position);
}

int CChessPosition::GetPieceType(int file, int rank) const
{
    // Tested before the square is built: file 8 on rank 0 would give 120, inside the 128-byte
    // array but off the board.
    if (file < 0 || file > 7 || rank < 0 || rank > 7)
        return kNoPiece;
    return TypeOf(m_position.board[MakeSquare(file, rank)]);
}

int CChessPosition::GetPieceColor(int file, int rank) const
{
    if (file < 0 || file > 7 || rank < 0 || rank > 7)
        return kNoColor;
    // An empty square's byte, 16, shifts down to 2, which is kNoColor, so it needs no case of its
    // own.
    return ColorOf(m_position.board[MakeSquare(file, rank)]);
}

bool CChessPosition::IsInCheck(int colour) const
{
    if (colour != kWhite && colour != kDark)
        return false;
    return m_position.IsInCheck(colour);
}

bool CChessPosition::ParseLegalMove(const char* text, ChessMove& move)
{
    // Parsed into a local so that the caller's move stays untouched when the text is refused.
    ChessMove found;
    if (!ParseLegalMoveText(m_position, text, found))
        return false;
    move = found;
    return true;
}

bool CChessPosition::PlayMove(const ChessMove& move)
{
    // The colour comes from the piece byte, not from whose turn it is. An empty piece gives 2 and
    // is refused by the next test.
    const int colour = ColorOf(move.piece);
    if (colour > kDark || move.from < 0 || move.to < 0 || !OnBoard(move.from) || !OnBoard(move.to))
        return false;
    const int savedSide = m_position.side;
    m_position.SetSideToMove(colour);
    ChessMove legal;
    // A move that names no promotion piece is tried again as a queen promotion, so a pawn reaching
    // the last rank without a choice becomes a queen.
    if (!FindLegalMove(m_position, move.from, move.to, move.Promotion(), legal) &&
        !(move.Promotion() == 0 &&
          FindLegalMove(m_position, move.from, move.to, kQueen, legal))) {
        m_position.SetSideToMove(savedSide);
        return false;
    }
    char text[8];
    // Notation depends on the position before the move, so it is written first; the history entry
    // that receives it exists only after MakeMove.
    MoveToSan(m_position, legal, text);
    m_position.MakeMove(legal);
    std::memcpy(m_position.history.Last().text, text, sizeof(text));
    m_engine->AdvanceAge();
    return true;
}

const char* GameEndReasonName(GameEndReason reason)
{
    switch (reason) {
    case GameEndReason::kCheckmate: return "checkmate";
    case GameEndReason::kStalemate: return "stalemate";
    case GameEndReason::kRepetition: return "repetition";
    case GameEndReason::kMaterial: return "insufficient material";
    case GameEndReason::kFiftyMoves: return "fifty moves";
    case GameEndReason::kNone: break;
    }
    return "none";
}

GameEndReason CChessPosition::GetGameEndReason()
{
    // Comes first so that a mate given on the hundredth half-move counts as checkmate, not as
    // fifty moves.
    if (!HasLegalMove(m_position))
        return m_position.IsInCheck(m_position.side) ? GameEndReason::kCheckmate
                                                     : GameEndReason::kStalemate;
    if (m_position.GameRepetitions() >= 3)
        return GameEndReason::kRepetition;
    if (m_position.IsBareMaterial())
        return GameEndReason::kMaterial;
    if (m_position.clock >= 100)
        return GameEndReason::kFiftyMoves;
    return GameEndReason::kNone;
}

int CChessPosition::GetGameResult()
{
    return GetGameEndReason() == GameEndReason::kNone ? 2 : m_position.side;
}

int CChessPosition::SetEngineSkill(int level)
{
    return m_engine->SetSkill(level);
}

void CChessPosition::RequestStop(bool stop)
{
    m_engine->RequestStop(stop);
}

bool CChessPosition::SearchMoveInCopy(const chess::CBoardPosition& position, int colour, ChessMove& move)
{
    if (colour != kWhite && colour != kDark)
        return false;
    // The side change and the search work on this copy, but the engine is the same one the game
    // uses.
    chess::CBoardPosition copy = position;
    copy.SetSideToMove(colour);
    return m_engine->Search(copy, move);
}

bool CChessPosition::SearchBestMove(int colour, ChessMove& move)
{
    if (colour != kWhite && colour != kDark)
        return false;
    const int savedSide = m_position.side;
    m_position.SetSideToMove(colour);
    ChessMove best;
    if (!m_engine->Search(m_position, best)) {
        m_position.SetSideToMove(savedSide);
        return false;
    }
    char text[8];
    MoveToSan(m_position, best, text);
    m_position.MakeMove(best);
    std::memcpy(m_position.history.Last().text, text, sizeof(text));
    move = best;
    return true;
}
