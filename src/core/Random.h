#pragma once
#include <cstdint>

namespace core {

// The 15-bit linear congruential generator the engine's formulas assume:
// next = state * 214013 + 2531011, result = bits 16..30 of the new state.
class Rand15Generator {
public:
    static constexpr int kMax = 0x7FFF;

    explicit Rand15Generator(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state;
};

} // namespace core

// The process's stand-in for the C library's rand()/srand(). Each thread has its own
// state starting at seed 1, as the original runtime's generator had.
int Rand15();
void SRand15(uint32_t seed);
// Rand15() as a share in [0, 1].
inline float Rand01()
{
    return static_cast<float>(Rand15()) / 32767.0f;
}
