// Tabulated spectra of the daylight model.
//
// Solar radiance, ozone, mixed-gas and water-vapour absorption: the tables of the analytic
// daylight model's appendix (extraterrestrial solar spectral radiance at 10-nm steps from
// 380 nm; absorption coefficients at their own wavelengths). Colour matching: the CIE 1931
// 2-degree standard observer at 5-nm steps from 360 to 830 nm.
#include "env/SpectralTables.h"

namespace {

// Entry i belongs to 380 + 10 * i nm; its place in the list is its only link to a wavelength. The
// largest value, 306.6, is entry 10 and so stands for 480 nm. A value left out would shift all
// later ones by 10 nm and leave a zero at the end without a compile error, while one too many does
// not compile.
const float kSolarRadiance[kSolarRadianceCount] = {
    165.5f, 162.3f, 211.2f, 258.8f, 258.2f, 242.3f, 267.6f, 296.6f, 305.4f, 300.6f,
    306.6f, 288.3f, 287.1f, 278.2f, 271.0f, 272.3f, 263.6f, 255.0f, 250.6f, 253.1f,
    253.5f, 251.3f, 246.3f, 241.7f, 236.8f, 232.1f, 228.2f, 223.4f, 219.7f, 215.3f,
    211.0f, 207.3f, 202.4f, 198.7f, 194.3f, 190.7f, 186.3f, 182.6f,
};

const float kOzoneWavelengths[kOzoneCount] = {
    300, 305, 310, 315, 320, 325, 330, 335, 340, 345, 350, 355,
    445, 450, 455, 460, 465, 470, 475, 480, 485, 490, 495,
    500, 505, 510, 515, 520, 525, 530, 535, 540, 545, 550, 555,
    560, 565, 570, 575, 580, 585, 590, 595,
    600, 605, 610, 620, 630, 640, 650, 660, 670, 680, 690,
    700, 710, 720, 730, 740, 750, 760, 770, 780, 790,
};
// Paired with the wavelengths by index, and laid out in the same rows so that the two can be
// compared. The end values reach beyond the table: 10.0 holds for everything below 300 nm, and the
// closing 0.0 keeps the absorption at zero above 790 nm.
const float kOzoneValues[kOzoneCount] = {
    10.0f, 4.8f, 2.7f, 1.35f, 0.8f, 0.38f, 0.16f, 0.075f, 0.04f, 0.019f, 0.007f, 0.0f,
    0.003f, 0.003f, 0.004f, 0.006f, 0.008f, 0.009f, 0.012f, 0.014f, 0.017f, 0.021f, 0.025f,
    0.03f, 0.035f, 0.04f, 0.045f, 0.048f, 0.057f, 0.063f, 0.07f, 0.075f, 0.08f, 0.085f, 0.095f,
    0.103f, 0.11f, 0.12f, 0.122f, 0.12f, 0.118f, 0.115f, 0.12f,
    0.125f, 0.13f, 0.12f, 0.105f, 0.09f, 0.079f, 0.067f, 0.057f, 0.048f, 0.036f, 0.028f,
    0.023f, 0.018f, 0.014f, 0.011f, 0.01f, 0.009f, 0.007f, 0.004f, 0.0f, 0.0f,
};

// The outer two wavelengths sit 1 nm outside the band to give it steep edges.
const float kMixedGasWavelengths[kMixedGasCount] = {759, 760, 770, 771};
const float kMixedGasValues[kMixedGasCount] = {0.0f, 3.0f, 0.21f, 0.0f};

const float kWaterVapourWavelengths[kWaterVapourCount] = {689, 690, 700, 710, 720, 730, 740,
                                                         750, 760, 770, 780, 790, 800};
// The leading zero at 689 nm switches the absorption off for all shorter wavelengths. The last
// value is not zero, so 0.036 goes on holding above 800 nm. Between entries the lookup is linear:
// 715 nm gives 0.50625, from 0.0125 and 1.0.
const float kWaterVapourValues[kWaterVapourCount] = {0.0f,   0.016f,  0.024f,  0.0125f, 1.0f,     0.87f,  0.061f,
                                                     0.001f, 1.0e-5f, 1.0e-5f, 6.0e-4f, 0.0175f, 0.036f};

// Entry i belongs to 360 + 5 * i nm, so with eight values to a row each row starts 40 nm after the
// one above. The curve has two humps: 0.34828 at 440 nm (entry 16) and 1.0622 at 600 nm (entry
// 48).
const float kCieX[kCieCount] = {
    0.0001299f, 0.0002321f, 0.0004149f, 0.0007416f, 0.001368f, 0.002236f, 0.004243f, 0.00765f,
    0.01431f, 0.02319f, 0.04351f, 0.07763f, 0.13438f, 0.21477f, 0.2839f, 0.3285f,
    0.34828f, 0.34806f, 0.3362f, 0.3187f, 0.2908f, 0.2511f, 0.19536f, 0.1421f,
    0.09564f, 0.05795f, 0.03201f, 0.0147f, 0.0049f, 0.0024f, 0.0093f, 0.0291f,
    0.06327f, 0.1096f, 0.1655f, 0.22575f, 0.2904f, 0.3597f, 0.43345f, 0.51205f,
    0.5945f, 0.6784f, 0.7621f, 0.8425f, 0.9163f, 0.9786f, 1.0263f, 1.0567f,
    1.0622f, 1.0456f, 1.0026f, 0.9384f, 0.85445f, 0.7514f, 0.6424f, 0.5419f,
    0.4479f, 0.3608f, 0.2835f, 0.2187f, 0.1649f, 0.1212f, 0.0874f, 0.0636f,
    0.04677f, 0.0329f, 0.0227f, 0.01584f, 0.011359f, 0.008111f, 0.00579f, 0.004109f,
    0.002899f, 0.002049f, 0.00144f, 0.001f, 0.00069f, 0.000476f, 0.000332f, 0.000235f,
    0.000166f, 0.000117f, 0.000083f, 0.0000587f, 0.0000415f, 0.0000293f, 0.0000207f, 0.0000146f,
    0.0000103f, 0.0000072f, 0.0000051f, 0.0000036f, 0.0000025f, 0.0000018f, 0.0000013f,
};
// Same spacing as the X table. The peak of 1.0 is entry 39, which is 555 nm.
const float kCieY[kCieCount] = {
    0.0000039f, 0.0000070f, 0.0000124f, 0.0000220f, 0.000039f, 0.000064f, 0.00012f, 0.000217f,
    0.000396f, 0.00064f, 0.00121f, 0.00218f, 0.004f, 0.0073f, 0.0116f, 0.01684f,
    0.023f, 0.0298f, 0.038f, 0.048f, 0.06f, 0.0739f, 0.09098f, 0.1126f,
    0.13902f, 0.1693f, 0.20802f, 0.2586f, 0.323f, 0.4073f, 0.503f, 0.6082f,
    0.71f, 0.7932f, 0.862f, 0.91485f, 0.954f, 0.9803f, 0.99495f, 1.0f,
    0.995f, 0.9786f, 0.952f, 0.9154f, 0.87f, 0.8163f, 0.757f, 0.6949f,
    0.631f, 0.5668f, 0.503f, 0.4412f, 0.381f, 0.321f, 0.265f, 0.217f,
    0.175f, 0.1382f, 0.107f, 0.0816f, 0.061f, 0.04458f, 0.032f, 0.0232f,
    0.017f, 0.01192f, 0.00821f, 0.005723f, 0.004102f, 0.002929f, 0.002091f, 0.001484f,
    0.001047f, 0.00074f, 0.00052f, 0.000361f, 0.000249f, 0.000172f, 0.00012f, 0.0000848f,
    0.00006f, 0.0000424f, 0.00003f, 0.0000212f, 0.000015f, 0.0000106f, 0.0000075f, 0.0000053f,
    0.0000037f, 0.0000026f, 0.0000018f, 0.0000013f, 0.0000009f, 0.0000006f, 0.0000005f,
};
// The zeros from 650 nm on (entry 58) are written out so that the table keeps the length and
// spacing of the other two.
const float kCieZ[kCieCount] = {
    0.0006061f, 0.001086f, 0.001946f, 0.003486f, 0.00645f, 0.01055f, 0.02005f, 0.03621f,
    0.06785f, 0.1102f, 0.2074f, 0.3713f, 0.6456f, 1.03905f, 1.3856f, 1.62296f,
    1.74706f, 1.7826f, 1.77211f, 1.7441f, 1.6692f, 1.5281f, 1.28764f, 1.0419f,
    0.81295f, 0.6162f, 0.46518f, 0.3533f, 0.272f, 0.2123f, 0.1582f, 0.1117f,
    0.07825f, 0.05725f, 0.04216f, 0.02984f, 0.0203f, 0.0134f, 0.00875f, 0.00575f,
    0.0039f, 0.00275f, 0.0021f, 0.0018f, 0.00165f, 0.0014f, 0.0011f, 0.001f,
    0.0008f, 0.0006f, 0.00034f, 0.00024f, 0.00019f, 0.0001f, 0.00005f, 0.00003f,
    0.00002f, 0.00001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
};

} // namespace

// The curves copy their arrays when they are constructed at program start. The order of such
// construction across source files is not fixed, so another file's static initialiser must not
// read them. The end wavelengths have to agree with the count: (750 - 380) / 37 gives the 10-nm
// step.
const CSampledSpectralCurve g_solarRadiance(kSolarRadiance, kSolarRadianceCount, 380.0f, 750.0f);
const CTabulatedSpectralCurve g_ozoneAbsorption(kOzoneWavelengths, kOzoneValues, kOzoneCount);
const CTabulatedSpectralCurve g_mixedGasAbsorption(kMixedGasWavelengths, kMixedGasValues, kMixedGasCount);
const CTabulatedSpectralCurve g_waterVapourAbsorption(kWaterVapourWavelengths, kWaterVapourValues, kWaterVapourCount);
// The three share one count and one range, (830 - 360) / 94 = 5 nm, so a wavelength falls on the
// same index in each.
const CSampledSpectralCurve g_cieX(kCieX, kCieCount, 360.0f, 830.0f);
const CSampledSpectralCurve g_cieY(kCieY, kCieCount, 360.0f, 830.0f);
const CSampledSpectralCurve g_cieZ(kCieZ, kCieCount, 360.0f, 830.0f);
