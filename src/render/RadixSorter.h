#pragma once
// Stable least-significant-byte-first radix sort of 32-bit keys. The result is a list of
// ranks (indices into the sorted values, in ascending order of value). A sort of the same
// number of values starts from the ranks of the previous sort, so sorting by several keys
// in a row orders by the last key, then the one before, and so on.
#include <cstdint>
#include <vector>

class CRadixSorter {
public:
    // Sorts count values; isSigned compares them as int32_t. Values already in order
    // (read through the current ranks) leave the ranks as they are.
    CRadixSorter& Sort(const uint32_t* values, uint32_t count, bool isSigned);

    // count entries of the last sort.
    const uint32_t* GetRanks() const { return m_ranks.data(); }

private:
    void ResetRanks(uint32_t count);

    std::vector<uint32_t> m_ranks;
    std::vector<uint32_t> m_spare;
    uint32_t m_count = 0; // the number of values the ranks were made for
    uint32_t m_histogram[4][256] = {};
    uint32_t m_offsets[256] = {};
};
