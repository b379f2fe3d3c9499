#pragma once
#include <cstdint>

class CSceneObject;

// Scene objects cross into scripts as 32-bit ids from a registry of live objects, never
// as addresses. An id is given on first use and is not handed out again until the
// counter wraps; a deleted object's id reads as unknown from then on. Thread-safe.

// The object's id, given on first use; 0 for null.
uint32_t ObjectToHandle(CSceneObject* object);

// The live object of an id; null for 0, an unknown id or the id of a deleted object.
CSceneObject* ObjectFromHandle(uint32_t handle);

// Takes the object's id out of the registry; the object destructor calls it.
void ForgetObjectHandle(CSceneObject* object);

// Number of objects that hold an id (for tests and leak checks).
uint32_t LiveObjectHandleCount();
