#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "scene/SceneObject.h"

struct lua_State;

// Owns the program's one Lua state. Every console line reaches it: "run <path>" runs a
// script file, any other line runs as Lua text. Only the main thread uses the state.
class CScriptHost : public CSceneObject {
public:
    // Load statuses reported for named chunks (Lua's own codes).
    enum : int { kOk = 0, kRunError = 2, kSyntaxError = 3 };
    // The longest a script may run within one time slice (one frame of the program)
    // before it is stopped with a script error; the frame starts each slice.
    static constexpr int64_t kTimeSliceBudgetMs = 15000;
    static void StartTimeSlice();
    // No budget until the next StartTimeSlice (tools and tests that run no frames).
    static void EndTimeSlices();

    // Failures of named chunks kept for GetChunkErrorAfter.
    static constexpr std::size_t kRecentErrors = 8;
    // What the state may hold at most (the setting ScriptMemoryMB); past it a script gets
    // Lua's "not enough memory" error and the game goes on.
    static constexpr int32_t kDefaultMemoryLimitMB = 256;

    CScriptHost();
    ~CScriptHost() override;

    // Null only when the state could not be made.
    lua_State* GetState() const;

    // Loads and runs a chunk, protected. mode is Lua's: "t" text, "b" precompiled.
    // With a chunk name, logs "<name>: executed ok", ": unable to run" or ": syntax error"
    // and the error's text; without one, a load error is silent and a run error is
    // logged with its text. Returns Lua's status.
    int RunBuffer(qimScene* scene, const char* buffer, std::size_t size, const char* chunkName,
                  const char* mode = "t");

    // How many named chunks have failed so far, and the first failure after a count of
    // them, "<name>: <Lua's message>" (empty when none, or when it is long gone): a
    // caller notes the count, runs its scripts and asks what failed first.
    uint32_t GetChunkErrorCount() const { return m_chunkErrors; }
    std::string GetChunkErrorAfter(uint32_t count) const;
    // The latest kept failure of the script file of that name ("pawn.lua"), in any folder
    // and letter case; empty when none is kept.
    std::string FindChunkError(const std::string& fileName) const;

    // The state's memory limit in megabytes (at least 16; the state's own tables fit).
    void SetMemoryLimitMB(int32_t megabytes);
    std::size_t GetMemoryInUse() const;

    void SetLuaNumber(const char* name, float value);
    // 0 when the global is not a number.
    float GetLuaNumber(const char* name);

    void OnCommand(qimScene* scene, int32_t code, void* data) override;

private:
    // "run <path>": the file through the archives, else its ".luab" twin.
    void RunFile(qimScene* scene, const std::string& path);
    void RecordChunkError(const std::string& text);

    struct MemoryBudget {
        std::size_t used = 0;
        std::size_t limit = 0;
    };
    static void* LimitedAlloc(void* budget, void* block, std::size_t oldSize, std::size_t newSize);

    std::unique_ptr<MemoryBudget> m_memory;
    std::unique_ptr<lua_State*> m_holder;
    std::deque<std::string> m_recentErrors; // the last few failures, oldest first
    uint32_t m_chunkErrors = 0;
};
