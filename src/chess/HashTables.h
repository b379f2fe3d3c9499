#pragma once
#include <cstdint>
#include <vector>

#include "chess/ChessTypes.h"
#include "chess/Position.h"

namespace chess {

constexpr uint32_t kTranspositionEntries = 90000;
constexpr uint32_t kPawnEntries = 5555;

enum Bound : uint8_t { kUpperBound = 0, kLowerBound = 1, kExact = 2, kUnusedBound = 3 };

// Node flags stored with a search result.
constexpr uint8_t kNodeSingleReply = 0x01;
constexpr uint8_t kNodeNullFailed = 0x02;
constexpr uint8_t kNodeMateThreat = 0x04;

// Probe answers.
constexpr int kProbeMiss = 0;
constexpr int kProbeCut = 1;
constexpr int kProbeMoveOnly = 2;

struct SearchStats {
    int64_t lastUpdate = 0;
    int64_t startTime = 0;
    uint64_t nodes = 0;
    uint64_t quiescenceMoves = 0;
    uint64_t checkNodes = 0;
    uint64_t hashProbes = 0;
    uint64_t hashHits = 0;
    uint64_t pawnProbes = 0;
    uint64_t pawnHits = 0;
};

struct TranspositionEntry {
    uint64_t key = 0; // (key high, key low ^ en passant ^ castling)
    int32_t score = 0;
    int16_t depth = 0;
    uint8_t age = 0;
    uint8_t bound = kUnusedBound;
    uint8_t from = 0, to = 0, flags = 0, piece = kEmptySquare;
    uint8_t nodeFlags = 0;

    ChessMove Move() const { return ChessMove(from, to, flags, piece); }
};

// The transposition table: one entry per index, kept when the stored one is deeper and of
// the current age. Absent until allocated; then store and probe do nothing.
class CTranspositionTable {
public:
    bool Allocate();
    void Release();
    bool Allocated() const { return !m_entries.empty(); }
    // Empties every entry's key.
    void Clear();

    uint8_t Age() const { return m_age; }
    void AdvanceAge() { ++m_age; }

    static uint64_t IndexKey(const CBoardPosition& position)
    {
        const uint32_t low = static_cast<uint32_t>(position.key) ^
                             static_cast<uint32_t>(position.enPassant) ^ position.castling;
        return (position.key & 0xFFFFFFFF00000000ull) | low;
    }

    void Store(const CBoardPosition& position, int depth, int score, int bound,
               const ChessMove& move, int nodeFlags);
    // Answers kProbeMiss, kProbeCut (score set) or kProbeMoveOnly; entry is the matching
    // entry or null.
    int Probe(const CBoardPosition& position, int depth, int alpha, int beta, int& score,
              const TranspositionEntry*& entry, SearchStats& stats) const;

    const TranspositionEntry* EntryFor(const CBoardPosition& position) const;

    // Starts loading the entry of an index key into the cache ahead of its probe.
    void Prefetch(uint64_t indexKey) const
    {
        if (m_entries.empty())
            return;
        // An entry may straddle two cache lines.
        const char* entry = reinterpret_cast<const char*>(&m_entries[Index(indexKey)]);
        __builtin_prefetch(entry);
        __builtin_prefetch(entry + sizeof(TranspositionEntry) - 1);
    }

    // The table always has kTranspositionEntries entries, so the index is a division by
    // a constant.
    static uint32_t Index(uint64_t key) { return static_cast<uint32_t>(key % kTranspositionEntries); }

private:
    std::vector<TranspositionEntry> m_entries;
    uint8_t m_age = 255;
};

struct PawnHashEntry {
    uint32_t key = 0;
    bool valid = false;
    int16_t whiteRear[10] = {};
    int16_t darkRear[10] = {};
    uint8_t whiteNoPassed = 0;
    uint8_t darkNoPassed = 0;
    int16_t pawnCounts[4] = {}; // white even files, dark even, white odd, dark odd
    int16_t shelter[6] = {};    // white queen side, centre, king side; then dark
    int32_t score = 0;
};

class CPawnTable {
public:
    bool Allocate();
    void Release() { m_entries.clear(); }
    bool Allocated() const { return !m_entries.empty(); }
    void Clear();
    PawnHashEntry* Slot(uint32_t keyHigh)
    {
        return m_entries.empty() ? nullptr : &m_entries[keyHigh % kPawnEntries];
    }
    void Prefetch(uint32_t keyHigh) const
    {
        if (m_entries.empty())
            return;
        const char* entry = reinterpret_cast<const char*>(&m_entries[keyHigh % kPawnEntries]);
        for (size_t offset = 0; offset < sizeof(PawnHashEntry); offset += 64)
            __builtin_prefetch(entry + offset);
        __builtin_prefetch(entry + sizeof(PawnHashEntry) - 1);
    }

private:
    std::vector<PawnHashEntry> m_entries;
};

} // namespace chess
