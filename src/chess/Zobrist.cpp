/*
 * Fills the key tables from one seeded random sequence, so the number and order of draws decide
 * the value of each key.
 */
#include "chess/Zobrist.h"

#include "core/Random.h"

namespace chess {

ZobristKeys BuildZobristKeys()
{
    ZobristKeys keys{};
    core::Rand15Generator random(42);

    // These two draws are thrown away, yet they must stay: without them every later key would
    // change.
    random.Next();
    random.Next();
    const uint64_t r = static_cast<uint64_t>(random.Next());
    const uint64_t r4 = static_cast<uint64_t>(random.Next());
    const uint64_t r5 = static_cast<uint64_t>(random.Next());
    keys.side = ((((r << 15) ^ r4) << 15) ^ r5) & 0xFFFFFFFFull;

    for (int square = 0; square < 128; ++square) {
        for (int type = 0; type < 7; ++type) {
            for (int color = 0; color < 3; ++color) {
                uint64_t v = static_cast<uint64_t>(random.Next());
                for (int i = 0; i < 4; ++i)
                    v = (v << 15) ^ static_cast<uint64_t>(random.Next());
                v = type == 1 ? (v & 0xFFFFFFFF00000000ull) : (v & 0xFFFFFFFFull);
                // Square 1, type 2, colour 1 lands in raw[28] and piece[10][1]. Colour 2 has no
                // piece entry, but its draws still advance the sequence.
                keys.raw[square * 21 + type * 3 + color] = v;
                if (color < 2)
                    keys.piece[color * 8 + type][square] = v;
            }
        }
    }
    return keys;
}

} // namespace chess
