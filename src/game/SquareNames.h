#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Squares of the board as (file, rank), each 0..7 (file 0 is a, rank 0 is 1), and their
// names "a1" .. "h8".

// The letter 'a' + file and the digit '1' + rank; empty when either lies outside 0..7.
std::string SquareName(int32_t file, int32_t rank);

// True, with the square, when the text is exactly one of the 64 names (lower-case letter,
// digit, nothing after them).
bool ParseSquareName(std::string_view text, int32_t& file, int32_t& rank);
