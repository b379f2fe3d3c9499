/*
 * Holds a list of cloned force fields, ages them and lets those of one kind act on an object. Add
 * clones a field into the list, Apply walks it by kind, and Update ticks the fields and deletes
 * the spent ones. The list owns its clones, so a pointer from GetAt is good only until the field
 * is removed.
 */
#include "scene/ForceFieldManager.h"

#include <new>

#include "env/ForceFields.h"
#include "scene/Scene.h"

CForceFieldManager::~CForceFieldManager()
{
    Clear();
}

int32_t CForceFieldManager::Add(const CForceField* field)
{
    if (!field)
        return -1;
    const int32_t kind = field->GetKind();
    if (kind != CForceField::kPlanarWind && kind != CForceField::kVortex)
        return -1;
    CForceField* copy = nullptr;
    try {
        copy = field->Clone();
        m_fields.push_back(copy);
    } catch (const std::bad_alloc&) {
        // If push_back throws, the clone is in no list and is freed here; if Clone throws, copy is
        // still null and the delete does nothing.
        delete copy;
        return -1;
    }
    return static_cast<int32_t>(m_fields.size()) - 1;
}

void CForceFieldManager::Apply(qimScene* /*scene*/, CSceneObject* object, const Vec3& position,
                               ForceAccumulator& force, int32_t kind)
{
    for (CForceField* field : m_fields) {
        if (field->GetKind() == kind)
            field->Apply(object, position, force);
    }
}

CForceField* CForceFieldManager::GetAt(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_fields[static_cast<std::size_t>(index)];
}

void CForceFieldManager::Update(qimScene* scene)
{
    // The camera's position in the world: the translation of the inverse view.
    const Vec3 camera = scene ? scene->GetMatrix(2).GetTranslation() : Vec3();
    Update(scene, camera);
}

void CForceFieldManager::Update(qimScene* scene, const Vec3& camera)
{
    // A Tick may add fields; those wait for the next update.
    const std::size_t count = m_fields.size();
    std::size_t index = 0;
    // index stands still after an erase because the next field slides into the slot. With three
    // fields and the second one spent, the slots visited are 0, 1 and 1.
    for (std::size_t visited = 0; visited < count && index < m_fields.size(); ++visited) {
        CForceField* field = m_fields[index];
        field->Tick(scene);
        // The age is read after the tick, and a field past its lifetime is not asked about its
        // range.
        if (field->GetAge() > field->GetLifetime() || field->CheckOutOfRange(camera)) {
            m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(index));
            delete field;
        } else {
            ++index;
        }
    }
}

void CForceFieldManager::Clear()
{
    std::vector<CForceField*> fields;
    // The list is already empty while the fields are being deleted.
    fields.swap(m_fields);
    for (CForceField* field : fields)
        delete field;
}

bool CreateLevelWind(qimScene* scene, CLoadedLevel* level)
{
    auto* wind = new CWindEffect();
    wind->InitialUpdate(scene, level);
    if (!scene || !scene->InsertObject(wind, level, true))
        delete wind;
    return true;
}
