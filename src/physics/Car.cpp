#include "physics/Car.h"

#include <new>

// Stand-in until cars exist: a plain object with the car's class id.
CSceneObject* CCar::CreateInstance()
{
    CSceneObject* object = new (std::nothrow) CSceneObject;
    if (object)
        object->SetClassId(kClassCar);
    return object;
}
