// Script functions for the values scripts keep on objects.
#include <lauxlib.h>
#include <lua.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <ode/objects.h>

#include "core/AsciiCase.h"
#include "core/SettingParsers.h"
#include "gui/GUIManager.h"
#include "level/SphereContact.h"
#include "physics/RigidAssembly.h"
#include "physics/Traffic.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

// Takes an object, a key and a number. The key "health", in exactly that spelling, goes to the
// object's own health rather than to its properties, and LuaGetNumber makes the same split, so the
// two have to be changed together.
int LuaSetNumber(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    const float value = ArgFloat(L, 3, 0.0f);
    if (!object)
        return 0;
    if (key == "health")
        object->SetHealth(value);
    else
        object->SetNumberFloat(key, value);
    return 0;
}

// Without a scene or an object it returns no results, which a script sees as nil when it assigns
// the call; otherwise it returns one number.
int LuaGetNumber(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    if (!object)
        return 0;
    PushNumber(L, key == "health" ? object->GetHealth() : object->GetNumberFloat(key));
    return 1;
}

// The key "name" in any letter case renames the object; every other key is stored as a property.
int LuaSetString(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    const std::string value = ArgString(L, 3, "value");
    if (!object)
        return 0;
    if (EqualNoCase(key, "name")) {
        // The level's name index follows the new name.
        CLoadedLevel* level = scene->GetCurrentLevel();
        // The order matters: unregister, rename, register. Both index calls get only the object,
        // so the name they can work with is the one it carries at that moment. Without a current
        // level the object is just renamed.
        if (level)
            level->UnregisterName(object);
        object->SetName(value);
        if (level)
            level->RegisterName(object);
    } else {
        object->SetProperty(key, value);
    }
    return 0;
}

