#include "script/ScriptHost.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <string>

#include "core/Log.h"
#include "core/PackStream.h"
#include "platform/input/Quit.h"
#include "script/LuaCall.h"
#include "script/PatternMatcher.h"
#include "script/ScriptInterface.h"

namespace {

// Warnings (and with them the old error-alert channel) go nowhere.
void SilentWarning(void*, const char*, int) {}

int DiscardAlert(lua_State*)
{
    return 0;
}

// test(a, b): the bitwise AND of two integers.
int BitwiseTest(lua_State* L)
{
    const lua_Number a = luaL_checknumber(L, 1);
    const lua_Number b = luaL_checknumber(L, 2);
    auto whole = [](lua_Number n) -> int64_t {
        if (std::isnan(n))
            return 0;
        const lua_Number t = std::trunc(n);
        if (t >= 9.2e18)
            return INT64_MAX;
        if (t <= -9.2e18)
            return INT64_MIN;
        return static_cast<int64_t>(t);
    };
    lua_pushinteger(L, static_cast<lua_Integer>(whole(a) & whole(b)));
    return 1;
}

void OpenLibraries(lua_State* L)
{
    static const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_IOLIBNAME, luaopen_io},     {LUA_DBLIBNAME, luaopen_debug},   {LUA_TABLIBNAME, luaopen_table},
    };
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, &GuardedLuaFunction<&BitwiseTest>);
    lua_setglobal(L, "test");
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushcfunction(L, &GuardedLuaFunction<&BitwiseTest>);
    lua_setfield(L, -2, "test");
    lua_pop(L, 1);
    lua_pushcfunction(L, &DiscardAlert);
    lua_setglobal(L, "_ALERT");
}

// How many instructions a script runs between looks at whether the program is ending.
constexpr int kQuitCheckInstructions = 10000;

// When the current time slice began (steady milliseconds; 0: no slice, no budget).
std::atomic<int64_t> g_sliceStart{0};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SliceOverBudget()
{
    const int64_t start = g_sliceStart.load(std::memory_order_relaxed);
    return start != 0 && NowMs() - start > CScriptHost::kTimeSliceBudgetMs;
}

// A script that runs while the program is asked to end (a quit posted, a signal), or
// past the time budget of one frame (a loop that never ends), is stopped with a script
// error, so that the message loop gets to end the program or draw the next frame.
void StopWhenEnding(lua_State* L, lua_Debug*)
{
    const bool ending = platform::QuitPending();
    if (!ending && !SliceOverBudget()) {
        if (lua_gethookcount(L) != kQuitCheckInstructions)
            lua_sethook(L, &StopWhenEnding, LUA_MASKCOUNT, kQuitCheckInstructions);
        return;
    }
    // Looked at every instruction from now on, so that a script that catches the error
    // in a protected call of its own cannot go on.
    lua_sethook(L, &StopWhenEnding, LUA_MASKCOUNT, 1);
    if (ending)
        luaL_error(L, "script stopped: the program is ending");
    luaL_error(L, "script stopped: it ran for more than %d seconds without returning",
               static_cast<int>(CScriptHost::kTimeSliceBudgetMs / 1000));
}

// The same stop for work inside a library call, which no instruction hook reaches: the
// bounded pattern matcher asks every few thousand steps.
void StopLibraryCallWhenEnding(lua_State* L)
{
    if (!platform::QuitPending() && !SliceOverBudget())
        return;
    StopWhenEnding(L, nullptr);
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

} // namespace

void CScriptHost::StartTimeSlice()
{
    g_sliceStart.store(NowMs(), std::memory_order_relaxed);
}

void CScriptHost::EndTimeSlices()
{
    g_sliceStart.store(0, std::memory_order_relaxed);
}

void* CScriptHost::LimitedAlloc(void* budget, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* memory = static_cast<MemoryBudget*>(budget);
    // Without a block, oldSize names the kind of object, not a size.
    const std::size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        memory->used -= old;
        return nullptr;
    }
    // Only growth is refused: Lua counts on shrinking to succeed.
    if (newSize > old && memory->limit != 0 && newSize - old > memory->limit - std::min(memory->used, memory->limit))
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    memory->used = memory->used - old + newSize;
    return grown;
}

CScriptHost::CScriptHost()
    : m_memory(std::make_unique<MemoryBudget>()), m_holder(std::make_unique<lua_State*>(nullptr))
{
    m_memory->limit = static_cast<std::size_t>(kDefaultMemoryLimitMB) << 20;
    lua_State* L = lua_newstate(&CScriptHost::LimitedAlloc, m_memory.get());
    if (!L)
        return;
    *m_holder = L;
    lua_setwarnf(L, &SilentWarning, nullptr);
    lua_sethook(L, &StopWhenEnding, LUA_MASKCOUNT, kQuitCheckInstructions);
    std::string error;
    if (ProtectedCall(L, [](lua_State* S) { OpenLibraries(S); }, &error) != LUA_OK)
        LogText(GetLogConsole(), error.c_str());
    if (ProtectedCall(L, [](lua_State* S) { RegisterBoundedPatternFunctions(S, &StopLibraryCallWhenEnding); },
                      &error) != LUA_OK)
        LogText(GetLogConsole(), error.c_str());
    RegisterEngineLuaApi(L);
}

CScriptHost::~CScriptHost()
{
    if (m_holder && *m_holder)
        lua_close(*m_holder);
}

