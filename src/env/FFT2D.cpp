/*
 * Wraps FFTW's single-precision 2D transform. The constructor makes the plan, Execute applies it
 * to a caller's array, and the two static functions pair FFTW's own allocation and release. The
 * cast between the two complex types rests on their equal layout.
 */
#include "env/FFT2D.h"

#include <cstring>
#include <fftw3.h>

static_assert(sizeof(std::complex<float>) == sizeof(fftwf_complex), "complex layout");

CFFT2D::CFFT2D(uint32_t log2Columns, uint32_t log2Rows, int sign)
{
    const int columns = 1 << log2Columns;
    const int rows = 1 << log2Rows;
    // Planned on a scratch array of the same shape; FFTW_ESTIMATE leaves it untouched,
    // and the plan runs in place on any aligned array through fftwf_execute_dft.
    std::complex<float>* scratch = AllocateComplex(static_cast<std::size_t>(columns) * rows);
    // Without scratch memory the plan stays null, so IsValid is false and Execute leaves its array
    // as it was.
    if (!scratch)
        return;
    auto* data = reinterpret_cast<fftwf_complex*>(scratch);
    // FFTW takes the slowest-varying dimension first, hence rows before columns for a row-major
    // grid.
    m_plan = fftwf_plan_dft_2d(rows, columns, data, data, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    FreeComplex(scratch);
}

CFFT2D::~CFFT2D()
{
    if (m_plan)
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
}

void CFFT2D::Execute(std::complex<float>* data) const
{
    if (!m_plan || !data)
        return;
    auto* array = reinterpret_cast<fftwf_complex*>(data);
    fftwf_execute_dft(static_cast<fftwf_plan>(m_plan), array, array);
}

std::complex<float>* CFFT2D::AllocateComplex(std::size_t count)
{
    void* memory = fftwf_malloc(sizeof(fftwf_complex) * count);
    if (memory)
        std::memset(memory, 0, sizeof(fftwf_complex) * count);
    return static_cast<std::complex<float>*>(memory);
}

void CFFT2D::FreeComplex(std::complex<float>* data)
{
    if (data)
        fftwf_free(data);
}
