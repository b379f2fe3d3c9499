#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Maths.h"

// Sun position, sky colour and sunlight colour for a place, a day and a time of day: Perez
// distributions with turbidity-linear coefficients for the sky, the extraterrestrial solar
// spectrum attenuated through the atmosphere for the sun.
class tlDaylightModel {
public:
    tlDaylightModel();
    virtual ~tlDaylightModel() = default;

    // Turbidity below 1 (or not a number) becomes 1; rebuilds the 720-sample sun colour table.
    void SetTurbidity(float turbidity);
    float GetTurbidity() const { return m_turbidity; }
    // p1 in degrees (latitude role), p2 in degrees (longitude role), time zone in hours
    // east, day of the year, time of day in hours. A call with a value that is not finite
    // changes nothing.
    void SetPlaceTime(float p1, float p2, int32_t timeZone, int32_t day, float time);

    // Packed ARGB sky colour in a direction; raises exposureOut to the luminance met.
    uint32_t GetSkyColor(const Vec3& direction, float exposureIn, float& exposureOut) const;
    uint32_t SkyColor(float theta, float phi, float exposureIn, float& exposureOut) const;
    // (red, green, blue, luminance) of the sunlight at a zenith angle, from the table.
    Vec4 GetSunColor(float zenith) const;
    // One sun spectrum of 100 bins for this turbidity.
    std::vector<float> SunSpectralColor(float zenith) const;
    void BuildDayCycle(int32_t samples);

    float GetP1() const { return m_p1; }
    float GetP2() const { return m_p2; }
    int32_t GetStandardMeridian() const { return m_standardMeridian; }
    int32_t GetDay() const { return m_day; }
    float GetTimeOfDay() const { return m_time; }
    float GetSunAzimuth() const { return m_sunAzimuth; }
    float GetSunZenith() const { return m_sunZenith; }
    const Vec3& GetSunDirection() const { return m_sunDirection; }
    float GetZenithLuminance() const { return m_zenithY; }
    float GetZenithX() const { return m_zenithX; }
    float GetZenithYChromaticity() const { return m_zenithYChroma; }
    const float* GetPerezY() const { return m_perezY; }
    const float* GetPerezX() const { return m_perezX; }
    const float* GetPerezYChromaticity() const { return m_perezYChroma; }
    const int32_t* GetGammaTable() const { return m_gamma; }
    const std::vector<Vec4>& GetDayCycle() const { return m_dayCycle; }

private:
    void UpdateSky();

    float m_p1 = 0.0f;
    float m_p2 = 0.0f;
    int32_t m_standardMeridian = 0;
    int32_t m_day = 0;
    float m_time = 0.0f;
    float m_turbidity = 1.0f;
    float m_sunAzimuth = 0.0f;
    float m_sunZenith = 0.0f;
    Vec3 m_sunDirection = Vec3(0.0f, 1.0f, 0.0f);
    float m_zenithY = 0.0f;
    float m_zenithX = 0.0f;
    float m_zenithYChroma = 0.0f;
    float m_perezY[5] = {};
    float m_perezX[5] = {};
    float m_perezYChroma[5] = {};
    int32_t m_gamma[256] = {};
    std::vector<Vec4> m_dayCycle;
};

// Degrees and hours in, (azimuth, zenith) in radians out.
std::pair<float, float> SunPosition(float p1, float p2, int32_t timeZone, int32_t day, float time);
// Unit vector towards the sun, y up.
Vec3 SunDirection(float azimuth, float zenith);
// Angle between two directions given as (zenith, azimuth) pairs.
float AngleBetween(float theta, float phi, float theta2, float phi2);
// Perez distribution: coefficients A..E, view zenith, angle to the sun, zenith value, sun zenith.
float PerezFunction(const float coefficients[5], float theta, float gamma, float zenithValue, float sunZenith);
// Linear sRGB (D65) from CIE XYZ.
Vec3 XYZToRGB(float x, float y, float z);
// xyY to a packed ARGB colour through a 256-entry gamma table; raises exposureOut to the
// luminance met.
uint32_t XyYToColor(float x, float y, float luminance, float exposureIn, float& exposureOut,
                    const int32_t gamma[256]);
// CIE XYZ of a 100-bin spectrum over 350..800 nm.
Vec3 SpectrumToXYZ(const std::vector<float>& spectrum);
// 100 values of a curve at the bin centres 350 + (i + 0.5) * 4.5 nm.
class CSpectralCurve;
std::vector<float> ResampleSpectrum(const CSpectralCurve& curve);
