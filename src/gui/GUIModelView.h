#pragma once
#include <cstdint>

#include "gui/GUIElement.h"

class CSceneObject;

// A model object drawn into the element's rectangle by a camera orbiting it.
class GUIModelView : public GUIElement {
public:
    GUIModelView(int32_t x, int32_t y, int32_t w, int32_t h, CSceneObject* object, float distance);

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    bool DrawsOnlyGuiPrimitives() const override { return false; }
    void OnClick(int32_t x, int32_t y) override;

    // Stores the object; a model with a template sets both distances to its box diagonal
    // plus 10.
    void SetObject(CSceneObject* object);
    void SetRotating(bool on) { m_rotating = on ? 1 : 0; }
    float ViewAngle() const { return m_viewAngle; }
    float Distance() const { return m_distance; }

protected:
    float m_viewAngle = 0.0f;
    float m_distance = 0.0f;
    CSceneObject* m_object = nullptr; // not owned
    uint8_t m_rotating = 1;
    float m_baseDistance = 0.0f;
};
