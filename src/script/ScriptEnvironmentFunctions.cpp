// Script functions for the environment settings: material descriptions and the water.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Log.h"
#include "core/MaterialDesc.h"
#include "env/RippleGrid.h"
#include "env/Water.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// Lets Lua scripts edit the scene's material descriptions and control the level's water, with a
// text argument choosing the operation. LuaMaterial maps its keyword to an enum value through a
// word table, then usually changes one field of the named material, creating it if needed, and
// returns nothing. LuaWater compares its keyword with literals directly and pushes at least one
// number. Small helpers between the two convert script values, raising a Lua error for a wrong
// type or bringing numbers into range before they are cast.
enum MaterialKeyword {
    kClear,
    kReset,
    kCopy,
    kDiffuse,
    kAmbient,
    kSpecular,
    kEmissive,
    kPower,
    kEnvMapName,
    kEnvMapColor,
    kMipMapLodBias,
    kMaxMipLevel,
    kMixMode,
    kAutoLight,
    kReflectMapName,
    kPaintMapName,
    kReceiveShadow,
    kIllumination,
    // Has to stay last: its value, 18, is also the number of words that LookUpKeyword searches.
    kUnknown,
};

MaterialKeyword LookUpKeyword(const std::string& word)
{
    // The words stand in the order of the enum, since the index found is cast straight to a
    // keyword: "power" is at index 7, which is kPower. A new keyword needs the same position in
    // both lists.
    static const char* const kWords[] = {"clear",         "reset",       "=",          "diffuse",
                                         "ambient",       "specular",    "emissive",   "power",
                                         "envmapname",    "envmapcolor", "mipmaplodbias", "maxmiplevel",
                                         "mixmode",       "autolight",   "reflectmapname", "paintmapname",
                                         "receiveshadow", "illumination"};
    for (int i = 0; i < kUnknown; ++i) {
        if (word == kWords[i])
            return static_cast<MaterialKeyword>(i);
    }
    return kUnknown;
}

float CheckFloat(lua_State* L, int index)
{
    return static_cast<float>(luaL_checknumber(L, index));
}

// Reads four consecutive arguments, all required, so a colour starting at 3 takes 3 to 6.
// Components are not clamped here.
ColorValue CheckColour(lua_State* L, int index)
{
    ColorValue c;
    c.r = CheckFloat(L, index);
    c.g = CheckFloat(L, index + 1);
    c.b = CheckFloat(L, index + 2);
    c.a = CheckFloat(L, index + 3);
    return c;
}

std::string CheckString(lua_State* L, int index)
{
    // Taking the length along keeps text after an embedded zero byte, which a plain C string would
    // lose.
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return std::string(text, length);
}

// "false", "no", "0" give 0; "true", "yes", "1" give 1; any other word leaves the value.
void SetBooleanWord(const std::string& word, uint8_t& field)
{
    if (word == "false" || word == "no" || word == "0")
        field = 0;
    else if (word == "true" || word == "yes" || word == "1")
        field = 1;
}

uint32_t ColourByte(float value)
{
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // is replaced first.
    if (std::isnan(value))
        value = 0.0f;
    // The fraction is cut, not rounded: 0.5 gives 127, while 1.0 and anything above it give 255.
    return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

int32_t TruncatedInt(lua_Number value)
{
    if (std::isnan(value))
        return 0;
    // Clamping comes before the cast because converting an out-of-range number is undefined. 3.9
    // gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
    return static_cast<int32_t>(std::clamp<lua_Number>(std::trunc(value), INT32_MIN, INT32_MAX));
}

// A texture-map name: kept when the texture loads from ".\Textures\", else cleared so
// that the renderer does not look for it again.
void SetMapName(qimScene* scene, std::string& field, const std::string& name)
{
    field = name;
    // An empty name simply removes the map and does not reach LoadTexture.
    if (!name.empty() && !scene->LoadTexture(".\\Textures\\", name, -1))
        field.clear();
}

} // namespace

