/*
 * Gives scene objects 32-bit ids and turns ids back into objects, so a stale id yields null rather
 * than a dangling pointer. The id is kept both in the object and in the map, and one mutex guards
 * both copies. The map holds plain pointers it does not own, so an object must be forgotten before
 * its memory goes.
 */
#include "scene/ObjectRegistry.h"

#include <mutex>
#include <unordered_map>

#include "scene/SceneObject.h"

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<uint32_t, CSceneObject*> live;
    uint32_t next = 1;
};

// Never destroyed: objects that die during exit may still look themselves up.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

uint32_t ObjectToHandle(CSceneObject* object)
{
    if (!object)
        return 0;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (uint32_t handle = object->GetHandle())
        return handle;
    // Ids count upwards; after a wrap, those still in use are skipped.
    uint32_t handle = 0;
    // After 0xFFFFFFFF is handed out the counter goes back to 1, so 0 stays free to mean no
    // object.
    do {
        handle = registry.next++;
        if (registry.next == 0)
            registry.next = 1;
    } while (handle == 0 || registry.live.count(handle) != 0);
    registry.live.emplace(handle, object);
    object->SetHandle(handle);
    return handle;
}

CSceneObject* ObjectFromHandle(uint32_t handle)
{
    if (handle == 0)
        return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.live.find(handle);
    return found != registry.live.end() ? found->second : nullptr;
}

void ForgetObjectHandle(CSceneObject* object)
{
    if (!object)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const uint32_t handle = object->GetHandle();
    if (handle == 0)
        return;
    auto found = registry.live.find(handle);
    // The pointer comparison keeps an entry that belongs to a different object.
    if (found != registry.live.end() && found->second == object)
        registry.live.erase(found);
    object->SetHandle(0);
}

uint32_t LiveObjectHandleCount()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return static_cast<uint32_t>(registry.live.size());
}
