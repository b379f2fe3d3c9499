/*
 * Turns board squares into two-character names and back, checking ranges first, so a failed parse
 * leaves the caller's file and rank as they were.
 */
#include "game/SquareNames.h"

std::string SquareName(int32_t file, int32_t rank)
{
    if (file < 0 || file > 7 || rank < 0 || rank > 7)
        return {};
    return {static_cast<char>('a' + file), static_cast<char>('1' + rank)};
}

bool ParseSquareName(std::string_view text, int32_t& file, int32_t& rank)
{
    if (text.size() != 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8')
        return false;
    file = text[0] - 'a';
    rank = text[1] - '1';
    return true;
}
