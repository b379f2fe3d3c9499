// The daylight model against values worked out here from its formulas in double
// precision, and the invariants of its tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "env/DaylightModel.h"
#include "env/SpectralTables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Reference formulas, written out independently of the model ----

struct RefSun {
    double azimuth, zenith;
};

// Works in degrees and hours in double precision and returns radians. The sun's height depends on
// solar time, so place, zone and season first become a correction to the clock time.
RefSun RefSunPosition(double lat, double lon, int tz, int day, double t)
{
    // Folds the longitude into [-90, 90) by half turns, so 200 becomes 20 and 225 becomes 45. The
    // loops suit the small values of the case table; a huge value would not change when 180 is
    // taken off.
    while (lon < -90.0)
        lon += 180.0;
    while (lon >= 90.0)
        lon -= 180.0;
    // Day 366 becomes 1 and day 731 becomes 1 again. Days below 1 pass unchanged, so this
    // reference is for positive days.
    if (day > 365)
        day = (day - 366) % 365 + 1;
    // Both sine terms and the last term are in hours. Zone 1 at longitude 20 gives (15 - 20) / 15,
    // a third of an hour earlier than the clock.
    const double ts = t + 0.17 * std::sin(4 * kPi * (day - 80) / 373.0) - 0.129 * std::sin(2 * kPi * (day - 8) / 355.0) +
                      (15.0 * tz - lon) / 15.0;
    const double decl = 0.4093 * std::sin(2 * kPi * (day - 81) / 368.0);
    const double l = lat * kPi / 180.0, h = kPi * ts / 12.0;
    RefSun s;
    // The hour angle h counts from midnight. At ts = 12 its cosine is -1, the minus turns the
    // second product positive, and the sine of the height reaches its daily peak, the cosine of l
    // - decl.
    s.zenith = kPi / 2 - std::asin(std::sin(l) * std::sin(decl) - std::cos(l) * std::cos(decl) * std::cos(h));
    s.azimuth = -std::atan2(-std::cos(decl) * std::sin(h),
                            -(std::cos(l) * std::sin(decl) + std::sin(l) * std::cos(decl) * std::cos(h)));
    return s;
}

// Scales the zenith value by the ratio of the distribution in the viewed direction to that at the
// zenith. Looking straight up, gamma equals sunTheta, the ratio is 1 and zenithValue comes back.
// The cosine of theta must not be 0, which RefSky ensures by keeping directions above the horizon.
double RefPerez(const double k[5], double theta, double gamma, double zenithValue, double sunTheta)
{
    auto f = [k](double th, double g) {
        return (1 + k[0] * std::exp(k[1] / std::cos(th))) *
               (1 + k[2] * std::exp(k[3] * g) + k[4] * std::cos(g) * std::cos(g));
    };
    // This is f(0, sunTheta) written out: the cosine of 0 is 1, so the division inside the first
    // exponential drops away.
    const double f0 = (1 + k[0] * std::exp(k[1])) *
                      (1 + k[2] * std::exp(k[3] * sunTheta) + k[4] * std::cos(sunTheta) * std::cos(sunTheta));
    return zenithValue * f(theta, gamma) / f0;
}

// Maps an 8-bit level to an 8-bit level, cutting the fraction off. The offset makes the curve
// negative near black, hence the clamp: inputs 0 to 14 give 0 and 15 gives 1.
int RefGamma(int i)
{
    double v = 1.099 * std::pow(i / 255.0, 1.0 / 1.2) - 0.099;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<int>(v * 255.0);
}

struct RefColor {
    int a, r, g, b;
    double luminance;
};

