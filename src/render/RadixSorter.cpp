/*
 * Orders indices by their 32-bit keys in up to four counting passes, one per byte. A single walk
 * through the current ranks fills all four histograms and tests whether the order already holds.
 * Each pass then turns its histogram into bucket offsets, scatters the ranks into m_spare and
 * swaps the two lists; the values themselves are not moved.
 */
#include "render/RadixSorter.h"

#include <cstring>
#include <utility>

void CRadixSorter::ResetRanks(uint32_t count)
{
    m_ranks.resize(count);
    m_spare.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_ranks[i] = i;
    m_count = count;
}

CRadixSorter& CRadixSorter::Sort(const uint32_t* values, uint32_t count, bool isSigned)
{
    // Ranks made for another count would index past the values or miss some of them.
    if (count != m_count || m_ranks.size() != count)
        ResetRanks(count);
    if (count == 0)
        return *this;

    std::memset(m_histogram, 0, sizeof m_histogram);
    bool sorted = true;
    uint32_t previous = values[m_ranks[0]];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = values[m_ranks[i]];
        if (sorted && i > 0) {
            const bool less = isSigned ? static_cast<int32_t>(value) < static_cast<int32_t>(previous) : value < previous;
            if (less)
                sorted = false;
        }
        previous = value;
        // Counts do not depend on order, so histograms taken before the first pass stay right for
        // the later ones.
        for (int b = 0; b < 4; ++b)
            ++m_histogram[b][(value >> (8 * b)) & 0xFF];
    }
    if (sorted)
        return *this;

    for (int b = 0; b < 4; ++b) {
        const uint32_t* histogram = m_histogram[b];
        // A pass where every value falls into one bucket changes nothing.
        if (histogram[(values[m_ranks[0]] >> (8 * b)) & 0xFF] == count)
            continue;
        // Sorting 5 and -1, the top bytes are 0 and 255: bucket 255 gets offset 0 and bucket 0
        // gets offset 1.
        if (isSigned && b == 3) {
            // Negative values (top bit set) come first.
            uint32_t offset = 0;
            for (uint32_t bucket = 128; bucket < 256; ++bucket) {
                m_offsets[bucket] = offset;
                offset += histogram[bucket];
            }
            for (uint32_t bucket = 0; bucket < 128; ++bucket) {
                m_offsets[bucket] = offset;
                offset += histogram[bucket];
            }
        } else {
            uint32_t offset = 0;
            for (uint32_t bucket = 0; bucket < 256; ++bucket) {
                m_offsets[bucket] = offset;
                offset += histogram[bucket];
            }
        }
        // Walking the ranks in order keeps equal bytes in the order of the pass before.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t rank = m_ranks[i];
            m_spare[m_offsets[(values[rank] >> (8 * b)) & 0xFF]++] = rank;
        }
        std::swap(m_ranks, m_spare);
    }
    return *this;
}
