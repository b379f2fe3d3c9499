/*
 * Moves a template's vertices in y along a sine over x, after a named script function has had the
 * chance to change the wave.
 */
#include "render/WingsDeformer.h"

#include <cmath>
#include <vector>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "script/ScriptInterface.h"

CWingsDeformer::CWingsDeformer(float amplitude, float waveLength, const std::string& function)
    : m_amplitude(amplitude), m_waveLength(waveLength), m_function(function)
{
}

void CWingsDeformer::Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
                           int32_t count)
{
    std::vector<HookResult> results;
    if (!m_function.empty() &&
        CallScriptHook(scene, m_function.c_str(), {HookArg::Object(object), m_amplitude, m_waveLength, m_phase}, 3,
                       &results)) {
        // The results replace the members, so they are also the arguments of the next call. The
        // wave is tested after this because a script can return a zero length.
        m_amplitude = static_cast<float>(results[0].number);
        m_waveLength = static_cast<float>(results[1].number);
        m_phase = static_cast<float>(results[2].number);
    }
    if (!pmTemplate || !vertices || !IsDrawableWave(m_amplitude, m_waveLength, m_phase))
        return;
    constexpr float kTwoPi = 6.2831855f;
    const float minX = pmTemplate->GetBoxMin().x;
    const float maxX = pmTemplate->GetBoxMax().x;
    for (int32_t i = 0; i < count; ++i) {
        Vec4& v = vertices[i];
        // With maxX 2, wave length 4, phase 0 and amplitude 3, x = 1 rises by 0.5 * sin(pi / 2) *
        // 3 = 1.5. The minus sign below gives x = -1 the same rise when minX is -2.
        if (v.x > 0.0f)
            v.y += BoxRatio(v.x, maxX) * std::sin(m_phase + v.x / m_waveLength * kTwoPi) * m_amplitude;
        else
            v.y += BoxRatio(v.x, minX) * std::sin(m_phase - v.x / m_waveLength * kTwoPi) * m_amplitude;
    }
}