// Goes from chromaticity and luminance to XYZ, then to linear RGB, then to gamma-corrected bytes.
// y must not be 0, as it divides. The order matters: luminance and alpha are taken after negative
// channels are lifted but before the exposure division.
RefColor RefXyYToColor(double x, double y, double bigY, double exposure)
{
    const double bigX = x / y * bigY, bigZ = (1 - x - y) / y * bigY;
    double c[3] = {3.240479 * bigX - 1.53715 * bigY - 0.498535 * bigZ,
                   -0.969256 * bigX + 1.875991 * bigY + 0.041556 * bigZ,
                   0.055648 * bigX - 0.204043 * bigY + 1.057311 * bigZ};
    if (c[0] < 0 || c[1] < 0 || c[2] < 0) {
        // Scale towards white until the lowest channel reaches 0.
        const double lowest = std::min({c[0], c[1], c[2]});
        // The lowest channel maps to 1 + (lowest - 1) / (1 - lowest) = 0, and the others move the
        // same share of their way to 1. With channels -0.205, 0.481 and -0.011, h is 0.830 and the
        // result is 0, 0.570 and 0.161.
        const double h = 1.0 / (1.0 - lowest);
        for (double& v : c)
            v = 1 + (v - 1) * h;
    }
    RefColor out;
    // Red takes no part in this sum. The lifted colour above gives 0.9278 * 0.570 + 0.0722 *
    // 0.161, about 0.540, and alpha then saturates at 1 because 2.5 times that exceeds 1.
    out.luminance = 0.9278 * c[1] + 0.0722 * c[2];
    const double alpha = std::clamp(2.5 * out.luminance, 0.0, 1.0);
    // An exposure of exactly 1 skips the division, so it does not even divide by 0.999. An
    // exposure of 2 divides by 1.998.
    if (exposure > 1)
        for (double& v : c)
            v /= 0.999 * exposure;
    out.a = static_cast<int>(255 * alpha);
    // Each channel is cut to a whole level before the gamma step, as a lookup in a 256-entry table
    // needs, so two truncations follow each other.
    out.r = RefGamma(static_cast<int>(255 * std::clamp(c[0], 0.0, 1.0)));
    out.g = RefGamma(static_cast<int>(255 * std::clamp(c[1], 0.0, 1.0)));
    out.b = RefGamma(static_cast<int>(255 * std::clamp(c[2], 0.0, 1.0)));
    return out;
}

// Finds the angles of the view direction from the zenith and from the sun, works out the zenith
// values for this turbidity and sun height, and spreads x, y and luminance over the sky separately
// before converting them to a colour. The direction need not be of unit length but must not be
// zero.
RefColor RefSky(const RefSun& sun, double turbidity, Vec3 d, double exposure)
{
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    double dx = d.x / len, dy = d.y / len, dz = d.z / len;
    // The height is tested after the first normalisation and the vector is normalised again after
    // the change. This keeps theta below a right angle, so the cosine in RefPerez stays above 0.
    if (dy < 0.001) {
        dy = 0.001;
        const double l2 = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= l2, dy /= l2, dz /= l2;
    }
    // Straight up, both arguments of atan2 are 0 and phi is 0. Its value has no effect there,
    // since the sine of theta is 0 too.
    const double theta = std::acos(dy), phi = std::atan2(dz, dx);
    const double cosGamma = std::cos(sun.azimuth - phi) * std::sin(sun.zenith) * std::sin(theta) +
                            std::cos(theta) * std::cos(sun.zenith);
    // Rounding can carry the cosine just past 1 when looking at the sun, and acos would then give
    // a NaN that spreads to all channels.
    const double gamma = std::acos(std::clamp(cosGamma, -1.0, 1.0));
    const double T = turbidity, ts = sun.zenith;
    const double chi = (4.0 / 9.0 - T / 120.0) * (kPi - 2 * ts);
    // The whole luminance formula is scaled by 0.075. The last term has the factor multiplied in
    // already: 2.4192 * 0.075 = 0.18144.
    const double yz = (4.0453 * T - 4.971) * std::tan(chi) * 0.075 - 0.2155 * T * 0.075 + 0.18144;
    const double th[4] = {1, ts, ts * ts, ts * ts * ts};
    // Quadratic in turbidity, and each of its coefficients is a cubic in the sun's zenith angle.
    // The y chromaticity below has the same shape.
    const double xz = T * T * (0.00165 * th[3] - 0.00374 * th[2] + 0.00208 * th[1]) +
                      T * (-0.02902 * th[3] + 0.06377 * th[2] - 0.03202 * th[1] + 0.00394) +
                      (0.11693 * th[3] - 0.21196 * th[2] + 0.06052 * th[1] + 0.25885);
    const double ycz = T * T * (0.00275 * th[3] - 0.0061 * th[2] + 0.00316 * th[1]) +
                       T * (-0.04214 * th[3] + 0.0897 * th[2] - 0.04153 * th[1] + 0.00515) +
                       (0.15346 * th[3] - 0.26756 * th[2] + 0.06669 * th[1] + 0.26688);
    // The five coefficients are linear in turbidity and their order is that of RefPerez: the first
    // two act on the angle from the zenith, the other three on the angle from the sun.
    const double kY[5] = {0.17872 * T - 1.46303, -0.3554 * T + 0.42749, -0.02266 * T + 5.32505,
                          0.12064 * T - 2.57705, -0.06696 * T + 0.37027};
    const double kx[5] = {-0.01925 * T - 0.25922, -0.06651 * T + 0.00081, -0.00041 * T + 0.21247,
                          -0.06409 * T - 0.89887, -0.00325 * T + 0.04517};
    const double ky[5] = {-0.01669 * T - 0.26078, -0.09495 * T + 0.00921, -0.00792 * T + 0.21023,
                          -0.04405 * T - 1.65369, -0.01092 * T + 0.05291};
    return RefXyYToColor(RefPerez(kx, theta, gamma, xz, ts), RefPerez(ky, theta, gamma, ycz, ts),
                         RefPerez(kY, theta, gamma, yz, ts), exposure);
}

