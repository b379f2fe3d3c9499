#include "physics/Character.h"

#include <new>

CCharacter::CCharacter()
{
    SetClassId(kClassCharacter);
}

CCharacter::~CCharacter() = default;

// Stand-in until characters exist: a plain object with the character's class id.
CSceneObject* CCharacter::CreateInstance()
{
    CSceneObject* object = new (std::nothrow) CSceneObject;
    if (object)
        object->SetClassId(kClassCharacter);
    return object;
}
