#pragma once
#include <cstdint>

#include "scene/ModelObject.h"

// A model object of the map editor's palette, its cursor or a placed copy; it can be
// drawn as wireframe.
class CEditorPaletteItem : public CModelObject {
public:
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    void SetWireframe(bool on) { m_wireframe = on ? 1 : 0; }
    bool IsWireframe() const { return m_wireframe != 0; }
    // Wireframe off, animation and frame 0, hidden and not updated, no clip distance, at
    // the origin without rotation.
    void Reset();

private:
    uint8_t m_wireframe = 0;
};
