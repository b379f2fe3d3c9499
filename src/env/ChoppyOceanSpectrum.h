#pragma once
#include "env/OceanSpectrum.h"

// The ocean spectrum plus two horizontal displacement fields that pull the surface
// towards the crests, scaled by the choppiness lambda.
class CChoppyOceanSpectrum : public COceanSpectrum {
public:
    CChoppyOceanSpectrum(float lambda, uint32_t log2N, uint32_t log2M, float amplitude, OceanVec2 wind,
                         float lengthX, float lengthZ);
    ~CChoppyOceanSpectrum() override;

    void SetCoefficient(uint32_t index, OceanVec2 k, float kLength, std::complex<float> value) override;
    void Transform() override;

    float GetLambda() const { return m_lambda; }
    // After Evaluate the real parts are the displacements along x and z.
    const std::complex<float>* GetDx() const { return m_dx; }
    const std::complex<float>* GetDz() const { return m_dz; }
    std::complex<float>* GetDx() { return m_dx; }
    std::complex<float>* GetDz() { return m_dz; }

private:
    float m_lambda;
    std::complex<float>* m_dx = nullptr;
    std::complex<float>* m_dz = nullptr;
};