// The packed colour holds alpha at shift 24, red at 16, green at 8 and blue at 0.
int Channel(uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFF);
}

} // namespace

TEST(DaylightModel, TurbidityBelowOneBecomesOne)
{
    tlDaylightModel model;
    model.SetTurbidity(0.5f);
    EXPECT_EQ(model.GetTurbidity(), 1.0f);
    // NaN fails every comparison, so a plain "less than 1" check in the setter would let it
    // through.
    model.SetTurbidity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(model.GetTurbidity(), 1.0f);
    model.SetTurbidity(3.0f);
    EXPECT_EQ(model.GetTurbidity(), 3.0f);
    // Setting the turbidity fills the table: 720 entries over a half turn of zenith angle, a
    // quarter of a degree each.
    EXPECT_EQ(model.GetDayCycle().size(), 720u);
}

TEST(DaylightModel, DayCycleIsNormalisedAndDarkBelowTheHorizon)
{
    for (float turbidity : {1.0f, 2.25f, 8.0f}) {
        SCOPED_TRACE(turbidity);
        tlDaylightModel model;
        model.SetTurbidity(turbidity);
        const std::vector<Vec4>& table = model.GetDayCycle();
        float largest = 0.0f;
        for (const Vec4& c : table) {
            ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w));
            largest = std::max(largest, c.w);
        }
        // Exact equality is fair here, because dividing the largest value by itself gives exactly
        // 1.
        EXPECT_EQ(largest, 1.0f);
        // Overhead sun: near white, red strongest as the light reddens with turbidity.
        EXPECT_GT(table[0].x, 0.5f);
        EXPECT_GE(table[0].x, table[0].z);
        // Well below the horizon there is no sunlight.
        EXPECT_EQ(table[500].w, 0.0f);
        EXPECT_EQ(table[500].x, 0.0f);
    }
}

