/*
 * Supplies the chess tests with known positions, short ways to set up a board and play moves on
 * it, and a test for whether a board has changed. A test typically builds a board from FEN text,
 * takes a Snapshot, runs the code in question and compares with a second Snapshot. Moves are given
 * as text and looked up by the legal-move parser. Bad input shows up as a gtest failure, not as a
 * return value.
 */
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "chess/Fen.h"
#include "chess/MoveGen.h"
#include "chess/Notation.h"
#include "chess/Position.h"

namespace chesstest {

inline const char* const kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
inline const char* const kKiwipete =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
inline const char* const kPosition3 = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
inline const char* const kPosition4 =
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1";
inline const char* const kPosition5 = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8";
inline const char* const kPosition6 =
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// EXPECT is used because ASSERT needs a function that returns void. After a bad FEN the test has
// failed but goes on with whatever ReadFen left in p.
inline chess::CBoardPosition FromFen(const char* fen)
{
    chess::CBoardPosition p;
    std::string error;
    EXPECT_TRUE(chess::ReadFen(fen, p, &error)) << fen << ": " << error;
    return p;
}

// Everything a take-back must restore.
struct Snapshot {
    uint8_t board[128];
    chess::PieceList lists[14];
    int side, castling, enPassant, clock, white, dark;
    uint64_t key;
    // Only the number of history entries is kept, not what they hold.
    uint32_t history;

    explicit Snapshot(const chess::CBoardPosition& p)
        : side(p.side), castling(p.castling), enPassant(p.enPassant), clock(p.clock),
          white(p.material[0]), dark(p.material[1]), key(p.key), history(p.history.Count())
    {
        std::memcpy(board, p.board, sizeof(board));
        for (int i = 0; i < 14; ++i)
            lists[i] = p.lists[i];
    }
    bool operator==(const Snapshot& o) const
    {
        if (std::memcmp(board, o.board, sizeof(board)))
            return false;
        for (int i = 0; i < 14; ++i) {
            if (lists[i].count != o.lists[i].count)
                return false;
            // Entries past count are not part of the list and are left out. Slot order matters, so
            // a piece put back in another slot counts as a difference.
            for (int j = 0; j < lists[i].count; ++j)
                if (lists[i].squares[j] != o.lists[i].squares[j])
                    return false;
        }
        return side == o.side && castling == o.castling && enPassant == o.enPassant &&
               clock == o.clock && white == o.white && dark == o.dark && key == o.key &&
               history == o.history;
    }
};

// The same position with colours swapped and the board turned rank for rank.
inline std::string MirrorFen(const std::string& fen)
{
    std::istringstream in(fen);
    // half and full keep these values when the text ends after the en-passant field.
    std::string board, side, castling, ep, half = "0", full = "1";
    in >> board >> side >> castling >> ep >> half >> full;
    std::vector<std::string> ranks;
    std::string rank;
    for (char c : board) {
        if (c == '/') {
            ranks.push_back(rank);
            rank.clear();
        } else {
            rank += std::isupper(static_cast<unsigned char>(c))
                        ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    ranks.push_back(rank);
    std::string out;
    // Ranks go out last to first; the files within a rank keep their order.
    for (size_t i = ranks.size(); i-- > 0;) {
        out += ranks[i];
        if (i)
            out += '/';
    }
    out += side == "w" ? " b " : " w ";
    std::string rights;
    // Walking KQkq keeps the rights in that order: Kq becomes Qk.
    for (char c : std::string("KQkq")) {
        const char mirrored = std::isupper(static_cast<unsigned char>(c))
                                  ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                                  : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (castling.find(mirrored) != std::string::npos)
            rights += c;
    }
    out += rights.empty() ? "-" : rights;
    out += ' ';
    // A rank and its mirror add up to 9, so e3 becomes e6: '1' + '8' - '3' is '6'.
    if (ep == "-")
        out += "-";
    else
        out += std::string(1, ep[0]) + static_cast<char>('1' + '8' - ep[1]);
    out += " " + half + " " + full;
    return out;
}

inline ChessMove MoveFromText(chess::CBoardPosition& p, const char* text)
{
    ChessMove move;
    EXPECT_TRUE(chess::ParseLegalMoveText(p, text, move)) << text;
    return move;
}

inline void Play(chess::CBoardPosition& p, std::initializer_list<const char*> moves)
{
    // Each text is read in the position left by the moves before it. A refused text ends only this
    // call: earlier moves stay made and the calling test runs on.
    for (const char* text : moves) {
        ChessMove move;
        ASSERT_TRUE(chess::ParseLegalMoveText(p, text, move)) << text;
        p.MakeMove(move);
    }
}

} // namespace chesstest