// Reading can also write: a key the object lacks is first stored as an empty text, then read back
// like any other.
int LuaGetString(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    if (!object)
        return 0;
    if (key == "name") {
        lua_pushstring(L, object->GetName().c_str());
        return 1;
    }
    if (!object->HasProperty(key))
        object->SetProperty(key, std::string());
    const std::string value = object->GetProperty(key);
    // The length is passed along, so a value with zero bytes inside reaches the script whole.
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

namespace {

// "%f %f %f" of the three values, however long the text gets.
std::string VectorText(const Vec3& v)
{
    const char* format = "%f %f %f";
    // The first snprintf only measures. For 1, 2.5 and -3 the text is "1.000000 2.500000
    // -3.000000", so length is 27.
    const int length = std::snprintf(nullptr, 0, format, v.x, v.y, v.z);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own closing zero.
    if (length > 0)
        std::snprintf(text.data(), text.size() + 1, format, v.x, v.y, v.z);
    return text;
}

// Up to three numbers at the start of the text, separated by white space; the ones that
// cannot be read stay 0.
Vec3 ParseVectorText(const std::string& text)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    const char* p = text.data();
    const char* end = p + text.size();
    for (float& value : values) {
        // from_chars accepts neither leading white space nor a plus sign, so both are skipped by
        // hand.
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        if (p < end && *p == '+')
            ++p;
        const auto result = std::from_chars(p, end, value);
        if (result.ec == std::errc::result_out_of_range) {
            // As the C reader does: out of range reads as an infinity or a zero.
            const bool negative = p < end && *p == '-';
            value = negative ? -HUGE_VALF : HUGE_VALF;
        } else if (result.ec != std::errc()) {
            // The first text that is not a number ends the scan, so "1 x 3" gives 1, 0, 0 and the
            // 3 is not looked at.
            break;
        }
        p = result.ptr;
    }
    return Vec3(values[0], values[1], values[2]);
}

// The first part of a rigid assembly, or null.
CRigidPart* FirstPart(CSceneObject* object)
{
    CRigidAssembly* assembly = object ? object->AsRigidAssembly() : nullptr;
    if (!assembly || assembly->GetParts().empty())
        return nullptr;
    return assembly->GetParts().front();
}

// The velocity ODE holds for the part's body, copied into floats because dReal may be a double. A
// null part or one without a body counts as standing still.
Vec3 BodyVelocity(const CRigidPart* part)
{
    if (!part || !part->body)
        return Vec3();
    const dReal* v = dBodyGetLinearVel(part->body);
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

} // namespace

// The vector is kept as text under the key, with six decimals per component, in the same
// properties that LuaSetString writes.
int LuaSetVector(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    const Vec3 value = ArgVec3(L, 3);
    if (object)
        object->SetProperty(key, VectorText(value));
    return 0;
}

// Parses the property text back into three numbers. Unlike LuaGetString it does not store anything
// for a missing key.
int LuaGetVector(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    if (!object)
        return 0;
    PushVec3(L, ParseVectorText(object->GetProperty(key)));
    return 3;
}

// Returns the speed times 100 and then the unscaled velocity: a velocity of 3, 0, 4 gives 500, 3,
// 0, 4. An object without parts gives no results, while a part without a body gives four zeros.
int LuaGetSpeed(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CRigidPart* part = FirstPart(ArgObject(L, 1));
    if (!part)
        return 0;
    const Vec3 v = BodyVelocity(part);
    lua_pushnumber(L, 100.0f * v.Length());
    PushVec3(L, v);
    return 4;
}

// Returns eight values: hit point (three), depth, partner, the partner's speed times 100, a
// direction cosine and a constant 0.
int LuaGetHitDepth(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CRigidPart* part = FirstPart(ArgObject(L, 1));
    if (!part)
        return 0;
    PushVec3(L, part->hitPoint);
    lua_pushnumber(L, part->hitDepth);
    // The partner is a raw pointer the physics step left behind: it counts only while
    // the current level still lists it.
    CSceneObject* partner = part->hitPartner;
    CLoadedLevel* level = scene->GetCurrentLevel();
    // The list lookup has to come before any use of partner, because the pointer may outlive the
    // object.
    if (partner && level && level->FindObjectIndex(partner) >= 0) {
        const Vec3 velocity = BodyVelocity(FirstPart(partner));
        CModelObject* model = partner->AsModelObject();
        const Vec3 position = model ? model->GetWorldMatrix().GetTranslation() : Vec3();
        PushObject(L, partner);
        lua_pushnumber(L, 100.0f * velocity.Length());
        // Near 1 when the partner moves straight towards the hit point from its position, near -1
        // when it moves away from it.
        lua_pushnumber(L, Dot((part->hitPoint - position).Normalized(), velocity.Normalized()));
        lua_pushinteger(L, 0);
    } else {
        // Zeros keep the result count at eight. Scripts must compare the partner with 0, since 0
        // counts as true in Lua.
        for (int i = 0; i < 4; ++i)
            lua_pushinteger(L, 0);
    }
    // Reading uses the depth up: another call reports 0 until something sets it again.
    part->hitDepth = 0.0f;
    return 8;
}

// Takes radius, position, previous position and push factor; returns the corrected position and
// the flags touched, ground and wall. Contacts are queried once, at the position passed in, and
// not again as p shifts.
int LuaMoveBody(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const float radius = ArgFloat(L, 1, 0.0f);
    Vec3 p = ArgVec3(L, 2);
    const Vec3 previous = ArgVec3(L, 5);
    const float push = ArgFloat(L, 8, 0.125f);
    std::vector<LevelContact> contacts;
    if (CLoadedLevel* level = scene->GetCurrentLevel())
        level->QuerySphere(p, previous, radius, contacts);
    // Computed before the loop, which changes p.
    const Vec3 direction = (p - previous).Normalized();
    bool ground = false, wall = false;
    for (const LevelContact& contact : contacts) {
        // Corrections of all contacts add up. With the default push a depth of 0.4 moves p by 0.05
        // along the normal.
        p = p + contact.normal * (contact.depth * push);
        if (contact.normal.y > 0.5f)
            ground = true;
        // A wall is nearly upright and not being left: moving along +x, a normal of -x gives -1
        // and counts, a normal of +x gives 1 and does not.
        if (std::fabs(contact.normal.y) < 0.2f && Dot(contact.normal, direction) < 0.5f)
            wall = true;
    }
    PushVec3(L, p);
    PushFlag(L, !contacts.empty());
    PushFlag(L, ground);
    PushFlag(L, wall);
    return 6;
}

// Queues a rectangle in the GUI manager's overlay list; nothing is drawn here. Omitted width and
// height default to the viewport's size.
int LuaScrRect(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const gfx::Viewport& viewport = scene->GetViewport();
    OverlayRect item;
    item.name = ArgString(L, 1, "");
    item.x = ArgInt(L, 2, 0);
    item.y = ArgInt(L, 3, 0);
    item.w = ArgInt(L, 4, static_cast<int32_t>(viewport.width));
    item.h = ArgInt(L, 5, static_cast<int32_t>(viewport.height));
    item.blend = ArgInt(L, 6, 1);
    // Only the low eight bits count, so 256 becomes 0 and -1 becomes 255.
    const uint32_t r = static_cast<uint32_t>(ArgInt(L, 7, 255)) & 0xFFu;
    const uint32_t g = static_cast<uint32_t>(ArgInt(L, 8, 255)) & 0xFFu;
    const uint32_t b = static_cast<uint32_t>(ArgInt(L, 9, 255)) & 0xFFu;
    const uint32_t a = static_cast<uint32_t>(ArgInt(L, 10, 255)) & 0xFFu;
    // Alpha sits in the top byte: a 128, r 255, g 0, b 0 packs to 0x80FF0000.
    item.color = (a << 24) | (r << 16) | (g << 8) | b;
    item.textureLeft = static_cast<int32_t>(ArgFloat(L, 11, 0.0f));
    item.textureTop = static_cast<int32_t>(ArgFloat(L, 12, 0.0f));
    item.textureRight = ArgFloat(L, 13, 1.0f);
    item.textureBottom = ArgFloat(L, 14, 1.0f);
    item.angle = ArgFloat(L, 15, 0.0f);
    item.clip = ScreenClipRect();
    scene->GetGUIManager()->GetOverlayItems().push_back(std::move(item));
    return 0;
}

// Adds a member to the pending traffic, if there is one. The arguments are a count, two names and
// then any number of further names.
int LuaTrafficMember(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CTraffic* traffic = PendingTraffic();
    if (!scene || !scene->GetCurrentLevel() || !traffic)
        return 0;
    std::vector<std::string> texts;
    // Counted before tostring is pushed, so the loop does not take that function for an argument.
    const int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // A result that is not text still adds an empty entry, because the position in texts
        // decides the meaning.
        texts.emplace_back(text ? text : "", text ? length : 0);
        lua_pop(L, 1);
    }
    lua_settop(L, count);
    TrafficMemberRecord member;
    if (!texts.empty())
        member.count = ParseInt(texts[0], 0);
    if (texts.size() > 1)
        member.firstName = texts[1];
    if (texts.size() > 2)
        member.secondName = texts[2];
    for (std::size_t i = 3; i < texts.size(); ++i)
        member.furtherNames.push_back(texts[i]);
    traffic->AddMember(member);
    return 0;
}
