#pragma once
#include <cstdint>
#include <string>

#include "render/VertexDeformer.h"

// Flaps both halves of the template (x > 0 and x <= 0) up and down: each vertex moves in
// y by a wave over x, scaled by how far out it lies towards its side of the box.
class CWingsDeformer : public CVertexDeformer {
public:
    static constexpr int32_t kKind = 3;

    CWingsDeformer(float amplitude, float waveLength, const std::string& function);

    int32_t GetKind() const override { return kKind; }
    // Calls the script function (when named) with the object's handle and amplitude,
    // wave length and phase, keeps what it returns, then moves the vertices.
    void Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
               int32_t count) override;

    float GetAmplitude() const { return m_amplitude; }
    float GetWaveLength() const { return m_waveLength; }
    float GetPhase() const { return m_phase; }
    const std::string& GetFunction() const { return m_function; }

private:
    float m_amplitude;
    float m_waveLength;
    float m_phase = 0.0f;
    std::string m_function;
};
