#pragma once
#include <cstdint>
#include <vector>

// A spectral quantity over wavelength in nanometres.
class CSpectralCurve {
public:
    virtual ~CSpectralCurve() = default;
    virtual float GetValue(float wavelength) const = 0;
    // 0 at or below 350 nm; otherwise the mean of the values at 350, 351, ... nm below the
    // wavelength times (wavelength - 350).
    virtual float Integral(float wavelength) const;
    // The largest value at whole nanometres from 350 to 800.
    virtual float Maximum() const;
};

// Evenly spaced samples from a first to a last wavelength; 0 outside them, linear between.
class CSampledSpectralCurve : public CSpectralCurve {
public:
    CSampledSpectralCurve(const float* samples, int32_t count, float first, float last);
    float GetValue(float wavelength) const override;
    int32_t GetCount() const { return static_cast<int32_t>(m_samples.size()); }

private:
    std::vector<float> m_samples;
    float m_first;
    float m_last;
    float m_step;
};

// (wavelength, value) pairs in ascending wavelength; held at the end values outside them.
class CTabulatedSpectralCurve : public CSpectralCurve {
public:
    CTabulatedSpectralCurve(const float* wavelengths, const float* values, int32_t count);
    float GetValue(float wavelength) const override;
    int32_t GetCount() const { return static_cast<int32_t>(m_values.size()); }

private:
    std::vector<float> m_wavelengths;
    std::vector<float> m_values;
};
