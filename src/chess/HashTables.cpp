/*
 * Holds search results and pawn structures in fixed-size tables where each key has exactly one
 * slot, so different positions can compete for it. Store and Probe derive slot and key the same
 * way, and the stored key tells whether a slot belongs to the position asked about. The age shared
 * by both limits cutoffs to results of the current age.
 */
#include "chess/HashTables.h"

#include <new>

namespace chess {

bool CTranspositionTable::Allocate()
{
    try {
        m_entries.assign(kTranspositionEntries, TranspositionEntry{});
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        return false;
    }
    return true;
}

void CTranspositionTable::Release()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
}

// Key 0 marks a slot as free for Store, so the other fields can stay stale.
void CTranspositionTable::Clear()
{
    for (TranspositionEntry& e : m_entries)
        e.key = 0;
}

void CTranspositionTable::Store(const CBoardPosition& position, int depth, int score, int bound,
                                const ChessMove& move, int nodeFlags)
{
    if (m_entries.empty())
        return;
    const uint64_t k = IndexKey(position);
    TranspositionEntry& e = m_entries[Index(k)];
    // A depth 6 result of this age survives a depth 5 one, even from another position; equal depth
    // replaces it.
    if (e.key != 0 && e.depth > depth && e.age == m_age)
        return;
    e.key = k;
    e.depth = static_cast<int16_t>(depth);
    e.score = score;
    e.bound = static_cast<uint8_t>(bound);
    e.from = static_cast<uint8_t>(move.from);
    e.to = static_cast<uint8_t>(move.to);
    e.flags = move.flags;
    e.piece = move.piece;
    e.age = m_age;
    e.nodeFlags = static_cast<uint8_t>(nodeFlags);
}

int CTranspositionTable::Probe(const CBoardPosition& position, int depth, int alpha, int beta,
                               int& score, const TranspositionEntry*& entry,
                               SearchStats& stats) const
{
    entry = nullptr;
    if (m_entries.empty())
        return kProbeMiss;
    ++stats.hashProbes;
    const uint64_t k = IndexKey(position);
    const TranspositionEntry& e = m_entries[Index(k)];
    if (e.key != k)
        return kProbeMiss;
    ++stats.hashHits;
    entry = &e;
    // The entry is already handed out, so its move can still serve for ordering.
    if (e.depth < depth || e.age != m_age)
        return kProbeMoveOnly;
    switch (e.bound) {
    case kExact:
        score = e.score;
        return kProbeCut;
    case kUpperBound:
        // A true score of at most 30 cannot reach an alpha of 50, so alpha is returned.
        if (e.score <= alpha) {
            score = alpha;
            return kProbeCut;
        }
        break;
    case kLowerBound:
        if (e.score >= beta) {
            score = beta;
            return kProbeCut;
        }
        break;
    default: break;
    }
    return kProbeMoveOnly;
}

const TranspositionEntry* CTranspositionTable::EntryFor(const CBoardPosition& position) const
{
    if (m_entries.empty())
        return nullptr;
    const uint64_t k = IndexKey(position);
    const TranspositionEntry& e = m_entries[Index(k)];
    return e.key == k ? &e : nullptr;
}

bool CPawnTable::Allocate()
{
    try {
        m_entries.assign(kPawnEntries, PawnHashEntry{});
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        return false;
    }
    return true;
}

void CPawnTable::Clear()
{
    for (PawnHashEntry& e : m_entries)
        e.valid = false;
}

} // namespace chess
