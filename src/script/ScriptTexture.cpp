/*
 * Loads a texture that a script asks for by name. The name is first checked purely as text, and
 * one that stays below the textures folder goes to the scene, which loads it and is then asked for
 * it under the same name.
 */
#include "script/ScriptTexture.h"

#include <algorithm>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

bool StaysInFolder(const std::string& name)
{
    const std::string path = ToSlashPath(name);
    if (!path.empty() && path.front() == '/')
        return false;
    if (path.size() > 1 && path[1] == ':')
        return false;
    std::size_t start = 0;
    // Each pass takes one component between slashes, the last one included: "a/b" gives "a", then
    // "b", and ends with start at 4. Whole components are compared, so "a..b" passes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

qimTexture* LoadScriptTexture(qimScene* scene, const std::string& name, int mipLevels, const char* function)
{
    if (!scene || name.empty())
        return nullptr;
    if (!StaysInFolder(name)) {
        LogMessage(ScriptConsole(), "%s: texture name outside the textures folder refused: %s", function,
                   name.c_str());
        return nullptr;
    }
    scene->LoadTexture(".\\Textures\\", name, mipLevels);
    return scene->FindTexture(name);
}
