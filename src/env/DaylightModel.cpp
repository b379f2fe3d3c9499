/*
 * Computes sky and sun colours from turbidity, place and time. SetPlaceTime finds the sun and has
 * UpdateSky derive the zenith values and Perez coefficients, which GetSkyColor then evaluates per
 * direction and packs into a colour. SetTurbidity runs a separate path: it filters the solar
 * spectrum through the air for a range of zenith angles and stores the colours in a table that
 * GetSunColor interpolates. It does not refresh the sky coefficients, so a new turbidity reaches
 * the sky with the next accepted SetPlaceTime. Angles are in radians, except place values, which
 * are in degrees.
 */
#include "env/DaylightModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "env/SpectralTables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSpectrumBins = 100;

// value brought into [0, period) by whole periods.
double Wrap(double value, double period)
{
    // fmod keeps the sign of the value, so -30 with period 360 first gives -30 and then 330.
    double r = std::fmod(value, period);
    if (r < 0.0)
        r += period;
    // A tiny negative remainder plus the period can round to the period itself, which lies outside
    // the range.
    return r >= period ? 0.0 : r;
}

double WrapLatitude(double p2)
{
    // The shift by 90 gives the range [-90, 90): 95 becomes 185, wraps to 5 and returns as -85.
    return Wrap(p2 + 90.0, 180.0) - 90.0;
}

int32_t WrapDay(int32_t day)
{
    // Days past the year restart at 1: 366 gives 1 and 730 gives 365. Negative days count back
    // from 365, so -1 gives 364, and 0 stays 0.
    if (day > 365)
        return static_cast<int32_t>((static_cast<int64_t>(day) - 366) % 365) + 1;
    if (day < 0)
        return static_cast<int32_t>(Wrap(static_cast<double>(day), 365.0));
    return day;
}

// a * T + b for the five Perez coefficients.
void Coefficients(float out[5], const double a[5], const double b[5], double t)
{
    for (int i = 0; i < 5; ++i)
        out[i] = static_cast<float>(a[i] * t + b[i]);
}

} // namespace

tlDaylightModel::tlDaylightModel()
{
    const double power = 1.0 / 1.2;
    for (int i = 0; i < 256; ++i) {
        // The curve is negative near black, so the clamp is needed: entries 0 to 14 become 0 and
        // entry 15 is the first to reach 1.
        const double v = std::clamp(1.099 * std::pow(i / 255.0, power) - 0.099, 0.0, 1.0);
        m_gamma[i] = static_cast<int32_t>(v * 255.0);
    }
}

void tlDaylightModel::SetTurbidity(float turbidity)
{
    // Values below 1, NaN and infinity all become 1. The table is rebuilt at once because each of
    // its entries depends on the turbidity.
    m_turbidity = turbidity >= 1.0f && std::isfinite(turbidity) ? turbidity : 1.0f;
    BuildDayCycle(720);
}

void tlDaylightModel::SetPlaceTime(float p1, float p2, int32_t timeZone, int32_t day, float time)
{
    // One non-finite argument rejects the whole call and keeps the previous sun and sky.
    if (!std::isfinite(p1) || !std::isfinite(p2) || !std::isfinite(time))
        return;
    m_p1 = static_cast<float>(Wrap(p1, 360.0));
    m_p2 = static_cast<float>(WrapLatitude(p2));
    m_standardMeridian = timeZone * 15;
    m_day = WrapDay(day);
    m_time = static_cast<float>(Wrap(time, 24.0));
    const auto [azimuth, zenith] = SunPosition(m_p1, m_p2, timeZone, m_day, m_time);
    m_sunAzimuth = azimuth;
    m_sunZenith = zenith;
    m_sunDirection = SunDirection(azimuth, zenith);
    UpdateSky();
}

