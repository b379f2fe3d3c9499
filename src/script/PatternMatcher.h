#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

// Lua's string patterns, matched with a bound on the work: every few thousand steps the
// budget check runs, which raises a script error when the script's time is up or the
// program is ending. Lua's own matcher runs inside one library call that no instruction
// hook can reach, and a pattern such as ".-.-.-.-b" on a long text takes hours there.
class CPatternMatcher {
public:
    static constexpr int kMaxCaptures = 32;
    static constexpr int kMaxDepth = 200;
    static constexpr int64_t kPositionCapture = -2;
    static constexpr int64_t kUnfinishedCapture = -1;
    // Steps between two budget checks.
    static constexpr uint32_t kCheckInterval = 1u << 14;

    using BudgetCheck = void (*)(lua_State* L);

    CPatternMatcher(lua_State* L, const char* subject, std::size_t subjectLength, const char* pattern,
                    std::size_t patternLength, BudgetCheck check);

    // Where a match that starts at s ends, or null; the captures are kept until Reset.
    const char* Match(const char* s, const char* p);
    void Reset();

    // Pushes the captures of a match from s to e (the whole match when there are none
    // and s is given); answers how many.
    int PushCaptures(const char* s, const char* e);
    // Pushes capture i (the whole match s..e for i 0 without captures).
    void PushCapture(int i, const char* s, const char* e);
    int CaptureCount() const { return m_level; }

    const char* SubjectEnd() const { return m_subjectEnd; }
    const char* PatternEnd() const { return m_patternEnd; }

private:
    struct Capture {
        const char* init = nullptr;
        int64_t length = 0;
    };

    void Step();
    const char* ClassEnd(const char* p) const;
    bool SingleMatch(const char* s, const char* p, const char* ep) const;
    bool MatchBracketClass(int c, const char* p, const char* ec) const;
    const char* MaxExpand(const char* s, const char* p, const char* ep);
    const char* MinExpand(const char* s, const char* p, const char* ep);
    const char* StartCapture(const char* s, const char* p, int64_t what);
    const char* EndCapture(const char* s, const char* p);
    const char* MatchBalance(const char* s, const char* p);
    const char* MatchCapture(const char* s, int l);
    int CaptureToClose() const;

    lua_State* m_L;
    const char* m_subject;
    const char* m_subjectEnd;
    const char* m_patternEnd;
    BudgetCheck m_check;
    int m_depth = kMaxDepth;
    int m_level = 0;
    uint32_t m_steps = 0;
    Capture m_captures[kMaxCaptures];
};

// Puts the bounded string.find, string.match, string.gmatch and string.gsub in place of
// Lua's in the state's string table (and so for the methods of strings).
void RegisterBoundedPatternFunctions(lua_State* L, CPatternMatcher::BudgetCheck check);
