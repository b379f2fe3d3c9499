// chess-perft "FEN" DEPTH [--divide | --total]
//
// Counts the leaf nodes of the move tree through the engine's own generators and
// make/take-back; the moves of the last ply are counted without being made. --divide (the
// default) prints every legal root move in long algebraic notation with its count, then
// the total alone on the last line; --total prints only the total. "startpos" stands for
// the start position.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "chess/Fen.h"
#include "chess/MoveGen.h"
#include "chess/Notation.h"
#include "chess/Position.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: chess-perft \"FEN\" DEPTH [--divide | --total]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* fen = nullptr;
    const char* depthText = nullptr;
    bool divide = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--divide"))
            divide = true;
        else if (!std::strcmp(argv[i], "--total"))
            divide = false;
        else if (!fen)
            fen = argv[i];
        else if (!depthText)
            depthText = argv[i];
        else
            return Usage();
    }
    if (!fen || !depthText)
        return Usage();

    int depth = 0;
    const char* end = depthText + std::strlen(depthText);
    const auto parsed = std::from_chars(depthText, end, depth);
    if (parsed.ec != std::errc() || parsed.ptr != end || depth < 1 || depth > 15) {
        std::fprintf(stderr, "chess-perft: depth must be a number from 1 to 15\n");
        return 2;
    }

    chess::CBoardPosition position;
    if (!std::strcmp(fen, "startpos")) {
        position.SetStartPosition();
    } else {
        std::string error;
        if (!chess::ReadFen(fen, position, &error)) {
            std::fprintf(stderr, "chess-perft: bad FEN: %s\n", error.c_str());
            return 2;
        }
    }

    if (!divide) {
        std::printf("%llu\n", static_cast<unsigned long long>(chess::PerftBulk(position, depth)));
        return 0;
    }

    chess::MoveList root;
    const int us = position.side;
    const int checker = position.FindAttacker(position.KingSquare(us), us ^ 1);
    if (checker != chess::kNoSquare)
        chess::GenerateCheckReplies(position, us, checker, root);
    else
        chess::GenerateMoves(position, us, root);
    uint64_t total = 0;
    for (int i = 0; i < root.count; ++i) {
        const ChessMove& move = root.moves[i];
        if (chess::MakeMoveIfLegal(position, move)) {
            const uint64_t count = chess::PerftBulk(position, depth - 1);
            char text[8];
            chess::MoveToLongAlgebraic(move, text);
            std::printf("%s: %llu\n", text, static_cast<unsigned long long>(count));
            total += count;
        }
        position.UnmakeMove();
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
