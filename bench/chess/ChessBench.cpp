// chess-bench [--time MS]
//
// Move-generation speed (perft nodes per second on the usual test positions) and search
// speed (nodes per second and the depth completed within the time budget, 2000 ms by
// default, the computer's budget in play) on a fixed set of middle-game positions.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "chess/ChessPosition.h"
#include "chess/Fen.h"
#include "chess/MoveGen.h"
#include "chess/Notation.h"
#include "chess/Search.h"

namespace {

struct PerftPosition {
    const char* name;
    const char* fen;
    int depth;
};

const PerftPosition kPerftPositions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4},
    {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6},
    {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5},
    {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4},
    {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     4},
};

const char* const kSearchPositions[] = {
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1Q3/PPP2PPP/R4RK1 w - - 0 12",
    "r1b2rk1/2qnbppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 12",
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    int budget = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--time") && i + 1 < argc) {
            const char* text = argv[++i];
            const auto result = std::from_chars(text, text + std::strlen(text), budget);
            if (result.ec != std::errc() || budget < 1) {
                std::fprintf(stderr, "chess-bench: --time needs milliseconds\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: chess-bench [--time MS]\n");
            return 2;
        }
    }

    std::printf("perft (search generators, make and take-back)\n");
    uint64_t perftNodes = 0;
    double perftSeconds = 0;
    for (const PerftPosition& p : kPerftPositions) {
        chess::CBoardPosition position;
        std::string error;
        if (!chess::ReadFen(p.fen, position, &error)) {
            std::fprintf(stderr, "bad FEN %s: %s\n", p.fen, error.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const uint64_t nodes = chess::Perft(position, p.depth);
        const double seconds = Seconds(start);
        perftNodes += nodes;
        perftSeconds += seconds;
        std::printf("  %-11s depth %d %12llu nodes %7.3f s %7.2f Mnodes/s\n", p.name, p.depth,
                    static_cast<unsigned long long>(nodes), seconds, nodes / seconds / 1e6);
    }
    std::printf("  total               %12llu nodes %7.3f s %7.2f Mnodes/s\n\n",
                static_cast<unsigned long long>(perftNodes), perftSeconds,
                perftNodes / perftSeconds / 1e6);

    std::printf("search (skill 0, %d ms a position)\n", budget);
    CChessPosition game;
    game.Initialize();
    uint64_t searchNodes = 0;
    double searchSeconds = 0;
    int depthSum = 0, count = 0;
    for (const char* fen : kSearchPositions) {
        std::string error;
        if (!game.SetPositionFromFen(fen, &error)) {
            std::fprintf(stderr, "bad FEN %s: %s\n", fen, error.c_str());
            return 1;
        }
        game.SetEngineSkill(0);
        game.Engine().Settings().timeLimitMs = budget;
        game.Engine().SetNoiseSeed(1);
        const auto start = std::chrono::steady_clock::now();
        ChessMove move;
        const bool found = game.SearchBestMove(game.SideToMove(), move);
        const double seconds = Seconds(start);
        const chess::SearchStats& stats = game.Engine().Stats();
        char text[8] = "-";
        if (found)
            chess::MoveToLongAlgebraic(move, text);
        searchNodes += stats.nodes;
        searchSeconds += seconds;
        depthSum += game.Engine().CompletedIterations();
        ++count;
        std::printf("  %d: depth %2d score %6d move %-6s %10llu nodes %6.2f s %7.3f Mnodes/s "
                    "(tt hits %4.1f%%, pawn hits %4.1f%%)\n",
                    count, game.Engine().CompletedIterations(), game.Engine().LastScore(), text,
                    static_cast<unsigned long long>(stats.nodes), seconds,
                    stats.nodes / seconds / 1e6,
                    stats.hashProbes ? 100.0 * stats.hashHits / stats.hashProbes : 0.0,
                    stats.pawnProbes ? 100.0 * stats.pawnHits / stats.pawnProbes : 0.0);
    }
    std::printf("  total %llu nodes %.2f s %.3f Mnodes/s, mean depth %.2f\n",
                static_cast<unsigned long long>(searchNodes), searchSeconds,
                searchNodes / searchSeconds / 1e6, static_cast<double>(depthSum) / count);
    return 0;
}
