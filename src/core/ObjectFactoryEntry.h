#pragma once
#include <string>

class CSceneObject;

// One registration of the object class factory: a class name and its maker, which
// returns a new object owned by the caller (or null when it cannot allocate).
struct ObjectFactoryEntry {
    using Maker = CSceneObject* (*)();

    std::string className;
    Maker maker = nullptr;

    ObjectFactoryEntry() = default;
    // A null name leaves the class name empty.
    ObjectFactoryEntry(const char* name, Maker make) : className(name ? name : ""), maker(make) {}
};