void tlDaylightModel::UpdateSky()
{
    const double theta = m_sunZenith;
    const double t = m_turbidity;
    const double chi = (4.0 / 9.0 - t / 120.0) * (kPi - 2.0 * theta);
    // With the sun on the horizon chi is 0 and the tangent term vanishes; turbidity 2 then gives
    // about 0.149.
    m_zenithY = static_cast<float>(0.075 * ((4.0453 * t - 4.971) * std::tan(chi) - 0.2155 * t) + 0.18144);
    const double t2 = theta * theta, t3 = t2 * theta;
    m_zenithX = static_cast<float>(t * t * (0.00165 * t3 - 0.00374 * t2 + 0.00208 * theta) +
                                   t * (-0.02902 * t3 + 0.06377 * t2 - 0.03202 * theta + 0.00394) +
                                   (0.11693 * t3 - 0.21196 * t2 + 0.06052 * theta + 0.25885));
    m_zenithYChroma = static_cast<float>(t * t * (0.00275 * t3 - 0.0061 * t2 + 0.00316 * theta) +
                                         t * (-0.04214 * t3 + 0.0897 * t2 - 0.04153 * theta + 0.00515) +
                                         (0.15346 * t3 - 0.26756 * t2 + 0.06669 * theta + 0.26688));

    static const double yA[5] = {0.17872, -0.3554, -0.02266, 0.12064, -0.06696};
    static const double yB[5] = {-1.46303, 0.42749, 5.32505, -2.57705, 0.37027};
    static const double xA[5] = {-0.01925, -0.06651, -0.00041, -0.06409, -0.00325};
    static const double xB[5] = {-0.25922, 0.00081, 0.21247, -0.89887, 0.04517};
    static const double cA[5] = {-0.01669, -0.09495, -0.00792, -0.04405, -0.01092};
    static const double cB[5] = {-0.26078, 0.00921, 0.21023, -1.65369, 0.05291};
    // Each coefficient is linear in turbidity: at 2 the first one for luminance is 0.17872 * 2 -
    // 1.46303 = -1.10559.
    Coefficients(m_perezY, yA, yB, t);
    Coefficients(m_perezX, xA, xB, t);
    Coefficients(m_perezYChroma, cA, cB, t);
}

uint32_t tlDaylightModel::GetSkyColor(const Vec3& direction, float exposureIn, float& exposureOut) const
{
    Vec3 d = direction.Normalized();
    // Directions at or below the horizon take the colour just above it. This also keeps cos(theta)
    // above zero, by which PerezFunction divides.
    if (d.y < 0.001f) {
        d.y = 0.001f;
        d.Normalize();
    }
    const float theta = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    float phi = 0.0f;
    // Straight up has no azimuth, so phi stays 0. Elsewhere atan2(z, x) matches the axes
    // SunDirection uses.
    if (!(std::fabs(theta) < 1e-5f) && !(std::fabs(d.z) < 1e-5f && std::fabs(d.x) < 1e-5f))
        phi = std::atan2(d.z, d.x);
    return SkyColor(theta, phi, exposureIn, exposureOut);
}

uint32_t tlDaylightModel::SkyColor(float theta, float phi, float exposureIn, float& exposureOut) const
{
    const float gamma = AngleBetween(theta, phi, m_sunZenith, m_sunAzimuth);
    const float x = PerezFunction(m_perezX, theta, gamma, m_zenithX, m_sunZenith);
    const float y = PerezFunction(m_perezYChroma, theta, gamma, m_zenithYChroma, m_sunZenith);
    const float luminance = PerezFunction(m_perezY, theta, gamma, m_zenithY, m_sunZenith);
    return XyYToColor(x, y, luminance, exposureIn, exposureOut, m_gamma);
}

Vec4 tlDaylightModel::GetSunColor(float zenith) const
{
    const int32_t n = static_cast<int32_t>(m_dayCycle.size());
    if (n == 0 || !std::isfinite(zenith))
        return Vec4();
    const double z = Wrap(zenith, kPi);
    const double scaled = z * n / kPi;
    // With 720 entries a zenith of 0.5 scales to about 114.59, blending entries 114 and 115 with
    // weight 0.59. The limit guards against rounding up to n.
    const int32_t g = std::min(static_cast<int32_t>(scaled), n - 1);
    const double f = std::clamp((z - kPi * g / n) * n / kPi, 0.0, 1.0);
    const Vec4& a = m_dayCycle[static_cast<std::size_t>(g)];
    const Vec4& b = m_dayCycle[static_cast<std::size_t>((g + 1) % n)];
    const float k = static_cast<float>(f);
    return Vec4(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, a.w + (b.w - a.w) * k);
}

std::vector<float> tlDaylightModel::SunSpectralColor(float zenith) const
{
    const double beta = 0.0460837 * m_turbidity - 0.0458603;
    // The floor keeps the base of the power positive; a negative base with a fractional exponent
    // would give NaN.
    const double c = std::max(1.6386 - static_cast<double>(zenith), 0.03);
    // Relative air mass: about 1 with the sun overhead and growing towards the horizon, which
    // strengthens every attenuation term below.
    const double m = 1.0 / (std::cos(static_cast<double>(zenith)) + 0.00094 * std::pow(c, -1.253));
    // Past the air-mass formula's range (the sun well below the horizon) there is no
    // sunlight; the attenuation terms would give not-a-number there.
    if (!(m > 0.0) || !std::isfinite(m))
        return std::vector<float>(kSpectrumBins, 0.0f);
    float samples[91];
    for (int i = 0; i < 91; ++i) {
        // Samples run from 350 to 800 nm in steps of 5; the power laws below take the wavelength
        // in micrometres.
        const float lambda = 350.0f + 5.0f * static_cast<float>(i);
        const double micro = lambda / 1000.0;
        const double ko = g_ozoneAbsorption.GetValue(lambda);
        const double kg = g_mixedGasAbsorption.GetValue(lambda);
        const double kwa = g_waterVapourAbsorption.GetValue(lambda);
        const double tauO = std::exp(-0.35 * ko * m);
        const double tauG = std::exp(-1.41 * kg * m / std::pow(1.0 + 118.93 * kg * m, 0.45));
        const double tauW = std::exp(-0.477 * kwa * m / std::pow(1.0 + 40.14 * kwa * m, 0.45));
        const double tauA = std::exp(-beta * m * std::pow(micro, -1.3));
        const double tauR = std::exp(-0.008735 * m * std::pow(micro, -4.08));
        samples[i] = static_cast<float>(g_solarRadiance.GetValue(lambda) * tauR * tauA * tauW * tauG * tauO * 106.0);
    }
    // Resampling gives the same number of bins as the dark case above, which SpectrumToXYZ relies
    // on.
    return ResampleSpectrum(CSampledSpectralCurve(samples, 91, 350.0f, 800.0f));
}

