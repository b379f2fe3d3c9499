/*
 * Compares the Fourier transform with a directly computed sum, then checks the ocean spectrum
 * built on random waves. Constructing a spectrum draws its initial amplitudes, and Evaluate turns
 * them into heights and sideways displacements for a given time. The random numbers come from
 * shared state, so each test that draws them starts with a FreshRandom, declared before the ocean.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/Random.h"
#include "env/ChoppyOceanSpectrum.h"
#include "env/FFT2D.h"

namespace {

using Complex = std::complex<float>;

// Resets both pieces of random state: the generator and the Gaussian value kept over from an
// earlier draw. With the seed alone, the first Gaussian could still depend on the test that ran
// before.
struct FreshRandom {
    explicit FreshRandom(uint32_t seed)
    {
        SRand15(seed);
        COceanSpectrum::ResetGaussianSpare();
    }
};

std::vector<Complex> Copy(const Complex* data, std::size_t count) { return {data, data + count}; }

} // namespace

TEST(FFT2DTest, BackwardTransformEqualsNaiveInverseDft)
{
    constexpr int kColumns = 8;
    constexpr int kRows = 4;
    // The sizes are given as powers of two: 2^3 = 8 columns and 2^2 = 4 rows.
    CFFT2D fft(3, 2, 1);
    ASSERT_TRUE(fft.IsValid());
    Complex* data = CFFT2D::AllocateComplex(kColumns * kRows);
    std::vector<Complex> input(kColumns * kRows);
    // The transform overwrites data in place, so the sum below needs its own copy of the input.
    for (int i = 0; i < kColumns * kRows; ++i)
        input[i] = data[i] = Complex(std::sin(0.7f * i) + 0.1f * i, std::cos(1.3f * i) - 0.2f);
    fft.Execute(data);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            std::complex<double> sum = 0.0;
            for (int rr = 0; rr < kRows; ++rr)
                for (int cc = 0; cc < kColumns; ++cc) {
                    // The positive angle makes this the backward transform, and the sum is not
                    // divided by the 32 cells. For example, r = rr = 1 with c = 0 gives a quarter
                    // turn.
                    const double angle = 2.0 * M_PI * (double(r * rr) / kRows + double(c * cc) / kColumns);
                    sum += std::complex<double>(input[rr * kColumns + cc]) * std::polar(1.0, angle);
                }
            EXPECT_NEAR(data[r * kColumns + c].real(), sum.real(), 1e-4) << r << "," << c;
            EXPECT_NEAR(data[r * kColumns + c].imag(), sum.imag(), 1e-4) << r << "," << c;
        }
    }
    CFFT2D::FreeComplex(data);
}

TEST(OceanSpectrumTest, FieldIsRealAtTimeZeroAndTheZeroWaveIsEmpty)
{
    FreshRandom random(7);
    CChoppyOceanSpectrum ocean(-40.0f, 4, 3, 0.0008f, {30.0f, 10.0f}, 100.0f, 100.0f);
    const uint32_t n = ocean.GetN();
    const uint32_t m = ocean.GetM();
    // The zero wave sits in the middle of the grid, not in cell 0.
    EXPECT_EQ(ocean.GetInitial()[(m / 2) * n + n / 2], Complex(0.0f, 0.0f));
    ocean.Evaluate(0.0f);
    float largest = 0.0f;
    for (uint32_t i = 0; i < n * m; ++i)
        largest = std::max(largest, std::abs(ocean.GetHeights()[i].real()));
    // On a flat sea the tolerance below would be 0 and the test would say nothing about a real
    // field.
    ASSERT_GT(largest, 0.0f);
    for (uint32_t i = 0; i < n * m; ++i) {
        EXPECT_NEAR(ocean.GetHeights()[i].imag(), 0.0f, 1e-4f * largest) << i;
    }
}

TEST(OceanSpectrumTest, ZeroChoppinessGivesNoDisplacement)
{
    FreshRandom random(3);
    CChoppyOceanSpectrum ocean(0.0f, 4, 4, 0.0008f, {30.0f, 10.0f}, 100.0f, 100.0f);
    ocean.Evaluate(1.5f);
    for (uint32_t i = 0; i < ocean.GetN() * ocean.GetM(); ++i) {
        EXPECT_EQ(std::abs(ocean.GetDx()[i]), 0.0f);
        EXPECT_EQ(std::abs(ocean.GetDz()[i]), 0.0f);
    }
}

TEST(OceanSpectrumTest, TwoSpectraInARowDrawDifferentSeas)
{
    // Seeded once for both: a fresh seed between them would make the two seas equal.
    FreshRandom random(11);
    COceanSpectrum first(4, 4, 0.0008f, {30.0f, 10.0f}, 100.0f, 100.0f);
    COceanSpectrum second(4, 4, 0.0008f, {30.0f, 10.0f}, 100.0f, 100.0f);
    EXPECT_NE(Copy(first.GetInitial(), 256), Copy(second.GetInitial(), 256));
}

TEST(OceanSpectrumTest, GaussianRandomHasMeanZeroAndUnitVariance)
{
    FreshRandom random(5);
    constexpr int kDraws = 10000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        const double g = COceanSpectrum::GaussianRandom();
        sum += g;
        squares += g * g;
    }
    const double mean = sum / kDraws;
    // With 10000 draws the mean scatters by about 0.01 and the variance by about 0.014, so 0.05
    // leaves room for chance.
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(squares / kDraws - mean * mean, 1.0, 0.05);
}

TEST(OceanSpectrumTest, PhillipsSpectrumCases)
{
    struct Case {
        OceanVec2 k;
        OceanVec2 wind;
        bool positive;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {30.0f, 10.0f}, false}, // k = 0
        {{0.5f, 0.0f}, {0.0f, 0.0f}, false},   // no wind: flat sea
        {{0.0f, 0.5f}, {30.0f, 0.0f}, false},  // across the wind
        {{0.5f, 0.0f}, {30.0f, 0.0f}, true},
        {{-0.5f, 0.0f}, {30.0f, 0.0f}, true}, // against the wind as strong as along it
    };
    for (const Case& c : cases) {
        const float p = COceanSpectrum::PhillipsSpectrum(0.0008f, c.k, c.wind);
        // A wave number or wind of zero would put a zero in a denominator of the Phillips formula,
        // so these cases must be caught before the division.
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_EQ(p > 0.0f, c.positive) << c.k.x << "," << c.k.z;
    }
    EXPECT_FLOAT_EQ(COceanSpectrum::PhillipsSpectrum(0.0008f, {0.5f, 0.0f}, {30.0f, 0.0f}),
                    COceanSpectrum::PhillipsSpectrum(0.0008f, {-0.5f, 0.0f}, {30.0f, 0.0f}));
}

TEST(OceanSpectrumTest, ZeroWindGivesAFlatSea)
{
    FreshRandom random(1);
    CChoppyOceanSpectrum ocean(-40.0f, 3, 3, 0.0008f, {0.0f, 0.0f}, 100.0f, 100.0f);
    ocean.Evaluate(2.0f);
    // The exponents 3 and 3 give 8 x 8 = 64 cells.
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(ocean.GetHeights()[i], Complex(0.0f, 0.0f));
        EXPECT_EQ(ocean.GetDx()[i], Complex(0.0f, 0.0f));
    }
}

// The initial amplitudes follow the spectrum (E|h0|^2 = P), their energy lies along the
// wind (slopes along it about three times steeper than across), and the field has mean 0.
TEST(OceanSpectrumTest, OceanStatisticsMatchTheSpectrum)
{
    FreshRandom random(2024);
    const OceanVec2 wind{30.0f, 0.0f};
    // 64 x 64 cells give enough samples for the averages below.
    COceanSpectrum ocean(6, 6, 0.0008f, wind, 100.0f, 100.0f);
    const uint32_t n = ocean.GetN();
    const uint32_t m = ocean.GetM();
    double ratio = 0.0, alongWind = 0.0, acrossWind = 0.0;
    int cells = 0;
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const OceanVec2 k = ocean.WaveVector(i, j);
            const float p = COceanSpectrum::PhillipsSpectrum(0.0008f, k, wind);
            const double energy = std::norm(ocean.GetInitial()[i * n + j]);
            // Weighting the energy by the squared wave number gives the energy of the slope in
            // that direction.
            alongWind += energy * k.x * k.x;
            acrossWind += energy * k.z * k.z;
            // Cells with almost no expected energy would spoil the ratio by a division near zero;
            // they are checked for being empty instead.
            if (p > 1e-12f) {
                ratio += energy / p;
                ++cells;
            } else {
                EXPECT_NEAR(energy, 0.0, 1e-12);
            }
        }
    ASSERT_GT(cells, 1000);
    EXPECT_NEAR(ratio / cells, 1.0, 0.1);
    // The spectrum goes with the squared cosine to the wind. Averaged over all directions, cos⁴
    // gives 3/8 and cos² sin² gives 1/8, so about 3 is expected and 2 leaves a margin.
    EXPECT_GT(alongWind, 2.0 * acrossWind);

    ocean.Evaluate(3.0f);
    const Complex* h = ocean.GetHeights();
    double sum = 0.0, squares = 0.0;
    for (uint32_t i = 0; i < n * m; ++i) {
        sum += h[i].real();
        squares += double(h[i].real()) * h[i].real();
    }
    const double rms = std::sqrt(squares / (n * m));
    ASSERT_GT(rms, 0.0);
    // The mean height is the share of the zero wave, which is empty; the tolerance follows the
    // size of the waves.
    EXPECT_NEAR(sum / (n * m), 0.0, 1e-3 * rms);
}
