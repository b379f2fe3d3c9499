/*
 * Moves a square height field like masses joined by springs. InitShape and AddDrop write heights,
 * and each Step turns the height differences between neighbours into accelerations, adds those to
 * the velocities and the velocities to the heights, then shrinks the heights a little. The three
 * arrays share one index, and the outermost rows and columns stay out of the update loops.
 */
#include "env/RippleGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDiagonal = 0.70710677f;
constexpr float kDamping = 0.99f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

} // namespace

CRippleGrid::CRippleGrid(int32_t size, float gain)
    : m_size(std::max(size, 0)), m_gain(gain),
      m_acceleration(static_cast<std::size_t>(m_size) * m_size, 0.0f),
      m_velocity(m_acceleration.size(), 0.0f), m_height(m_acceleration.size(), 0.0f)
{
}

void CRippleGrid::InitShape(int32_t kind)
{
    std::fill(m_acceleration.begin(), m_acceleration.end(), 0.0f);
    std::fill(m_velocity.begin(), m_velocity.end(), 0.0f);
    if (kind < 0 || kind > 9)
        return;
    // For N = 64 these come to f = 21, g = 42, q = 16, s = 10 and corner = 48, so the middle block
    // spans cells 22 to 41 in both directions.
    const int32_t n = m_size;
    const float nf = static_cast<float>(n);
    const int32_t f = n / 3;
    const int32_t g = 2 * n / 3;
    const float q = static_cast<float>(n / 4);
    const float s = static_cast<float>(n / 6);
    const int32_t corner = 3 * n / 4;
    std::fill(m_height.begin(), m_height.end(), 0.0f);
    for (int32_t i = 1; i < n - 1; ++i) {
        for (int32_t j = 1; j < n - 1; ++j) {
            const bool middle = f < i && i < g && f < j && j < g;
            // Taken as unsigned: cells past the anti-diagonal get nothing.
            const int32_t rest = n - i - j;
            float h = 0.0f;
            switch (kind) {
            case 1: h = (i == n / 2 && j == n / 2) ? 1.5f * nf : 0.0f; break;
            case 2: h = middle ? 0.0f : q; break;
            case 3: h = (rest == 1 || rest == 2) ? s : 0.0f; break;
            case 4: h = i == 1 ? q : 0.0f; break;
            case 5: h = (rest >= 0 && rest <= 2) ? s : 0.0f; break;
            case 6: h = middle ? q : 0.0f; break;
            case 7: h = (i > corner && j > corner) ? q : 0.0f; break;
            case 8: h = nf * (std::sin(kPi * j / nf) + std::sin(kPi * i / nf)) / 6.0f; break;
            case 9: h = nf * (std::sin(kTwoPi * j / nf) + std::sin(kTwoPi * i / nf)) / 6.0f; break;
            default: break;
            }
            m_height[static_cast<std::size_t>(j + i * n)] = h;
        }
    }
}

void CRippleGrid::Step()
{
    const int32_t n = m_size;
    std::fill(m_acceleration.begin(), m_acceleration.end(), 0.0f);
    // Left, up, right, down, then down-right, up-left, down-left, up-right.
    static constexpr int32_t kColumn[8] = {-1, 0, 1, 0, 1, -1, -1, 1};
    static constexpr int32_t kRow[8] = {0, -1, 0, 1, 1, -1, 1, -1};
    // Starting two cells in keeps the neighbours inside the moving area 1 .. N - 2. Two cells that
    // both lie in the loop's range are visited from either end and so exchange their difference
    // twice; a pair with one cell in row or column 1 or N - 2 does so once.
    for (int32_t r = 2; r <= n - 3; ++r) {
        for (int32_t c = 2; c <= n - 3; ++c) {
            const int32_t cell = c + r * n;
            const float h = m_height[cell];
            for (int k = 0; k < 8; ++k) {
                const int32_t other = (c + kColumn[k]) + (r + kRow[k]) * n;
                float d = h - m_height[other];
                if (k >= 4)
                    d *= kDiagonal;
                m_acceleration[cell] -= d;
                m_acceleration[other] += d;
            }
        }
    }
    // This is a second pass so that the accelerations all come from the heights of the previous
    // step.
    for (int32_t r = 1; r <= n - 2; ++r) {
        for (int32_t c = 1; c <= n - 2; ++c) {
            const int32_t cell = c + r * n;
            m_velocity[cell] += m_acceleration[cell] * m_gain;
            m_height[cell] = (m_height[cell] + m_velocity[cell]) * kDamping;
        }
    }
}

void CRippleGrid::AddDrop(int32_t column, int32_t row)
{
    const int32_t n = m_size;
    // A grid this small has no inner cell, and std::clamp needs a lower bound that is not above
    // the upper one.
    if (n < 3)
        return;
    column = std::clamp(column, 1, n - 2);
    row = std::clamp(row, 1, n - 2);
    m_height[static_cast<std::size_t>(column + row * n)] = 0.2f * static_cast<float>(n);
}
