#pragma once
// The process-wide spectra of the daylight model (SpectralTables.cpp).
#include "env/SpectralCurve.h"

constexpr int32_t kSolarRadianceCount = 38;
constexpr int32_t kOzoneCount = 64;
constexpr int32_t kMixedGasCount = 4;
constexpr int32_t kWaterVapourCount = 13;
constexpr int32_t kCieCount = 95;

// Extraterrestrial solar spectral radiance, 380 to 750 nm.
extern const CSampledSpectralCurve g_solarRadiance;
// Absorption coefficients of ozone (from 300 nm), mixed gases (759 to 771 nm) and water
// vapour (689 to 800 nm).
extern const CTabulatedSpectralCurve g_ozoneAbsorption;
extern const CTabulatedSpectralCurve g_mixedGasAbsorption;
extern const CTabulatedSpectralCurve g_waterVapourAbsorption;
// CIE 1931 colour matching functions, 360 to 830 nm.
extern const CSampledSpectralCurve g_cieX;
extern const CSampledSpectralCurve g_cieY;
extern const CSampledSpectralCurve g_cieZ;
