/*
 * Adds x and z displacement fields to the base spectrum: SetCoefficient fills them per wave, and
 * Transform runs them through the base's FFT. If either buffer is null, both fields are skipped.
 */
#include "env/ChoppyOceanSpectrum.h"

CChoppyOceanSpectrum::CChoppyOceanSpectrum(float lambda, uint32_t log2N, uint32_t log2M, float amplitude,
                                           OceanVec2 wind, float lengthX, float lengthZ)
    : COceanSpectrum(log2N, log2M, amplitude, wind, lengthX, lengthZ), m_lambda(lambda)
{
    const std::size_t count = static_cast<std::size_t>(m_n) * m_m;
    m_dx = CFFT2D::AllocateComplex(count);
    m_dz = CFFT2D::AllocateComplex(count);
}

CChoppyOceanSpectrum::~CChoppyOceanSpectrum()
{
    CFFT2D::FreeComplex(m_dx);
    CFFT2D::FreeComplex(m_dz);
}

void CChoppyOceanSpectrum::SetCoefficient(uint32_t index, OceanVec2 k, float kLength, std::complex<float> value)
{
    m_h[index] = value;
    if (!m_dx || !m_dz)
        return;
    if (kLength != 0.0f) {
        // Multiplying by -i k/|k| turns the phase a quarter wave: k (3, 4) has length 5 and gives
        // factors -0.6i and -0.8i. A zero wave vector has no direction, hence zeros.
        m_dx[index] = value * std::complex<float>(0.0f, -k.x / kLength);
        m_dz[index] = value * std::complex<float>(0.0f, -k.z / kLength);
    } else {
        m_dx[index] = 0.0f;
        m_dz[index] = 0.0f;
    }
}

void CChoppyOceanSpectrum::Transform()
{
    COceanSpectrum::Transform();
    if (!m_dx || !m_dz)
        return;
    m_fft.Execute(m_dx);
    m_fft.Execute(m_dz);
    Checkerboard(m_dx, m_lambda);
    Checkerboard(m_dz, m_lambda);
}
