/*
 * Simulates a sea surface from a random wave spectrum. The constructor fills m_h0 once from the
 * wind; Evaluate then advances those waves to a time t in m_h and transforms them in place. If an
 * allocation fails, both steps return without doing anything. The Gaussian generator's spare value
 * is shared by all spectra.
 */
#include "env/OceanSpectrum.h"

#include <cmath>

#include "core/Log.h"
#include "core/Random.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kGravity = 9.81f;
constexpr float kHalfSqrt2 = 0.70710677f;

// The Gaussian generator's kept second value.
bool g_haveSpare = false;
float g_spare = 0.0f;

} // namespace

// The sizes are given as powers of two, which the masks in MirrorIndex need. Both lengths must be
// non-zero.
COceanSpectrum::COceanSpectrum(uint32_t log2N, uint32_t log2M, float amplitude, OceanVec2 wind, float lengthX,
                               float lengthZ)
    : m_log2N(log2N), m_log2M(log2M), m_n(1u << log2N), m_m(1u << log2M), m_amplitude(amplitude), m_wind(wind),
      m_dkx(kTwoPi / lengthX), m_dkz(kTwoPi / lengthZ), m_fft(log2N, log2M, 1)
{
    const std::size_t count = static_cast<std::size_t>(m_n) * m_m;
    m_h0 = CFFT2D::AllocateComplex(count);
    m_h = CFFT2D::AllocateComplex(count);
    if (wind.x == 0.0f && wind.z == 0.0f)
        LogMessage(GetLogConsole(), "%s", "Ocean spectrum: zero wind, the sea stays flat");
    GenerateInitial();
}

COceanSpectrum::~COceanSpectrum()
{
    CFFT2D::FreeComplex(m_h0);
    CFFT2D::FreeComplex(m_h);
}

OceanVec2 COceanSpectrum::WaveVector(uint32_t row, uint32_t column) const
{
    // The zero wave sits in the middle: with 64 columns, column 0 stands for -32 steps and column
    // 63 for 31. Signed casts keep the subtraction from wrapping.
    return {(static_cast<float>(static_cast<int32_t>(column) - static_cast<int32_t>(m_n / 2))) * m_dkx,
            (static_cast<float>(static_cast<int32_t>(row) - static_cast<int32_t>(m_m / 2))) * m_dkz};
}

// Index of the opposite wave vector: of 64 rows, row 10 (-22) maps to row 54 (+22). The masks send
// row 0 and column 0 to themselves.
uint32_t COceanSpectrum::MirrorIndex(uint32_t row, uint32_t column) const
{
    return ((m_m - row) & (m_m - 1)) * m_n + ((m_n - column) & (m_n - 1));
}

float COceanSpectrum::PhillipsSpectrum(float amplitude, OceanVec2 k, OceanVec2 wind)
{
    const float k2 = k.x * k.x + k.z * k.z;
    const float w2 = wind.x * wind.x + wind.z * wind.z;
    // Both values are divisors below. The zero wave thus gets no energy.
    if (k2 == 0.0f || w2 == 0.0f)
        return 0.0f;
    const float l = w2 / kGravity;
    const float kw = k.x * wind.x + k.z * wind.z;
    // The squared dot product removes waves running across the wind and treats upwind and downwind
    // alike.
    return amplitude * std::exp(-1.0f / (k2 * l * l)) / (k2 * k2) * (kw * kw) / (k2 * w2);
}

float COceanSpectrum::UniformRandom(float a, float b)
{
    return a + static_cast<float>(Rand15()) * (1.0f / 32767.0f) * (b - a);
}

// Marsaglia's polar method: one accepted pair yields two normal values, and the second is kept for
// the next call.
float COceanSpectrum::GaussianRandom()
{
    if (g_haveSpare) {
        g_haveSpare = false;
        return g_spare;
    }
    float u1 = 0.0f;
    float u2 = 0.0f;
    float s = 0.0f;
    // s = 0 would take the log of 0: drawn again like s >= 1.
    do {
        u1 = 2.0f * UniformRandom(0.0f, 1.0f) - 1.0f;
        u2 = 2.0f * UniformRandom(0.0f, 1.0f) - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (s >= 1.0f || s == 0.0f);
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    g_spare = u2 * f;
    g_haveSpare = true;
    return u1 * f;
}

// Needed for a repeatable sequence after reseeding, or the first value would still come from the
// old one.
void COceanSpectrum::ResetGaussianSpare()
{
    g_haveSpare = false;
}

void COceanSpectrum::GenerateInitial()
{
    if (!m_h0)
        return;
    for (uint32_t i = 0; i < m_m; ++i) {
        for (uint32_t j = 0; j < m_n; ++j) {
            // Two values are drawn even where the spectrum is zero, so the random sequence does
            // not depend on the wind.
            const float g1 = GaussianRandom();
            const float g2 = GaussianRandom();
            const float p = std::sqrt(PhillipsSpectrum(m_amplitude, WaveVector(i, j), m_wind));
            m_h0[i * m_n + j] = {p * kHalfSqrt2 * g2, p * kHalfSqrt2 * g1};
        }
    }
}

void COceanSpectrum::Evaluate(float t)
{
    if (!m_h0 || !m_h)
        return;
    // Half the rows suffice, as each value's conjugate goes to its mirror. This symmetry makes the
    // transformed heights real.
    for (uint32_t i = 0; i <= m_m / 2; ++i) {
        for (uint32_t j = 0; j < m_n; ++j) {
            const OceanVec2 k = WaveVector(i, j);
            const float kLength = std::sqrt(k.x * k.x + k.z * k.z);
            const float omega = std::sqrt(kGravity * kLength) * t;
            const std::complex<float> e(std::cos(omega), std::sin(omega));
            const uint32_t mirror = MirrorIndex(i, j);
            const std::complex<float> value = m_h0[i * m_n + j] * e + std::conj(m_h0[mirror]) * std::conj(e);
            SetCoefficient(i * m_n + j, k, kLength, value);
            // The middle row mirrors onto itself, and its loop already sets each column.
            if (i != m_m / 2)
                SetCoefficient(mirror, {-k.x, -k.z}, kLength, std::conj(value));
        }
    }
    Transform();
}

void COceanSpectrum::SetCoefficient(uint32_t index, OceanVec2 /*k*/, float /*kLength*/, std::complex<float> value)
{
    m_h[index] = value;
}

void COceanSpectrum::Checkerboard(std::complex<float>* data, float scale) const
{
    for (uint32_t i = 0; i < m_m; ++i)
        for (uint32_t j = 0; j < m_n; ++j)
            data[i * m_n + j] *= ((i + j) & 1u) ? -scale : scale;
}

// The spectrum is centred on the grid's middle, which after the transform shows as a sign
// alternating with i + j; the checkerboard undoes it.
void COceanSpectrum::Transform()
{
    m_fft.Execute(m_h);
    if (m_h)
        Checkerboard(m_h, 1.0f);
}
