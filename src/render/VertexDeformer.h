#pragma once
#include <cmath>
#include <cstdint>

#include "core/Maths.h"

class qimScene;
class CPMTemplate;
class CModelObject;

// A software deformer a template runs over an object's working vertices (x, y, z, w per
// vertex, template space). A template holds at most one deformer of each kind and owns
// the ones it holds.
class CVertexDeformer {
public:
    virtual int32_t GetKind() const = 0;
    virtual ~CVertexDeformer() = default;
    virtual void Apply(qimScene* scene, CPMTemplate* pmTemplate, CModelObject* object, Vec4* vertices,
                       int32_t count) = 0;

protected:
    // a / b for a proportion of the template's box; 0 when b is 0 (a box flat on that axis).
    static float BoxRatio(float a, float b) { return b != 0.0f ? a / b : 0.0f; }
    // Whether a wave of these parameters can be made: finite numbers and a length other
    // than 0 (which would divide every position by zero).
    static bool IsDrawableWave(float amplitude, float waveLength, float phase)
    {
        return std::isfinite(amplitude) && std::isfinite(waveLength) && std::isfinite(phase) && waveLength != 0.0f;
    }
};
