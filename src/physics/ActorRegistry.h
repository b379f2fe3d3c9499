#pragma once
#include <vector>

#include "scene/SceneObject.h"

class CModelObject;

// Lets cars and characters find each other: each adds itself to the back list every
// frame and queries read the front list, the previous frame's. Embedded in the scene;
// its frame swap and queries come with the actors.
class CActorRegistry : public CSceneObject {
public:
    CActorRegistry() = default;

    // Appends to the back list when toBack is set, else to the front list.
    void Add(CModelObject* actor, bool toBack)
    {
        (FrontIsB() == toBack ? m_listA : m_listB).push_back(actor);
    }
    const std::vector<CModelObject*>& Front() const { return FrontIsB() ? m_listB : m_listA; }

private:
    bool FrontIsB() const { return m_selector != 0; }

    std::vector<CModelObject*> m_listA;
    std::vector<CModelObject*> m_listB;
    uint8_t m_selector = 0;
};
