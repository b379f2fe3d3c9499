#pragma once
#include <cstdint>
#include <string>

#include "render/VertexDeformer.h"

// A wave travelling along the template (flags, tails). The axis picks the form:
//   0: x moves with z, strongest at the box's low z end;
//   1: x moves with y, strongest at the box's high y end;
//   2: y moves with z, weakening to 0.3 towards the high z end;
// any other axis leaves the vertices alone.
class CSineWaveDeformer : public CVertexDeformer {
public:
    static constexpr int32_t kKind = 0;

    CSineWaveDeformer(float amplitude, float waveLength, int32_t axis, const std::string& function);

    int32_t GetKind() const override { return kKind; }
    // Calls the script function (when named) with the object's handle and amplitude,
    // wave length, phase and axis, keeps what it returns, then bends the vertices.
    void Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
               int32_t count) override;

    float GetAmplitude() const { return m_amplitude; }
    float GetWaveLength() const { return m_waveLength; }
    float GetPhase() const { return m_phase; }
    int32_t GetAxis() const { return m_axis; }
    const std::string& GetFunction() const { return m_function; }

private:
    float m_amplitude;
    float m_waveLength;
    float m_phase = 0.0f;
    int32_t m_axis;
    std::string m_function;
};