int LuaMaterial(lua_State* L)
{
    const std::string name = ArgKeyword(L, 1);
    const MaterialKeyword keyword = LookUpKeyword(ArgKeyword(L, 2));
    qimScene* scene = ScriptScene();
    // Leaving here on an unknown keyword means a misspelt one cannot create a material.
    if (!scene || keyword == kUnknown)
        return 0;

    if (keyword == kClear) {
        // Clearing works on the whole set only; with a material name the call does nothing.
        if (name.empty())
            scene->ClearMaterials();
        return 0;
    }
    if (keyword == kReset) {
        // An empty name resets all materials. A given name resets just that one, creating it if it
        // does not exist.
        if (name.empty())
            scene->ResetMaterials();
        else
            scene->GetOrCreateMaterial(name)->Reset();
        return 0;
    }
    if (name.empty())
        return 0;

    switch (keyword) {
    case kCopy: {
        // The source name is taken as written.
        const MaterialDesc* source = scene->FindMaterial(CheckString(L, 3));
        // With an unknown source nothing happens, and the target is not created either.
        if (source) {
            MaterialDesc* target = scene->GetOrCreateMaterial(name);
            if (target != source)
                *target = *source;
        }
        break;
    }
    case kDiffuse: {
        // The value is read before the material is looked up, so a bad argument raises its error
        // before an entry is created. The other value cases keep this order.
        const ColorValue c = CheckColour(L, 3);
        scene->GetOrCreateMaterial(name)->diffuse = c;
        break;
    }
    case kAmbient: {
        const ColorValue c = CheckColour(L, 3);
        scene->GetOrCreateMaterial(name)->ambient = c;
        break;
    }
    case kSpecular: {
        const ColorValue c = CheckColour(L, 3);
        scene->GetOrCreateMaterial(name)->specular = c;
        break;
    }
    case kEmissive: {
        const ColorValue c = CheckColour(L, 3);
        scene->GetOrCreateMaterial(name)->emissive = c;
        break;
    }
    case kIllumination: {
        const ColorValue c = CheckColour(L, 3);
        scene->GetOrCreateMaterial(name)->illumination = c;
        break;
    }
    case kPower: {
        const float power = CheckFloat(L, 3);
        scene->GetOrCreateMaterial(name)->power = power;
        break;
    }
    case kEnvMapName: {
        const std::string map = CheckString(L, 3);
        SetMapName(scene, scene->GetOrCreateMaterial(name)->envmapname, map);
        break;
    }
    case kReflectMapName: {
        const std::string map = CheckString(L, 3);
        SetMapName(scene, scene->GetOrCreateMaterial(name)->reflectmapname, map);
        break;
    }
    case kPaintMapName: {
        const std::string map = CheckString(L, 3);
        SetMapName(scene, scene->GetOrCreateMaterial(name)->paintmapname, map);
        break;
    }
    case kEnvMapColor: {
        const ColorValue c = CheckColour(L, 3);
        // Packs alpha, red, green and blue from the high byte down: r 1, g 0.5, b 0, a 1 gives
        // 0xFFFF7F00. The other colours stay as four floats.
        scene->GetOrCreateMaterial(name)->envmapcolor =
            (ColourByte(c.a) << 24) | (ColourByte(c.r) << 16) | (ColourByte(c.g) << 8) | ColourByte(c.b);
        break;
    }
    case kMipMapLodBias: {
        const float bias = CheckFloat(L, 3);
        scene->GetOrCreateMaterial(name)->mipmaplodbias = bias;
        break;
    }
    case kMaxMipLevel: {
        const int32_t level = TruncatedInt(luaL_checknumber(L, 3));
        scene->GetOrCreateMaterial(name)->maxmiplevel = level;
        break;
    }
    case kMixMode: {
        const std::string mode = ArgKeyword(L, 3);
        MaterialDesc* desc = scene->GetOrCreateMaterial(name);
        // Any other word leaves the mode as it was, though the material has been created by this
        // point.
        if (mode == "blend")
            desc->mixmode = 0;
        else if (mode == "add")
            desc->mixmode = 1;
        break;
    }
    case kAutoLight: {
        const std::string word = ArgKeyword(L, 3);
        SetBooleanWord(word, scene->GetOrCreateMaterial(name)->autolight);
        break;
    }
    case kReceiveShadow: {
        const std::string word = ArgKeyword(L, 3);
        SetBooleanWord(word, scene->GetOrCreateMaterial(name)->receiveshadow);
        break;
    }
    default:
        break;
    }
    return 0;
}

// The highest water level a script may set, up or down (world units).
constexpr float kMaxWaterLevel = 1.0e6f;

