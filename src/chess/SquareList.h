#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "chess/ChessTypes.h"

// The engine's list: squares, moves or history entries in insertion order, with a cursor
// for walking. Backed by one growing array, so appending after a reserve never allocates.
template <class T>
class CSquareList {
public:
    CSquareList() = default;

    T& Append(const T& value)
    {
        m_items.push_back(value);
        return m_items.back();
    }
    T& AppendDefault() { return m_items.emplace_back(); }

    uint32_t Count() const { return static_cast<uint32_t>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }

    // The element at i, or null when i is past the end.
    const T* At(uint32_t i) const { return i < m_items.size() ? &m_items[i] : nullptr; }
    T* At(uint32_t i) { return i < m_items.size() ? &m_items[i] : nullptr; }

    // Unchecked access for the engine's own loops.
    const T& operator[](uint32_t i) const { return m_items[i]; }
    T& operator[](uint32_t i) { return m_items[i]; }
    T& Last() { return m_items.back(); }
    const T& Last() const { return m_items.back(); }
    void RemoveLast() { m_items.pop_back(); }

    void Clear()
    {
        m_items.clear();
        m_cursor = 0;
    }
    void Reserve(uint32_t n) { m_items.reserve(n); }

    void Rewind() { m_cursor = 0; }
    // The element under the cursor, then the cursor moves on; null at the end.
    T* Next() { return m_cursor < m_items.size() ? &m_items[m_cursor++] : nullptr; }

    bool RemoveAt(uint32_t i)
    {
        if (i >= m_items.size())
            return false;
        m_items.erase(m_items.begin() + i);
        if (m_cursor > i)
            --m_cursor;
        return true;
    }
    bool RemoveValue(const T& value)
    {
        const int i = IndexOf(value);
        return i >= 0 && RemoveAt(static_cast<uint32_t>(i));
    }
    // Position of the first element equal to value (moves: same origin and target), or -1.
    int IndexOf(const T& value) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == value)
                return static_cast<int>(i);
        return -1;
    }
    void Copy(const CSquareList& other)
    {
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    }

    // Square payloads: the square at i, 136 when there is none.
    int SquareAt(uint32_t i) const
    {
        if constexpr (std::is_integral_v<T>)
            return i < m_items.size() ? static_cast<int>(m_items[i]) : chess::kNoSquare;
        else
            return chess::kNoSquare;
    }

    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
    size_t m_cursor = 0;
};
