#pragma once
#include <complex>
#include <cstdint>

// An in-place, unnormalised 2D complex FFT over a row-major grid of rows x columns.
// The plan is made once (main thread only) and reused for every array of that shape
// allocated with AllocateComplex.
class CFFT2D {
public:
    // sign < 0: forward transform (exponent -1), else backward (exponent +1).
    CFFT2D(uint32_t log2Columns, uint32_t log2Rows, int sign);
    ~CFFT2D();
    CFFT2D(const CFFT2D&) = delete;
    CFFT2D& operator=(const CFFT2D&) = delete;

    bool IsValid() const { return m_plan != nullptr; }
    void Execute(std::complex<float>* data) const;

    // Zeroed arrays aligned for the transform; free with FreeComplex.
    static std::complex<float>* AllocateComplex(std::size_t count);
    static void FreeComplex(std::complex<float>* data);

private:
    void* m_plan = nullptr;
};
