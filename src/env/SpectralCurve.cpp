/*
 * Evaluates and sums spectra held as tables over wavelength. The base class builds its integral
 * and maximum on the virtual GetValue, so a curve has to supply only the lookup. Even samples are
 * found by division and give zero beyond their ends; pairs are found by search and hold their end
 * values.
 */
#include "env/SpectralCurve.h"

#include <algorithm>
#include <limits>

float CSpectralCurve::Integral(float wavelength) const
{
    // The negated test also catches not-a-number. Past it the loop takes at least one sample, so
    // count is never zero in the division.
    if (!(wavelength > 350.0f))
        return 0.0f;
    double sum = 0.0;
    int32_t count = 0;
    // For 352.5 this samples 350, 351 and 352, and their mean is then scaled by 2.5. The count
    // limit ends the loop for an infinite wavelength.
    for (float w = 350.0f; w < wavelength && count < 100000; w += 1.0f, ++count)
        sum += GetValue(w);
    return static_cast<float>(sum / count) * (wavelength - 350.0f);
}

float CSpectralCurve::Maximum() const
{
    float best = -std::numeric_limits<float>::max();
    for (int32_t w = 350; w <= 800; ++w)
        best = std::max(best, GetValue(static_cast<float>(w)));
    return best;
}

CSampledSpectralCurve::CSampledSpectralCurve(const float* samples, int32_t count, float first, float last)
    : m_samples(samples, samples + std::max(count, 0)), m_first(first), m_last(last),
      m_step(count > 1 ? (last - first) / static_cast<float>(count - 1) : 0.0f)
{
}

float CSampledSpectralCurve::GetValue(float wavelength) const
{
    if (m_samples.empty() || !(wavelength >= m_first && wavelength <= m_last))
        return 0.0f;
    if (m_samples.size() == 1 || m_step <= 0.0f)
        return m_samples[0];
    // With a first wavelength of 380 and a step of 10, 385 gives position 0.5, halfway between
    // samples 0 and 1.
    const float position = (wavelength - m_first) / m_step;
    // Rounding in the division must not carry the index past the last sample.
    const std::size_t index = std::min(static_cast<std::size_t>(position), m_samples.size() - 1);
    const float fraction = position - static_cast<float>(index);
    if (fraction > 1e-8f && index + 1 < m_samples.size())
        return m_samples[index] + (m_samples[index + 1] - m_samples[index]) * fraction;
    return m_samples[index];
}

CTabulatedSpectralCurve::CTabulatedSpectralCurve(const float* wavelengths, const float* values, int32_t count)
    : m_wavelengths(wavelengths, wavelengths + std::max(count, 0)), m_values(values, values + std::max(count, 0))
{
}

float CTabulatedSpectralCurve::GetValue(float wavelength) const
{
    const std::size_t n = m_values.size();
    if (n == 0)
        return 0.0f;
    if (n == 1 || !(wavelength > m_wavelengths.front()))
        return m_values.front();
    if (wavelength >= m_wavelengths.back())
        return m_values.back();
    // The wavelength now lies strictly between the two ends, so in an ascending table upper is at
    // least 1 and at most n - 1, and both neighbours exist.
    const std::size_t upper =
        static_cast<std::size_t>(std::upper_bound(m_wavelengths.begin(), m_wavelengths.end(), wavelength) -
                                 m_wavelengths.begin());
    const std::size_t lower = upper - 1;
    const float span = m_wavelengths[upper] - m_wavelengths[lower];
    const float fraction = span > 0.0f ? (wavelength - m_wavelengths[lower]) / span : 0.0f;
    return m_values[lower] + (m_values[upper] - m_values[lower]) * fraction;
}
