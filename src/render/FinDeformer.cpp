/*
 * Lets a script function replace the limit, scale and shift, then moves the outlying vertices in
 * place. The replaced values are kept, so the next call starts from them.
 */
#include "render/FinDeformer.h"

#include <vector>

#include "scene/ModelObject.h"
#include "script/ScriptInterface.h"

CFinDeformer::CFinDeformer(float limit, float scale, float shift, const std::string& function)
    : m_limit(limit), m_scale(scale), m_shift(shift), m_function(function)
{
}

void CFinDeformer::Apply(qimScene* scene, CPMTemplate* /*pmTemplate*/, CModelObject* object, Vec4* vertices,
                         int32_t count)
{
    std::vector<HookResult> results;
    if (!m_function.empty() &&
        CallScriptHook(scene, m_function.c_str(), {HookArg::Object(object), m_limit, m_scale, m_shift}, 3,
                       &results)) {
        m_limit = static_cast<float>(results[0].number);
        m_scale = static_cast<float>(results[1].number);
        m_shift = static_cast<float>(results[2].number);
    }
    // Tested after the hook, so the parameters are updated even without vertices.
    if (!vertices)
        return;
    for (int32_t i = 0; i < count; ++i) {
        Vec4& v = vertices[i];
        // With limit 2 and scale 1.5, x = -4 becomes -6, while x = 2 stays.
        if (v.x > m_limit || v.x < -m_limit) {
            v.x *= m_scale;
            v.z += m_shift;
        }
    }
}
