/*
 * Bends vertices sideways by a sine of their z position in the template's box. Apply first lets an
 * optional script function replace the two amounts, which stay in the object, so the next call
 * passes the script its own last answer.
 */
#include "render/TwistDeformer.h"

#include <cmath>
#include <vector>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "script/ScriptInterface.h"

CTwistDeformer::CTwistDeformer(float xAmount, float yAmount, const std::string& function)
    : m_xAmount(xAmount), m_yAmount(yAmount), m_function(function)
{
}

void CTwistDeformer::Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
                           int32_t count)
{
    std::vector<HookResult> results;
    if (!m_function.empty() &&
        CallScriptHook(scene, m_function.c_str(), {HookArg::Object(object), m_xAmount, m_yAmount}, 2, &results)) {
        m_xAmount = static_cast<float>(results[0].number);
        m_yAmount = static_cast<float>(results[1].number);
    }
    if (!pmTemplate || !vertices)
        return;
    constexpr float kPi = 3.1415927f;
    const float lo = pmTemplate->GetBoxMin().z;
    const float extent = pmTemplate->GetBoxMax().z - lo;
    for (int32_t i = 0; i < count; ++i) {
        Vec4& v = vertices[i];
        // In a box from z 0 to 10, a vertex at 5 gets sin(pi / 2) = 1 and moves by the full
        // amounts.
        const float s = std::sin(BoxRatio(kPi * (v.z - lo), extent));
        v.x += s * m_xAmount;
        v.y += s * m_yAmount;
    }
}
