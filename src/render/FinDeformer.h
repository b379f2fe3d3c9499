#pragma once
#include <cstdint>
#include <string>

#include "render/VertexDeformer.h"

// Stretches what lies beyond |x| > limit: x scaled, z shifted.
class CFinDeformer : public CVertexDeformer {
public:
    static constexpr int32_t kKind = 4;

    CFinDeformer(float limit, float scale, float shift, const std::string& function);

    int32_t GetKind() const override { return kKind; }
    // Calls the script function (when named) with the object's handle and limit, scale
    // and shift, keeps what it returns, then moves the vertices.
    void Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
               int32_t count) override;

    float GetLimit() const { return m_limit; }
    float GetScale() const { return m_scale; }
    float GetShift() const { return m_shift; }
    const std::string& GetFunction() const { return m_function; }

private:
    float m_limit;
    float m_scale;
    float m_shift;
    std::string m_function;
};