TEST(DaylightModel, SunColorWrapsAndInterpolates)
{
    tlDaylightModel model;
    EXPECT_EQ(model.GetSunColor(0.3f).w, 0.0f); // empty table
    model.SetTurbidity(2.25f);
    const std::vector<Vec4>& table = model.GetDayCycle();
    auto same = [](const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    // The float nearest to pi lies slightly above it. The lookup must fold it to the first entry
    // instead of reading entry 720, one past the end.
    EXPECT_TRUE(same(model.GetSunColor(static_cast<float>(kPi)), model.GetSunColor(0.0f)));
    EXPECT_TRUE(same(model.GetSunColor(0.0f), table[0]));
    // Half a step below pi: halfway between the last entry and the first.
    const Vec4 c = model.GetSunColor(static_cast<float>(kPi - kPi / 1440.0));
    EXPECT_NEAR(c.w, (table[719].w + table[0].w) / 2, 2e-3f);
    EXPECT_NEAR(c.x, (table[719].x + table[0].x) / 2, 2e-3f);
    // Whole half turns fold back; a zenith that is not a number gives black.
    const Vec4 q = model.GetSunColor(0.7f);
    // The first angle is negative, about -2.44, and the second is more than three half turns up,
    // so both directions of folding are covered. The sums are rounded floats, hence the tolerance.
    EXPECT_NEAR(model.GetSunColor(0.7f - static_cast<float>(kPi)).w, q.w, 1e-4f);
    EXPECT_NEAR(model.GetSunColor(0.7f + 3.0f * static_cast<float>(kPi)).w, q.w, 1e-4f);
    EXPECT_EQ(model.GetSunColor(std::numeric_limits<float>::quiet_NaN()).w, 0.0f);
}

TEST(DaylightModel, NegativeRedLiftsToExactlyZero)
{
    tlDaylightModel model;
    float exposure = 0.0f;
    // A saturated green: red comes out of the matrix negative.
    const uint32_t argb = XyYToColor(0.2f, 0.7f, 0.3f, 1.0f, exposure, model.GetGammaTable());
    EXPECT_EQ(Channel(argb, 16), 0);
    const RefColor ref = RefXyYToColor(0.2, 0.7, 0.3, 1.0);
    EXPECT_NEAR(Channel(argb, 8), ref.g, 1);
    EXPECT_NEAR(Channel(argb, 0), ref.b, 1);
    EXPECT_GT(Channel(argb, 0), 0); // blue moved towards 1
    // The output starts at 0, so it takes the colour's luminance, about 0.540.
    EXPECT_NEAR(exposure, ref.luminance, 1e-5);
    // The exposure only rises.
    float high = 5.0f;
    XyYToColor(0.2f, 0.7f, 0.3f, 1.0f, high, model.GetGammaTable());
    EXPECT_EQ(high, 5.0f);
}

TEST(SpectralTables, CountsAndColourMatching)
{
    EXPECT_EQ(g_solarRadiance.GetCount(), 38);
    EXPECT_EQ(g_ozoneAbsorption.GetCount(), 64);
    EXPECT_EQ(g_mixedGasAbsorption.GetCount(), 4);
    EXPECT_EQ(g_waterVapourAbsorption.GetCount(), 13);
    EXPECT_EQ(g_cieX.GetCount(), 95);
    EXPECT_EQ(g_cieY.GetCount(), 95);
    EXPECT_EQ(g_cieZ.GetCount(), 95);
    // y-bar peaks at 1 at 555 nm; the three functions have equal areas (equal-energy white).
    EXPECT_FLOAT_EQ(g_cieY.GetValue(555.0f), 1.0f);
    EXPECT_FLOAT_EQ(g_cieY.Maximum(), 1.0f);
    double sx = 0, sy = 0, sz = 0;
    // From 360 to 830 in steps of 5 makes 95 points, the count of each table, so the sums use the
    // samples themselves without interpolation.
    for (int w = 360; w <= 830; w += 5) {
        sx += g_cieX.GetValue(static_cast<float>(w));
        sy += g_cieY.GetValue(static_cast<float>(w));
        sz += g_cieZ.GetValue(static_cast<float>(w));
    }
    EXPECT_NEAR(sx / sy, 1.0, 1e-3);
    EXPECT_NEAR(sz / sy, 1.0, 1e-3);
    EXPECT_NEAR(sy, 21.371, 0.01);
    // End points of the absorption tables.
    EXPECT_FLOAT_EQ(g_mixedGasAbsorption.GetValue(760.0f), 3.0f);
    EXPECT_FLOAT_EQ(g_ozoneAbsorption.GetValue(300.0f), 10.0f);
    EXPECT_FLOAT_EQ(g_waterVapourAbsorption.GetValue(720.0f), 1.0f);
}

TEST(SpectralCurve, SampledAndTabulatedLookups)
{
    const float samples[3] = {1.0f, 3.0f, 2.0f};
    const CSampledSpectralCurve sampled(samples, 3, 400.0f, 500.0f);
    EXPECT_EQ(sampled.GetValue(399.0f), 0.0f);
    EXPECT_EQ(sampled.GetValue(501.0f), 0.0f);
    // Three samples over 100 nm lie 50 apart, so 425 is halfway between 1 and 3. Both ends of the
    // range belong to the curve, and outside it the value is 0.
    EXPECT_FLOAT_EQ(sampled.GetValue(425.0f), 2.0f);
    EXPECT_FLOAT_EQ(sampled.GetValue(500.0f), 2.0f);
    EXPECT_FLOAT_EQ(sampled.Maximum(), 3.0f);

    const float w[2] = {400.0f, 600.0f}, v[2] = {2.0f, 4.0f};
    const CTabulatedSpectralCurve tabulated(w, v, 2);
    // Unlike the sampled curve, this one holds its end values outside the table. Inside, 450 is a
    // quarter of the way from 400 to 600, giving 2 + 0.25 * 2 = 2.5.
    EXPECT_FLOAT_EQ(tabulated.GetValue(100.0f), 2.0f);
    EXPECT_FLOAT_EQ(tabulated.GetValue(900.0f), 4.0f);
    EXPECT_FLOAT_EQ(tabulated.GetValue(450.0f), 2.5f);
    // No points give 0, and a single point gives a constant.
    EXPECT_EQ(CTabulatedSpectralCurve(w, v, 0).GetValue(450.0f), 0.0f);
    EXPECT_EQ(CTabulatedSpectralCurve(w, v, 1).GetValue(900.0f), 2.0f);
    // Constant 2 from 350 to 400 nm: mean 2 over 50 nm.
    EXPECT_EQ(tabulated.Integral(350.0f), 0.0f);
    EXPECT_FLOAT_EQ(tabulated.Integral(400.0f), 100.0f);
}

// Sun position and sky colours for places, times and turbidities. Angles within 1e-4
// radians; colour channels within 3 of 255 (float against double before an 8-bit
// truncation and the gamma table's steepest step).
TEST(DaylightModel, MatchesTheFormulasForATableOfPlacesAndTimes)
{
    struct Case {
        float p1, p2;
        int32_t zone, day;
        float time, turbidity;
    };
    const Case cases[] = {
        {30, 45, 0, 175, 12.0f, 2.25f},  {30, 45, 0, 175, 16.5f, 2.25f}, {51.5f, 0, 0, 80, 14.0f, 3.0f},
        {-20, 120, 8, 355, 10.0f, 6.0f}, {10, 200, 1, 366, 9.25f, 1.5f}, {60, -75, -5, 200, 13.0f, 9.0f},
    };
    const Vec3 directions[] = {Vec3(0, 1, 0), Vec3(1, 0.05f, 0), Vec3(-0.3f, 0.4f, 0.8f), Vec3(0.2f, -0.5f, -0.7f)};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.p1 << " " << k.p2 << " day " << k.day << " " << k.time << "h T "
                                          << k.turbidity);
        // The reference uses this angle only through sine and cosine, so -20 and 340 are the same
        // place to it.
        const double lat = k.p1 < 0 ? k.p1 + 360.0 : k.p1;
        const RefSun ref = RefSunPosition(lat, k.p2, k.zone, k.day, k.time);
        const auto [azimuth, zenith] = SunPosition(k.p1, k.p2, k.zone, k.day, k.time);
        EXPECT_NEAR(azimuth, ref.azimuth, 1e-4);
        EXPECT_NEAR(zenith, ref.zenith, 1e-4);

        tlDaylightModel model;
        model.SetTurbidity(k.turbidity);
        model.SetPlaceTime(k.p1, k.p2, k.zone, k.day, k.time);
        EXPECT_NEAR(model.GetSunZenith(), ref.zenith, 1e-4);
        const Vec3 sun = model.GetSunDirection();
        EXPECT_NEAR(sun.y, std::cos(ref.zenith), 1e-4);
        EXPECT_NEAR(sun.x, std::sin(ref.zenith) * std::cos(ref.azimuth), 1e-4);

        for (float exposureIn : {1.0f, 2.0f}) {
            for (const Vec3& d : directions) {
                // Starts at 0 for each direction because GetSkyColor only raises it; a value
                // carried over would hide a darker sky.
                float exposure = 0.0f;
                const uint32_t argb = model.GetSkyColor(d, exposureIn, exposure);
                const RefColor want = RefSky(ref, k.turbidity, d, exposureIn);
                EXPECT_NEAR(Channel(argb, 24), want.a, 3) << d.x << "," << d.y << "," << d.z;
                EXPECT_NEAR(Channel(argb, 16), want.r, 3) << d.x << "," << d.y << "," << d.z;
                EXPECT_NEAR(Channel(argb, 8), want.g, 3) << d.x << "," << d.y << "," << d.z;
                EXPECT_NEAR(Channel(argb, 0), want.b, 3) << d.x << "," << d.y << "," << d.z;
                EXPECT_NEAR(exposure, std::max(0.0, want.luminance), 1e-3 * std::max(1.0, want.luminance));
            }
        }
    }
}

