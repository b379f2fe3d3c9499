// Script functions for time, pausing, input and the screen.
#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/Keyboard.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

// Only the first byte of the argument counts, so "left" and "l" ask for the same code. The cast
// through unsigned char keeps bytes above 127 from turning into huge values. A missing argument
// asks for '~', and an empty string gives code 0, which answers 0 without asking the tracker.
int LuaGetComboStatus(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string id = ArgString(L, 1, "~");
    const uint32_t code = id.empty() ? 0u : static_cast<unsigned char>(id[0]);
    CComboTracker* tracker = scene->GetKeyTracker();
    PushFlag(L, code != 0 && tracker && tracker->GetStatus(code + CComboTracker::kQueryHeld));
    return 1;
}

// Without a scene no value is pushed, so the script reads nil rather than a time of 0.
int LuaGetTime(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    lua_pushnumber(L, scene->GetLevelTime());
    return 1;
}

int LuaGetDT(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    lua_pushnumber(L, scene->GetFrameTime());
    return 1;
}

namespace {

// Counts the blank that WrapLine puts after each word. What goes beyond it is cut off, not carried
// over to the next line.
constexpr std::size_t kMaxLineLength = 1023;

// Written by LuaScrClip and handed out by reference through ScreenClipRect, so a holder of that
// reference sees later changes.
GUIRect g_screenClip;

// Line n of the word-wrapped text and the line count: words break at blanks, tabs and
// line feeds; a word ending in '|' ends its line.
std::string WrapLine(const std::string& text, int32_t n, int32_t charWidth, int32_t width, int32_t& count)
{
    // Runs of separators yield no empty words, so several blanks in the text become one in the
    // line.
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word is gathered.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));

    std::string line, kept;
    count = 0;
    // Runs one step past the last word; that extra pass closes the line still open. Without words
    // it leaves count at 0 and the result empty.
    for (std::size_t i = 0; i <= words.size(); ++i) {
        const bool last = i == words.size();
        bool forced = false;
        // Each word is followed by a blank, so a closing '|' sits second to last: "ab| " is cut to
        // "ab". A line holding nothing but '|' becomes empty and is not counted, so the mark
        // cannot make blank lines.
        if (line.size() >= 2 && line[line.size() - 2] == '|') {
            line.resize(line.size() - 2);
            forced = true;
        }
        // With charWidth 8 and width 80, "hello " plus "world" needs (5 + 6) * 8 = 88 and breaks.
        // The 64-bit product keeps large script values from overflowing 32 bits.
        const int64_t needed = last ? 0
                                    : (static_cast<int64_t>(words[i].size()) + static_cast<int64_t>(line.size())) *
                                          static_cast<int64_t>(charWidth);
        if (last || forced || needed > width) {
            // A word too wide for an empty line emits nothing here and then gets a line to itself.
            if (!line.empty()) {
                // Lines are numbered from 0. The loop goes on after the match because the caller
                // also needs the full count; an n out of range leaves the text empty.
                if (count == n)
                    kept = line;
                ++count;
            }
            line.clear();
            if (last)
                break;
        }
        line += words[i];
        line += ' ';
        if (line.size() > kMaxLineLength)
            line.resize(kMaxLineLength);
    }
    return kept;
}

} // namespace

GUIRect& ScreenClipRect()
{
    return g_screenClip;
}

int LuaPause(lua_State* L)
{
    (void)L;
    if (qimScene* scene = ScriptScene())
        scene->Pause();
    return 0;
}

int LuaIsPaused(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    PushFlag(L, scene->IsPaused());
    return 1;
}

int LuaResume(lua_State* L)
{
    (void)L;
    if (qimScene* scene = ScriptScene())
        scene->Resume();
    return 0;
}

int LuaGetMouseDelta(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    int32_t dx = 0, dy = 0;
    scene->GetMouseDelta(dx, dy);
    lua_pushinteger(L, dx);
    lua_pushinteger(L, dy);
    return 2;
}

int LuaGetMousePos(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    int32_t x = 0, y = 0;
    scene->GetMousePos(x, y);
    lua_pushinteger(L, x);
    lua_pushinteger(L, y);
    return 2;
}

// Control is reported in the same number as the buttons, by adding the constant that
// LuaGetComboStatus adds to its key code.
int LuaGetMouseButtons(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    uint32_t bits = scene->GetMouseButtons();
    if (platform::input::IsControlHeld())
        bits += CComboTracker::kQueryHeld;
    lua_pushinteger(L, bits);
    return 1;
}

// Works on the text alone and needs no scene. Returning the total beside the line lets a script
// run n from 0 to count - 1. With arguments 3 and 4 left out, both are 1 and words land on
// separate lines.
int LuaGetLine(lua_State* L)
{
    const std::string text = ArgString(L, 1, "");
    const int32_t n = ArgInt(L, 2, 0);
    const int32_t charWidth = ArgInt(L, 3, 1);
    const int32_t width = ArgInt(L, 4, 1);
    int32_t count = 0;
    const std::string line = WrapLine(text, n, charWidth, width, count);
    lua_pushlstring(L, line.data(), line.size());
    lua_pushinteger(L, count);
    return 2;
}

int LuaScrSize(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    lua_pushinteger(L, scene->GetViewport().width);
    lua_pushinteger(L, scene->GetViewport().height);
    return 2;
}

// Called without arguments, it sets the clip back to the whole viewport. The rectangle is filled
// locally first, so an argument that raises a Lua error leaves the stored one unchanged.
int LuaScrClip(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const gfx::Viewport& viewport = scene->GetViewport();
    GUIRect clip;
    clip.x = ArgInt(L, 1, 0);
    clip.y = ArgInt(L, 2, 0);
    clip.w = ArgInt(L, 3, static_cast<int32_t>(viewport.width));
    clip.h = ArgInt(L, 4, static_cast<int32_t>(viewport.height));
    g_screenClip = clip;
    return 0;
}

// Returns six numbers: the unprojected point at depth 0, then the one at depth 1. Their difference
// gives the direction of the view ray through the screen point, which defaults to the middle of
// the viewport.
int LuaScrVector(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const gfx::Viewport& viewport = scene->GetViewport();
    const float x = ArgFloat(L, 1, static_cast<float>(viewport.width / 2));
    const float y = ArgFloat(L, 2, static_cast<float>(viewport.height / 2));
    const platform::gfx::Matrix view = ToDeviceMatrix(scene->GetMatrix(1));
    const platform::gfx::Matrix projection = ToDeviceMatrix(scene->GetMatrix(3));
    for (float z : {0.0f, 1.0f}) {
        const platform::gfx::Vector3 point =
            platform::gfx::Vec3Unproject({x, y, z}, viewport, &projection, &view, nullptr);
        PushVec3(L, Vec3(point.x, point.y, point.z));
    }
    return 6;
}

// Gives the camera's position in the scene as three numbers, not a position on the screen.
int LuaScrPos(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    PushVec3(L, scene->GetCameraPosition());
    return 3;
}