void tlDaylightModel::BuildDayCycle(int32_t samples)
{
    m_dayCycle.clear();
    if (samples <= 0)
        return;
    // Two passes are needed, as the largest luminance is known only after the last sample.
    // Dividing all four components by it keeps the hue.
    std::vector<Vec4> kept(static_cast<std::size_t>(samples));
    float largest = -std::numeric_limits<float>::max();
    for (int32_t i = 0; i < samples; ++i) {
        const float theta = static_cast<float>(i * kPi / samples);
        const Vec3 xyz = SpectrumToXYZ(SunSpectralColor(theta));
        const Vec3 rgb = XYZToRGB(xyz.x, xyz.y, xyz.z);
        const float luminance = 0.9278f * rgb.y + 0.0722f * rgb.z;
        kept[static_cast<std::size_t>(i)] = Vec4(rgb.x, rgb.y, rgb.z, luminance);
        largest = std::max(largest, luminance);
    }
    // Divided rather than multiplied by the reciprocal, so the brightest entry is exactly 1.
    m_dayCycle.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Vec4& c = kept[i];
        m_dayCycle[i] = Vec4(c.x / largest, c.y / largest, c.z / largest, c.w / largest);
    }
}

std::pair<float, float> SunPosition(float p1, float p2, int32_t timeZone, int32_t day, float time)
{
    const double lat = Wrap(p1, 360.0);
    const double lon = WrapLatitude(p2);
    const double t = Wrap(time, 24.0);
    const double j = WrapDay(day);
    const double sm = 15.0 * timeZone;
    // Shifts clock time to solar time: a seasonal correction, plus one hour for each 15 degrees
    // between the zone's meridian and p2.
    const double ts = t + 0.17 * std::sin(4.0 * kPi * (j - 80.0) / 373.0) -
                      0.129 * std::sin(2.0 * kPi * (j - 8.0) / 355.0) + (sm - lon) / 15.0;
    // The sun's declination: 0 on day 81 and at its peak of 0.4093 on day 173, a quarter of the
    // 368-day period later.
    const double delta = 0.4093 * std::sin(2.0 * kPi * (j - 81.0) / 368.0);
    const double l = lat * kPi / 180.0;
    const double h = kPi * ts / 12.0;
    // At solar noon cos(h) is -1 and this reduces to the difference between latitude and
    // declination: 45 degrees with declination 0 gives a zenith of 45 degrees.
    const double zenith =
        kPi / 2.0 - std::asin(std::sin(l) * std::sin(delta) - std::cos(l) * std::cos(delta) * std::cos(h));
    const double azimuth = -std::atan2(-std::cos(delta) * std::sin(h),
                                       -(std::cos(l) * std::sin(delta) + std::sin(l) * std::cos(delta) * std::cos(h)));
    return {static_cast<float>(azimuth), static_cast<float>(zenith)};
}

Vec3 SunDirection(float azimuth, float zenith)
{
    return Vec3(std::sin(zenith) * std::cos(azimuth), std::cos(zenith), std::sin(zenith) * std::sin(azimuth))
        .Normalized();
}

float AngleBetween(float theta, float phi, float theta2, float phi2)
{
    const double c = std::cos(static_cast<double>(phi2) - phi) * std::sin(static_cast<double>(theta2)) *
                         std::sin(static_cast<double>(theta)) +
                     std::cos(static_cast<double>(theta)) * std::cos(static_cast<double>(theta2));
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
    if (c > 1.0)
        return 0.0f;
    if (c < -1.0)
        return static_cast<float>(kPi);
    return static_cast<float>(std::acos(c));
}

