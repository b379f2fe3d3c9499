#pragma once
#include <string>

class qimScene;
class qimTexture;

// A texture named by a script, loaded once from ".\Textures\" with the given mip levels
// and found by name; null when it does not load. A name that climbs out of the folder
// (a ".." component) or is absolute loads nothing and is logged with the function's name.
qimTexture* LoadScriptTexture(qimScene* scene, const std::string& name, int mipLevels, const char* function);