void CScriptHost::SetMemoryLimitMB(int32_t megabytes)
{
    m_memory->limit = static_cast<std::size_t>(std::max<int32_t>(megabytes, 16)) << 20;
}

std::size_t CScriptHost::GetMemoryInUse() const
{
    return m_memory->used;
}

lua_State* CScriptHost::GetState() const
{
    return m_holder ? *m_holder : nullptr;
}

void CScriptHost::RecordChunkError(const std::string& text)
{
    m_recentErrors.push_back(text);
    if (m_recentErrors.size() > kRecentErrors)
        m_recentErrors.pop_front();
    ++m_chunkErrors;
}

std::string CScriptHost::FindChunkError(const std::string& fileName) const
{
    for (auto error = m_recentErrors.rbegin(); error != m_recentErrors.rend(); ++error) {
        // "<path>: ...", the path with either separator, in any letter case.
        const std::string path = error->substr(0, error->find(": "));
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.size() == fileName.size() &&
            std::equal(name.begin(), name.end(), fileName.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return *error;
    }
    return std::string();
}

std::string CScriptHost::GetChunkErrorAfter(uint32_t count) const
{
    const uint32_t oldest = m_chunkErrors - static_cast<uint32_t>(m_recentErrors.size());
    if (count >= m_chunkErrors || count < oldest)
        return std::string();
    return m_recentErrors[count - oldest];
}

int CScriptHost::RunBuffer(qimScene* /*scene*/, const char* buffer, std::size_t size, const char* chunkName,
                           const char* mode)
{
    lua_State* L = GetState();
    if (!L || !buffer)
        return LUA_ERRRUN;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 2))
        return LUA_ERRMEM;

    // Named chunks show their name in Lua's messages; text lines show themselves.
    const std::string name = chunkName ? std::string("@") + chunkName : std::string(buffer, size);
    int status = luaL_loadbufferx(L, buffer, size, name.c_str(), mode);
    const bool loaded = status == LUA_OK;
    if (loaded)
        status = lua_pcall(L, 0, 0, 0);
    const std::string error = status == LUA_OK ? std::string() : LuaErrorText(L, -1);
    lua_settop(L, top);
    // What the chunk took before it ran out goes back at once.
    if (status == LUA_ERRMEM)
        lua_gc(L, LUA_GCCOLLECT);

    CConsoleLines* console = ScriptConsole();
    if (chunkName) {
        if (status == LUA_OK)
            LogMessage(console, "%s: executed ok", chunkName);
        else if (status == LUA_ERRSYNTAX)
            LogMessage(console, "%s: syntax error", chunkName);
        else if (loaded && status == LUA_ERRRUN)
            LogMessage(console, "%s: unable to run", chunkName);
        if (status != LUA_OK) {
            LogText(console, error.c_str());
            RecordChunkError(std::string(chunkName) + ": " + error);
        }
    } else if (loaded && status != LUA_OK) {
        // Every console line runs as Lua too, so text that does not compile is normal
        // and stays quiet; text that compiled and failed is a script error.
        LogText(console, error.c_str());
    }
    return status;
}

void CScriptHost::SetLuaNumber(const char* name, float value)
{
    if (!name)
        return;
    ProtectedCall(GetState(), [name, value](lua_State* S) {
        lua_pushnumber(S, value);
        lua_setglobal(S, name);
    });
}

float CScriptHost::GetLuaNumber(const char* name)
{
    float value = 0.0f;
    if (!name)
        return value;
    ProtectedCall(GetState(), [name, &value](lua_State* S) {
        lua_getglobal(S, name);
        if (lua_type(S, -1) == LUA_TNUMBER)
            value = static_cast<float>(lua_tonumber(S, -1));
    });
    return value;
}

void CScriptHost::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (code != kMsgConsoleLine || !data)
        return;
    const CommandArgs& args = *static_cast<const CommandArgs*>(data);
    if (args.words.size() >= 2 && args.words[0] == "run") {
        RunFile(scene, args.words[1]);
        return;
    }
    if (args.words.empty())
        return;
    std::string text;
    for (const std::string& word : args.words) {
        text += word;
        text += ' ';
    }
    RunBuffer(scene, text.data(), text.size(), nullptr, "t");
}

void CScriptHost::RunFile(qimScene* scene, const std::string& path)
{
    std::string opened = path;
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream) {
        // The precompiled twin: the text after the last dot gives way to ".luab".
        opened = path.substr(0, path.rfind('.')) + ".luab";
        stream = PackStreamOpen(opened.c_str(), "rb");
    }
    if (!stream) {
        LogMessage(ScriptConsole(), "%s: failed to open", path.c_str());
        // A failure of its own: what the scripts after it then lack is not the cause.
        RecordChunkError(path + ": failed to open");
        return;
    }
    long size = -1;
    if (PackStreamSeek(stream, 0, SEEK_END) == 0)
        size = PackStreamTell(stream);
    PackStreamSeek(stream, 0, SEEK_SET);
    if (size > 0) {
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const std::size_t read = PackStreamRead(buffer.data(), 1, buffer.size(), stream);
        buffer.resize(read);
        const char* mode = EndsWithIgnoringCase(opened, ".luab") ? "b" : "t";
        RunBuffer(scene, buffer.data(), buffer.size(), path.c_str(), mode);
    }
    PackStreamClose(stream);
}
