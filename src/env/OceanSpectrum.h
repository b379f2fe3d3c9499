#pragma once
#include <complex>
#include <cstdint>

#include "env/FFT2D.h"

// Wave vector of a grid cell, and the wind, in the x/z plane.
struct OceanVec2 {
    float x = 0.0f;
    float z = 0.0f;
};

// A wind-driven wave spectrum advanced in time and turned into a periodic height field
// by an inverse 2D FFT. Row i (0..M-1) runs along z, column j (0..N-1) along x.
class COceanSpectrum {
public:
    COceanSpectrum(uint32_t log2N, uint32_t log2M, float amplitude, OceanVec2 wind, float lengthX, float lengthZ);
    virtual ~COceanSpectrum();
    COceanSpectrum(const COceanSpectrum&) = delete;
    COceanSpectrum& operator=(const COceanSpectrum&) = delete;

    virtual void SetCoefficient(uint32_t index, OceanVec2 k, float kLength, std::complex<float> value);
    virtual void Transform();

    // Fills the working spectrum for time t (seconds) and transforms it.
    void Evaluate(float t);

    uint32_t GetN() const { return m_n; }
    uint32_t GetM() const { return m_m; }
    // After Evaluate the real parts are the heights.
    const std::complex<float>* GetHeights() const { return m_h; }
    std::complex<float>* GetHeights() { return m_h; }
    const std::complex<float>* GetInitial() const { return m_h0; }
    OceanVec2 WaveVector(uint32_t row, uint32_t column) const;
    // Index of the cell that holds -k of cell (row, column).
    uint32_t MirrorIndex(uint32_t row, uint32_t column) const;

    // 0 for k = 0 and for a zero wind (a flat sea).
    static float PhillipsSpectrum(float amplitude, OceanVec2 k, OceanVec2 wind);
    // Polar method; one value is kept process-wide for the next call.
    static float GaussianRandom();
    // a + r / 32767 * (b - a), r from the engine's 15-bit generator.
    static float UniformRandom(float a, float b);
    // Forgets the kept Gaussian value.
    static void ResetGaussianSpare();

protected:
    void GenerateInitial();
    // Multiplies every element of data by +1 / -1 in a checkerboard, times scale.
    void Checkerboard(std::complex<float>* data, float scale) const;

    uint32_t m_log2N;
    uint32_t m_log2M;
    uint32_t m_n;
    uint32_t m_m;
    float m_amplitude;
    OceanVec2 m_wind;
    float m_dkx;
    float m_dkz;
    CFFT2D m_fft;
    std::complex<float>* m_h0 = nullptr;
    std::complex<float>* m_h = nullptr;
};
