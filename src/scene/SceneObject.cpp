/*
 * Keeps the state that scene objects share: update, draw and pause flags, and string and number
 * maps by key. A real change of the update or pause flag marks the lists of the object's level
 * dirty, while the draw flag does not touch them. The destructor withdraws the object from the
 * handle registry.
 */
#include "scene/SceneObject.h"

#include <bit>

#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"

CSceneObject::CSceneObject() = default;

CSceneObject::~CSceneObject()
{
    ForgetObjectHandle(this);
}

bool CSceneObject::SetUpdatable(bool updatable)
{
    const bool changed = m_updatable != updatable;
    m_updatable = updatable;
    if (changed)
        MarkLevelDirty();
    return updatable;
}

bool CSceneObject::SetRenderable(bool renderable)
{
    m_renderable = renderable;
    return renderable;
}

void CSceneObject::SetSupportPauseMode(bool support)
{
    const bool changed = m_supportPause != support;
    m_supportPause = support;
    if (changed)
        MarkLevelDirty();
}

void CSceneObject::MarkLevelDirty()
{
    if (m_level)
        m_level->MarkListsDirty();
}

std::string CSceneObject::GetProperty(const std::string& key) const
{
    auto found = m_properties.find(key);
    return found != m_properties.end() ? found->second : std::string();
}

void CSceneObject::SetProperty(const std::string& key, const std::string& value)
{
    m_properties[key] = value;
}

void CSceneObject::GetPropertyNames(std::vector<std::string>& names) const
{
    names.clear();
    names.reserve(m_properties.size());
    for (const auto& entry : m_properties)
        names.push_back(entry.first);
}

// Reinterprets the stored bits without converting: after SetNumberFloat with 1.0f, GetNumberInt on
// the same key gives 1065353216 (0x3F800000), so a key must be read as the type it was written.
float CSceneObject::GetNumberFloat(const std::string& key)
{
    return std::bit_cast<float>(m_numbers[key]);
}

void CSceneObject::SetNumberFloat(const std::string& key, float value)
{
    m_numbers[key] = std::bit_cast<uint32_t>(value);
}

int32_t CSceneObject::GetNumberInt(const std::string& key)
{
    return static_cast<int32_t>(m_numbers[key]);
}

void CSceneObject::SetNumberInt(const std::string& key, int32_t value)
{
    m_numbers[key] = static_cast<uint32_t>(value);
}
