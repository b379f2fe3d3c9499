// Script functions for vector maths; they need no engine.
#include <lauxlib.h>
#include <lua.h>

#include <cmath>

#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// The results come back as plain numbers, as the arithmetic made them.
int PushResult(lua_State* L, const Vec3& v)
{
    PushVec3(L, v);
    return 3;
}

} // namespace

// Only x and z count. (3, 9, 4) has the length 5 in that plane and hands (0.6, 0, 0.8) to
// HeadingAngle; a length below 0.1 answers 0, which also keeps the division away from zero.
int LuaVector2Angle(lua_State* L)
{
    const Vec3 v = ArgVec3(L, 1);
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    lua_pushnumber(L, length < 0.1f ? 0.0f : HeadingAngle(Vec3(v.x / length, 0.0f, v.z / length)));
    return 1;
}

int LuaNormalize(lua_State* L)
{
    Vec3 v = ArgVec3(L, 1);
    v.Normalize();
    return PushResult(L, v);
}

int LuaAddVectors(lua_State* L)
{
    return PushResult(L, ArgVec3(L, 1) + ArgVec3(L, 4));
}

int LuaSubVectors(lua_State* L)
{
    return PushResult(L, ArgVec3(L, 1) - ArgVec3(L, 4));
}

int LuaMulVector(lua_State* L)
{
    const Vec3 v = ArgVec3(L, 1);
    const float s = ArgFloat(L, 4, 0.0f);
    return PushResult(L, Vec3(v.x * s, v.y * s, v.z * s));
}

int LuaDivVector(lua_State* L)
{
    const Vec3 v = ArgVec3(L, 1);
    const float d = ArgFloat(L, 4, 0.0f);
    // A divisor this close to zero, or one left out, gives the vector back unchanged instead of
    // infinite numbers.
    if (std::fabs(d) < 0.00001f)
        return PushResult(L, v);
    const float r = 1.0f / d;
    return PushResult(L, Vec3(v.x * r, v.y * r, v.z * r));
}

// Arguments 1 to 3 are the plane's normal, which must have length 1 as it is not normalised here,
// and 4 to 6 the vector. With n (0, 1, 0) and v (1, -2, 0) twice is -4 and the result (1, 2, 0).
int LuaMirrorVector(lua_State* L)
{
    const Vec3 n = ArgVec3(L, 1);
    const Vec3 v = ArgVec3(L, 4);
    const float twice = 2.0f * Dot(n, v);
    return PushResult(L, Vec3(v.x - twice * n.x, v.y - twice * n.y, v.z - twice * n.z));
}

int LuaDotProduct(lua_State* L)
{
    lua_pushnumber(L, Dot(ArgVec3(L, 1), ArgVec3(L, 4)));
    return 1;
}

int LuaCrossProduct(lua_State* L)
{
    return PushResult(L, Cross(ArgVec3(L, 1), ArgVec3(L, 4)));
}

int LuaVectorLength(lua_State* L)
{
    lua_pushnumber(L, ArgVec3(L, 1).Length());
    return 1;
}