float PerezFunction(const float k[5], float theta, float gamma, float zenithValue, float sunZenith)
{
    const double cosG = std::cos(static_cast<double>(gamma));
    const double cosS = std::cos(static_cast<double>(sunZenith));
    const double num = (1.0 + k[0] * std::exp(k[1] / std::cos(static_cast<double>(theta)))) *
                       (1.0 + k[2] * std::exp(k[3] * static_cast<double>(gamma)) + k[4] * cosG * cosG);
    // The denominator is the same expression looking straight up, where the angle to the sun
    // equals its zenith angle. At theta 0 both cancel and zenithValue comes back unchanged.
    const double den = (1.0 + k[0] * std::exp(static_cast<double>(k[1]))) *
                       (1.0 + k[2] * std::exp(k[3] * static_cast<double>(sunZenith)) + k[4] * cosS * cosS);
    return static_cast<float>(zenithValue * num / den);
}

Vec3 XYZToRGB(float x, float y, float z)
{
    return Vec3(3.240479f * x - 1.53715f * y - 0.498535f * z, -0.969256f * x + 1.875991f * y + 0.041556f * z,
                0.055648f * x - 0.204043f * y + 1.057311f * z);
}

uint32_t XyYToColor(float x, float y, float luminance, float exposureIn, float& exposureOut, const int32_t gamma[256])
{
    // Rebuilds X and Z from chromaticity and luminance; y must not be 0. With x and y both 0.3, X
    // equals the luminance and Z is 4/3 of it.
    const float bigX = x / y * luminance;
    const float bigZ = (1.0f - x - y) / y * luminance;
    const Vec3 rgb = XYZToRGB(bigX, luminance, bigZ);
    float c[3] = {rgb.x, rgb.y, rgb.z};
    if (c[0] < 0.0f || c[1] < 0.0f || c[2] < 0.0f) {
        // Gives the factor h at which 1 + (v - 1) * h reaches 0. For (-0.25, 0.5, 0.5) the
        // smallest is 0.8, which moves the colour towards white to (0, 0.6, 0.6). Components above
        // 1 give negative factors and are passed over.
        auto lift = [](float v) { return std::fabs(1.0f - v) <= 0.001f ? 1.0f : 1.0f / (1.0f - v); };
        float h = lift(c[0]);
        if (h < 0.0f)
            h = 1.0f;
        for (int i = 1; i < 3; ++i) {
            const float k = lift(c[i]);
            if (k >= 0.0f && k < h)
                h = k;
        }
        for (float& v : c)
            v = 1.0f + (v - 1.0f) * h;
    }
    const float l = 0.9278f * c[1] + 0.0722f * c[2];
    // Only ever raised, so the caller must initialise it and can collect the maximum over many
    // directions.
    if (l > exposureOut)
        exposureOut = l;
    if (exposureIn > 1.0f) {
        const float scale = 1.0f / (0.999f * exposureIn);
        for (float& v : c)
            v *= scale;
    }
    auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    // Uses the luminance from before the exposure scaling, so alpha is full from 0.4 upwards
    // whatever exposureIn is.
    const float alpha = unit(2.5f * l);
    const uint32_t r = static_cast<uint32_t>(gamma[static_cast<int>(255.0f * unit(c[0]))]) & 0xFFu;
    const uint32_t g = static_cast<uint32_t>(gamma[static_cast<int>(255.0f * unit(c[1]))]) & 0xFFu;
    const uint32_t b = static_cast<uint32_t>(gamma[static_cast<int>(255.0f * unit(c[2]))]) & 0xFFu;
    return static_cast<uint32_t>(255.0f * alpha) << 24 | r << 16 | g << 8 | b;
}

Vec3 SpectrumToXYZ(const std::vector<float>& spectrum)
{
    double x = 0.0, y = 0.0, z = 0.0;
    const std::size_t n = std::min<std::size_t>(spectrum.size(), kSpectrumBins);
    for (std::size_t i = 0; i < n; ++i) {
        // Bins are 4.5 nm wide and read at their centres, 352.25 to 797.75. ResampleSpectrum must
        // use the same centres. The sums carry no bin width; BuildDayCycle's normalising cancels
        // such a common factor.
        const float lambda = 350.0f + (static_cast<float>(i) + 0.5f) * 0.01f * 450.0f;
        x += g_cieX.GetValue(lambda) * spectrum[i];
        y += g_cieY.GetValue(lambda) * spectrum[i];
        z += g_cieZ.GetValue(lambda) * spectrum[i];
    }
    return Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

std::vector<float> ResampleSpectrum(const CSpectralCurve& curve)
{
    std::vector<float> out(kSpectrumBins);
    for (int32_t i = 0; i < kSpectrumBins; ++i)
        out[static_cast<std::size_t>(i)] = curve.GetValue(350.0f + (static_cast<float>(i) + 0.5f) * 0.01f * 450.0f);
    return out;
}
