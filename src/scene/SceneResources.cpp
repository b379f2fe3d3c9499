// The scene's resource tables: textures by name, material descriptions by lower-cased
// name, the levels' render materials, and the start-up content.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_set>

#include "core/Locks.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// One slot for the whole process, atomic so that storing the factory and InitializeContent's
// reading of it need no lock. While it is null, start-up makes no level controller.
std::atomic<qimScene::GameApplicationFactory> g_gameApplicationFactory{nullptr};

} // namespace

// ---------------------------------------------------------------------------------
// Textures.

bool qimScene::LoadTexture(const std::string& directory, const std::string& name, int32_t mipLevels, bool optional)
{
    // Held over the lookup, the load and the registration, so two threads asking for the same name
    // cannot both load it. FindTexture and RegisterTexture take the TextureMap lock inside this
    // one; taking the two in the opposite order elsewhere could deadlock.
    CScopedLock loading = CScopedLock::Enter(ProcessLock(EProcessLock::TextureLoad));
    if (name.empty())
        return false;
    // The name alone decides: once it is in the table, another directory or mip count does not
    // cause a second load.
    if (FindTexture(name))
        return true;
    auto* texture = new qimTexture(directory, name, mipLevels);
    if (texture->IsEmpty()) {
        delete texture;
        // Said once for each name: a deleted or misnamed file, not a silent blank surface.
        if (!optional && m_missingTextures.insert(LowerAscii(directory + name)).second)
            LogMessage(GetConsole(), "Engine: texture %s%s not found", directory.c_str(), name.c_str());
        return false;
    }
    RegisterTexture(texture);
    return true;
}

bool qimScene::RegisterTexture(qimTexture* texture)
{
    if (!texture)
        return false;
    CScopedLock table = CScopedLock::Enter(ProcessLock(EProcessLock::TextureMap));
    // The reference adds a null entry for a new name, so one lookup serves both the test for an
    // old texture and the store. Registering the same pointer again changes nothing.
    qimTexture*& slot = m_textures[texture->GetName()];
    // Whoever holds the old texture may still draw with it: it lives until the scene goes.
    if (slot && slot != texture)
        m_replacedTextures.push_back(slot);
    slot = texture;
    return true;
}

qimTexture* qimScene::FindTexture(const std::string& name) const
{
    CScopedLock table = CScopedLock::Enter(ProcessLock(EProcessLock::TextureMap));
    auto found = m_textures.find(name);
    return found != m_textures.end() ? found->second : nullptr;
}

void qimScene::DeleteTextures()
{
    // The tables are emptied under the lock and the textures deleted after it is released, so no
    // lookup can return one that is being destroyed.
    std::vector<qimTexture*> textures;
    {
        CScopedLock table = CScopedLock::Enter(ProcessLock(EProcessLock::TextureMap));
        for (auto& entry : m_textures)
            textures.push_back(entry.second);
        textures.insert(textures.end(), m_replacedTextures.begin(), m_replacedTextures.end());
        m_textures.clear();
        m_replacedTextures.clear();
    }
    // A pointer can be collected twice: register A, then B, then A again under one name, and A is
    // both in the table and in the replaced list. The set lets each be deleted once.
    std::unordered_set<qimTexture*> deleted;
    for (qimTexture* texture : textures) {
        if (texture && deleted.insert(texture).second)
            delete texture;
    }
}

// ---------------------------------------------------------------------------------
// Level materials.

bool qimScene::AddLevelMaterial(CMaterial* material, CLoadedLevel* level, const std::string& name)
{
    if (!material || !level)
        return false;
    // A name already taken is refused before anything is inserted, so after false the level has
    // not received the material.
    if (level->FindMaterialIndex(name) >= 0)
        return false;
    InsertObject(material, level, true);
    level->Materials().push_back({name, material});
    // Descriptions are keyed in lower case, hence the folding of the base stage's name before the
    // lookup.
    MaterialDesc* desc = FindMaterial(LowerAscii(material->GetStageName(CMaterial::kStageBase)));
    if (!desc)
        desc = FindMaterial("default");
    material->SetMaterialDesc(desc);
    return true;
}

std::string qimScene::GetLightmapMaterialName(int32_t a, int32_t b)
{
    // The first number fills the high half and the low 16 bits of the second the low half: 2 and 5
    // give Mtl-lmap#00020005, while 1 and -1 give Mtl-lmap#0001FFFF. The mask keeps a negative
    // second number from overwriting the first.
    const uint32_t key = (static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(b) & 0xFFFFu);
    char name[32];
    std::snprintf(name, sizeof name, "Mtl-lmap#%08X", key);
    return name;
}

// ---------------------------------------------------------------------------------
// Start-up content.

void qimScene::SetGameApplicationFactory(GameApplicationFactory factory)
{
    g_gameApplicationFactory.store(factory);
}

void qimScene::InitializeContent()
{
    CommandArgs args;
    args.words = {"run", "scripts\\Materials.lua"};
    m_scriptHost.OnCommand(this, kMsgConsoleLine, &args);

    // Tested after the script has run, so a "default" made by the script is kept. AddLevelMaterial
    // falls back on this entry.
    if (!FindMaterial("default"))
        MakeDefaultMaterialDesc(*GetOrCreateMaterial("default"));

    if (GameApplicationFactory factory = g_gameApplicationFactory.load(); factory && !m_levelController)
        m_levelController = factory(this);
}
