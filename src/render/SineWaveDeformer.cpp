/*
 * Bends a vertex array in place with a sine wave whose strength depends on where each vertex lies
 * in the template's box. On each call a named script function is asked first, and its four answers
 * replace the stored amplitude, wave length, phase and axis, so they carry over to the next call.
 * The phase changes nowhere else: without a script it stays 0 and the wave stands still.
 */
#include "render/SineWaveDeformer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// A script's number as an axis: truncated, clamped to 32 bits, NaN as 0.
int32_t AxisFromNumber(double value)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

} // namespace

CSineWaveDeformer::CSineWaveDeformer(float amplitude, float waveLength, int32_t axis, const std::string& function)
    : m_amplitude(amplitude), m_waveLength(waveLength), m_axis(axis), m_function(function)
{
}

void CSineWaveDeformer::Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
                              int32_t count)
{
    std::vector<HookResult> results;
    if (!m_function.empty() &&
        CallScriptHook(scene, m_function.c_str(),
                       {HookArg::Object(object), m_amplitude, m_waveLength, m_phase, m_axis}, 4, &results)) {
        m_amplitude = static_cast<float>(results[0].number);
        m_waveLength = static_cast<float>(results[1].number);
        m_phase = static_cast<float>(results[2].number);
        m_axis = AxisFromNumber(results[3].number);
    }
    // Tested after the script call, so the script's answers are kept even when no vertex is moved.
    if (!pmTemplate || !vertices || m_axis < 0 || m_axis > 2)
        return;
    // No wave without a length: the vertices stay rather than all becoming NaN.
    if (!IsDrawableWave(m_amplitude, m_waveLength, m_phase))
        return;
    const Vec3 lo = pmTemplate->GetBoxMin();
    const Vec3 hi = pmTemplate->GetBoxMax();
    for (int32_t i = 0; i < count; ++i) {
        Vec4& v = vertices[i];
        // At phase 0, a vertex with z a quarter of the wave length gets sin(pi/2), the full
        // amplitude before the box scaling.
        if (m_axis == 0) {
            v.x += m_amplitude * std::sin(m_phase + v.z / m_waveLength * kTwoPi) *
                   (1.0f - BoxRatio(v.z - lo.z, hi.z - lo.z));
        } else if (m_axis == 1) {
            v.x += m_amplitude * std::sin(m_phase + v.y / m_waveLength * kTwoPi) * BoxRatio(v.y - lo.y, hi.y - lo.y);
        } else {
            v.y += m_amplitude * std::sin(m_phase + v.z / m_waveLength * kTwoPi) *
                   (1.0f - 0.7f * BoxRatio(v.z - lo.z, hi.z - lo.z));
        }
    }
}