int LuaWater(lua_State* L)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const std::string written(text, length);
    qimScene* scene = ScriptScene();
    qimWater* water = scene ? scene->GetLevelWater() : nullptr;
    if (!water) {
        lua_pushinteger(L, 0);
        return 1;
    }
    // "level" as written queries the height; in any other spelling it sets the level.
    if (written == "level") {
        const float x = ArgFloat(L, 2, 0.0f);
        const float z = ArgFloat(L, 3, 0.0f);
        // Only x and z matter to the script here; the y of the point is a fixed 0.
        PushNumber(L, water->GetHeightAt(Vec3(x, 0.0f, z)));
        return 1;
    }
    const std::string keyword = ArgKeyword(L, 1);
    if (keyword == "enable" || keyword == "on" || keyword == "disable" || keyword == "off") {
        const bool on = keyword == "enable" || keyword == "on";
        // Both flags change together, so water that is switched off is neither drawn nor updated.
        water->SetRenderable(on);
        water->SetUpdatable(on);
    } else if (keyword == "init") {
        // The grid size is the exponent of the grid's side, kept in the water's range.
        const int32_t asked = ArgInt(L, 2, 5);
        // Being an exponent, the default 5 means a side of 32, and one step more doubles the side.
        const int32_t log2Size = std::clamp(asked, qimWater::kMinLog2Size, qimWater::kMaxLog2Size);
        if (log2Size != asked)
            LogMessage(ScriptConsole(), "Water: grid size %d out of range, %d used", asked, log2Size);
        const float choppiness = ArgFloat(L, 3, -40.0f);
        const float amplitude = ArgFloat(L, 4, 0.0008f);
        const float windX = ArgFloat(L, 5, 30.0f);
        const float windZ = ArgFloat(L, 6, 10.0f);
        const float lengthX = ArgFloat(L, 7, 100.0f);
        const float lengthZ = ArgFloat(L, 8, 100.0f);
        const float heightRange = ArgFloat(L, 9, 300.0f);
        const float worldScale = ArgFloat(L, 10, 300.0f);
        // The two switches are read as numbers: anything above 0 turns them on, while 0, negative
        // values and a missing argument leave them off.
        const bool indexTable = ArgFloat(L, 11, 0.0f) > 0.0f;
        const bool ripples = ArgFloat(L, 12, 0.0f) > 0.0f;
        // Init takes choppiness before the grid size, the reverse of the script's argument order.
        if (!water->Init(choppiness, log2Size, amplitude, windX, windZ, lengthX, lengthZ, heightRange, worldScale,
                         indexTable, ripples))
            LogMessage(ScriptConsole(), "%s", "Water: init refused, the ocean is unchanged");
    } else if (keyword == "drop") {
        const int32_t column = ArgInt(L, 2, 0);
        const int32_t row = ArgInt(L, 3, 0);
        if (CRippleGrid* grid = water->GetRippleGrid()) {
            // Drops are kept off the outermost cells: a grid of 64 allows 1 to 62, so the default
            // column 0 becomes 1. The test below skips grids too small to have an inner cell,
            // where the lower clamp bound would exceed the upper one.
            const int32_t last = grid->GetSize() - 2;
            if (last >= 1)
                grid->AddDrop(std::clamp(column, 1, last), std::clamp(row, 1, last));
        }
    } else if (keyword == "ind") {
        int32_t column = 0;
        int32_t row = 0;
        water->GetVertexIndexAt(ArgFloat(L, 2, 0.0f), ArgFloat(L, 3, 0.0f), column, row);
        PushNumber(L, column);
        PushNumber(L, row);
        return 2;
    } else if (keyword == "level") {
        // Reached only when ArgKeyword turned another spelling into "level", as the exact word has
        // returned above. The limit itself is accepted in both directions. NaN compares false with
        // any limit, so the isfinite test is what catches it.
        const float level = CheckFloat(L, 2);
        // Outside input: a height that is no number, or far beyond any world, is refused.
        if (!std::isfinite(level) || std::fabs(level) > kMaxWaterLevel) {
            LogMessage(ScriptConsole(), "Water: level %g refused, the water stays at %g", static_cast<double>(level),
                       static_cast<double>(water->GetWaterLevel()));
            lua_pushinteger(L, 0);
            return 1;
        }
        // An accepted level is the one command that answers 1; a refused one answers 0.
        water->SetOwnLevel(level);
        lua_pushinteger(L, 1);
        return 1;
    }
    // Switching, init and drop end here, as does an unknown keyword, so this 0 does not tell a
    // script whether the command took effect.
    lua_pushinteger(L, 0);
    return 1;
}
