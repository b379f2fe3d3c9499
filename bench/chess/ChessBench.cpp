// chess-bench [--time MS] [--rounds N] [--only perft6|perft|search|signature]
//
// Speed of the chess engine:
//  - perft6: perft of the start position to depth 6, the last ply counted without making
//    the moves, side by side with sjeng's perft when sjeng is installed (a test peer
//    only), best of N rounds (2 by default), and the ratio of the two times;
//  - perft: perft nodes per second on the usual test positions, every move made and taken
//    back through the search's generators and legality test;
//  - search: nodes per second and the depth completed within the time budget (2000 ms by
//    default, the computer's budget in play) on a fixed set of middle-game positions;
//  - signature: the same positions searched to a fixed depth without a time limit. The
//    node counts, printed on the "signature" line, change only when the engine's choices
//    do: a faster generator must leave them as they are.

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
#include "platform/ChildProcess.h"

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

// Depth of the searches whose node counts make the signature.
constexpr int kSignatureDepth = 6;
constexpr int kPeerDepth = 6;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool ParseInt(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// The number after label (and any blanks or colons) in text, searching from offset; the
// position after it, or npos when there is none.
size_t NumberAfter(const std::string& text, const std::string& label, size_t offset, double& value)
{
    const size_t at = text.find(label, offset);
    if (at == std::string::npos)
        return std::string::npos;
    size_t start = at + label.size();
    while (start < text.size() && (text[start] == ' ' || text[start] == ':'))
        ++start;
    size_t end = start;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
        ++end;
    const auto result = std::from_chars(text.data() + start, text.data() + end, value);
    return result.ec == std::errc() && end > start ? end : std::string::npos;
}

struct PeerRun {
    bool ok = false;
    double nodes = 0;
    double seconds = 0; // as the peer measures its own perft
};

// sjeng's own perft of its start position: the command goes in through standard input,
// and sjeng prints the node count and the time it took.
PeerRun RunSjeng(const std::string& path, int depth)
{
    PeerRun run;
    platform::ProgramResult result;
    const std::string commands = "perft " + std::to_string(depth) + "\nquit\n";
    if (!platform::RunProgram(path, {}, commands, result))
        return run;
    const std::string label = "Raw nodes for depth " + std::to_string(depth) + ":";
    const size_t after = NumberAfter(result.output, label, 0, run.nodes);
    run.ok = after != std::string::npos &&
             NumberAfter(result.output, "Time", after, run.seconds) != std::string::npos;
    return run;
}

void PerftAgainstPeer(int rounds)
{
    std::printf("perft %d of the start position, last ply counted (best of %d)\n", kPeerDepth,
                rounds);
    const std::string sjeng = platform::FindProgram("sjeng", {"/usr/games"});
    double ours = 0, peer = 0, peerNodes = 0;
    uint64_t nodes = 0;
    bool peerOk = !sjeng.empty();
    for (int round = 0; round < rounds; ++round) {
        if (peerOk) {
            const PeerRun run = RunSjeng(sjeng, kPeerDepth);
            if (!run.ok) {
                std::printf("  sjeng at %s gave no perft figures\n", sjeng.c_str());
                peerOk = false;
            } else if (round == 0 || run.seconds < peer) {
                peer = run.seconds;
                peerNodes = run.nodes;
            }
        }
        chess::CBoardPosition position;
        position.SetStartPosition();
        const auto start = std::chrono::steady_clock::now();
        nodes = chess::PerftBulk(position, kPeerDepth);
        const double seconds = Seconds(start);
        if (round == 0 || seconds < ours)
            ours = seconds;
    }
    std::printf("  ours   %12llu nodes %7.3f s %7.1f Mnodes/s\n",
                static_cast<unsigned long long>(nodes), ours, nodes / ours / 1e6);
    if (sjeng.empty()) {
        std::printf("  sjeng is not installed: no comparison\n\n");
        return;
    }
    if (!peerOk) {
        std::printf("\n");
        return;
    }
    std::printf("  sjeng  %12.0f nodes %7.3f s %7.1f Mnodes/s (%s)\n", peerNodes, peer,
                peer > 0 ? peerNodes / peer / 1e6 : 0.0, sjeng.c_str());
    if (peerNodes != static_cast<double>(nodes))
        std::printf("  the node counts differ\n");
    if (peer > 0)
        std::printf("  ratio  %.2f (our time / sjeng's time)\n", ours / peer);
    std::printf("\n");
}

bool PerftTable()
{
    std::printf("perft (search generators, every move made and taken back)\n");
    uint64_t perftNodes = 0;
    double perftSeconds = 0;
    for (const PerftPosition& p : kPerftPositions) {
        chess::CBoardPosition position;
        std::string error;
        if (!chess::ReadFen(p.fen, position, &error)) {
            std::fprintf(stderr, "bad FEN %s: %s\n", p.fen, error.c_str());
            return false;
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
    return true;
}

bool TimedSearch(CChessPosition& game, int budget)
{
    std::printf("search (skill 0, %d ms a position)\n", budget);
    uint64_t searchNodes = 0;
    double searchSeconds = 0;
    int depthSum = 0, count = 0;
    for (const char* fen : kSearchPositions) {
        std::string error;
        if (!game.SetPositionFromFen(fen, &error)) {
            std::fprintf(stderr, "bad FEN %s: %s\n", fen, error.c_str());
            return false;
        }
        game.SetEngineSkill(0);
        game.Engine().Settings().timeLimitMs = budget;
        game.Engine().Settings().maxIterations = chess::kMaxIterations;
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
    std::printf("  total %llu nodes %.2f s %.3f Mnodes/s, mean depth %.2f\n\n",
                static_cast<unsigned long long>(searchNodes), searchSeconds,
                searchNodes / searchSeconds / 1e6, static_cast<double>(depthSum) / count);
    return true;
}

// Fixed-depth searches: their node counts change only when the engine's choices do.
bool Signature(CChessPosition& game)
{
    std::printf("search to depth %d (skill 0, no time limit)\n", kSignatureDepth);
    std::string signature;
    uint64_t nodes = 0;
    double seconds = 0;
    for (const char* fen : kSearchPositions) {
        std::string error;
        if (!game.SetPositionFromFen(fen, &error)) {
            std::fprintf(stderr, "bad FEN %s: %s\n", fen, error.c_str());
            return false;
        }
        game.SetEngineSkill(0);
        game.Engine().Settings().timeLimitMs = 24 * 3600 * 1000;
        game.Engine().Settings().maxIterations = kSignatureDepth;
        game.Engine().SetNoiseSeed(1);
        const auto start = std::chrono::steady_clock::now();
        ChessMove move;
        game.SearchBestMove(game.SideToMove(), move);
        seconds += Seconds(start);
        nodes += game.Engine().Stats().nodes;
        signature += ' ' + std::to_string(game.Engine().Stats().nodes);
    }
    std::printf("  %llu nodes %.2f s %.3f Mnodes/s\n", static_cast<unsigned long long>(nodes),
                seconds, nodes / seconds / 1e6);
    std::printf("signature depth %d:%s\n", kSignatureDepth, signature.c_str());
    return true;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: chess-bench [--time MS] [--rounds N] "
                 "[--only perft6|perft|search|signature]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int budget = 2000;
    int rounds = 2;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--time") && i + 1 < argc) {
            if (!ParseInt(argv[++i], budget) || budget < 1) {
                std::fprintf(stderr, "chess-bench: --time needs milliseconds\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            if (!ParseInt(argv[++i], rounds) || rounds < 1) {
                std::fprintf(stderr, "chess-bench: --rounds needs a count\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
            if (only != "perft6" && only != "perft" && only != "search" && only != "signature")
                return Usage();
        } else {
            return Usage();
        }
    }
    const auto wanted = [&only](const char* section) { return only.empty() || only == section; };

    if (wanted("perft6"))
        PerftAgainstPeer(rounds);
    if (wanted("perft") && !PerftTable())
        return 1;
    CChessPosition game;
    game.Initialize();
    if (wanted("search") && !TimedSearch(game, budget))
        return 1;
    if (wanted("signature") && !Signature(game))
        return 1;
    return 0;
}
