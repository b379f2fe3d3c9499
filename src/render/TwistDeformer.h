#pragma once
#include <cstdint>
#include <string>

#include "render/VertexDeformer.h"

// Pushes the vertices sideways along a half sine over the template's z extent: nothing at
// either end of the box, the full x and y amounts half way.
class CTwistDeformer : public CVertexDeformer {
public:
    static constexpr int32_t kKind = 2;

    CTwistDeformer(float xAmount, float yAmount, const std::string& function);

    int32_t GetKind() const override { return kKind; }
    // Calls the script function (when named) with the object's handle and the x and y
    // amounts, keeps what it returns, then moves the vertices.
    void Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
               int32_t count) override;

    float GetXAmount() const { return m_xAmount; }
    float GetYAmount() const { return m_yAmount; }
    const std::string& GetFunction() const { return m_function; }

private:
    float m_xAmount;
    float m_yAmount;
    std::string m_function;
};
