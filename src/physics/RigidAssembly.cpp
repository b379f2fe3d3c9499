#include "physics/RigidAssembly.h"

#include <new>

// Stand-in until rigid assemblies exist: a plain object with the box's class id.
CSceneObject* CPhysBox::CreateInstance()
{
    CSceneObject* object = new (std::nothrow) CSceneObject;
    if (object)
        object->SetClassId(kClassRigidAssembly);
    return object;
}