TEST(DaylightModel, PlaceAndTimeNormalisation)
{
    const auto day1 = SunPosition(30, 45, 0, 1, 11.0f);
    const auto day366 = SunPosition(30, 45, 0, 366, 11.0f);
    EXPECT_EQ(day1, day366);
    // The excess is a full turn, a half turn and a day: 390 - 360, 225 - 180 and 35 - 24.
    EXPECT_EQ(SunPosition(30, 45, 0, 175, 11.0f), SunPosition(390, 225, 0, 175, 35.0f));

    tlDaylightModel model;
    model.SetTurbidity(2.0f);
    model.SetPlaceTime(30, 45, 0, 175, 12.0f);
    const float zenith = model.GetSunZenith();
    // Values that are not finite are ignored; huge ones are reduced at once.
    model.SetPlaceTime(30, 45, 0, 175, std::numeric_limits<float>::infinity());
    model.SetPlaceTime(std::numeric_limits<float>::quiet_NaN(), 45, 0, 175, 3.0f);
    // The second call had a valid time of 3, yet the time stays 12: one bad value discards the
    // whole call.
    EXPECT_EQ(model.GetSunZenith(), zenith);
    EXPECT_EQ(model.GetTimeOfDay(), 12.0f);
    model.SetPlaceTime(-1e30f, 1e30f, 0, 2000000000, 1e30f);
    EXPECT_GE(model.GetP1(), 0.0f);
    EXPECT_LT(model.GetP1(), 360.0f);
    EXPECT_GE(model.GetP2(), -90.0f);
    EXPECT_LT(model.GetP2(), 90.0f);
    EXPECT_GE(model.GetTimeOfDay(), 0.0f);
    EXPECT_LT(model.GetTimeOfDay(), 24.0f);
    EXPECT_GE(model.GetDay(), 1);
    EXPECT_LE(model.GetDay(), 365);
    model.SetPlaceTime(30, 45, 0, -3, 12.0f);
    // Day 0 is 365, so -3 is 362.
    EXPECT_EQ(model.GetDay(), 362);

    // Below the horizon is coloured as just above it (y raised to 0.001).
    model.SetPlaceTime(30, 45, 0, 175, 12.0f);
    const Vec3 below(0.6f, -0.2f, 0.8f);
    Vec3 raised = below.Normalized();
    // Raised after normalising, as the model does it. Raising first would leave a slightly
    // different direction, and the colours are compared for exact equality.
    raised.y = 0.001f;
    float e1 = 0, e2 = 0;
    EXPECT_EQ(model.GetSkyColor(below, 1, e1), model.GetSkyColor(raised, 1, e2));
    EXPECT_EQ(e1, e2);
}
