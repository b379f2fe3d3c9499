/*
 * Puts its own find, match, gmatch and gsub into Lua's string table, built on a backtracking
 * matcher that calls a budget check at intervals as it works. These functions read the arguments
 * and try Match at one subject position after another, with a Reset before each try because
 * captures and depth carry over. Match and its helpers call each other for the rest of the pattern
 * and return the end of the match or null. PushCaptures then reads the capture table the
 * successful try left behind. Malformed patterns leave through luaL_error.
 */
#include "script/PatternMatcher.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cctype>
#include <cstring>

namespace {

constexpr char kEscape = '%';
// A pattern with none of these is plain text, and find then searches for it without the matcher.
constexpr const char* kSpecials = "^$*+?.([%-";

// One check for the whole process, set at registration and handed to each matcher; null means no
// check.
CPatternMatcher::BudgetCheck g_check = nullptr;

// A capital letter inverts its class: %d accepts '7', %D accepts everything but digits. Characters
// that name no class return early and stand for themselves, so %. is a plain dot and the inversion
// does not touch them.
bool MatchClass(int c, int cl)
{
    bool result = false;
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c) != 0; break;
    case 'c': result = std::iscntrl(c) != 0; break;
    case 'd': result = std::isdigit(c) != 0; break;
    case 'g': result = std::isgraph(c) != 0; break;
    case 'l': result = std::islower(c) != 0; break;
    case 'p': result = std::ispunct(c) != 0; break;
    case 's': result = std::isspace(c) != 0; break;
    case 'u': result = std::isupper(c) != 0; break;
    case 'w': result = std::isalnum(c) != 0; break;
    case 'x': result = std::isxdigit(c) != 0; break;
    default: return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// The ctype functions are defined only for 0 to 255 and EOF, so a negative char must not reach
// them; byte ranges also compare correctly this way.
unsigned char Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

} // namespace

// Only pointers are kept. Subject and pattern must outlive the matcher, which the callers ensure
// by holding both strings as arguments or upvalues.
CPatternMatcher::CPatternMatcher(lua_State* L, const char* subject, std::size_t subjectLength, const char* pattern,
                                 std::size_t patternLength, BudgetCheck check)
    : m_L(L), m_subject(subject), m_subjectEnd(subject + subjectLength), m_patternEnd(pattern + patternLength),
      m_check(check)
{
}

// The step count is left alone on purpose of the budget: the work of all start positions adds up
// in one matcher.
void CPatternMatcher::Reset()
{
    m_level = 0;
    m_depth = kMaxDepth;
}

void CPatternMatcher::Step()
{
    if (++m_steps % kCheckInterval == 0 && m_check)
        m_check(m_L);
}

// Returns the place just after one single-character item, where a repeat sign may stand: for "%d+"
// and "[a-z]+" alike that is the '+'.
const char* CPatternMatcher::ClassEnd(const char* p) const
{
    if (*p++ == kEscape) {
        if (p == m_patternEnd)
            luaL_error(m_L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (p[-1] == '[') {
        if (p < m_patternEnd && *p == '^')
            ++p;
        // The body runs before the test, so a ']' right after '[' or '[^' is an ordinary member,
        // as in "[]a]". Reaching the pattern's end goes round once more to raise the error.
        do {
            if (p == m_patternEnd)
                luaL_error(m_L, "malformed pattern (missing ']')");
            // Steps over the escaped character, so "%]" does not close the set.
            if (*(p++) == kEscape && p < m_patternEnd)
                ++p;
        } while (p == m_patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// `p` is at the '[' and `ec` at the closing ']'. A hit returns `sig`, which a leading '^' has
// turned to false.
bool CPatternMatcher::MatchBracketClass(int c, const char* p, const char* ec) const
{
    bool sig = true;
    if (p[1] == '^') {
        sig = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, Byte(p)))
                return sig;
        } else if (p[1] == '-' && p + 2 < ec) {
            // A range needs a character on both sides of the '-' before the ']'; in "[a-]" the '-'
            // is therefore literal. For "[0-9]" and '7' the test is 48 <= 55 <= 57.
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p))
                return sig;
        } else if (Byte(p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool CPatternMatcher::SingleMatch(const char* s, const char* p, const char* ep) const
{
    // No item matches at the subject's end, not even '.'; this also ends the counting loop in
    // MaxExpand.
    if (s >= m_subjectEnd)
        return false;
    const int c = Byte(s);
    switch (*p) {
    case '.': return true;
    case kEscape: return MatchClass(c, Byte(p + 1));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return Byte(p) == c;
    }
}

// `ep` is at the repeat sign, so the rest of the pattern starts at ep + 1. For "a*ab" on "aaab" it
// counts three, fails to find "ab" at offset 3, gives one back and succeeds at offset 2.
const char* CPatternMatcher::MaxExpand(const char* s, const char* p, const char* ep)
{
    std::ptrdiff_t i = 0;
    while (SingleMatch(s + i, p, ep)) {
        Step();
        ++i;
    }
    // Tries the longest first, then one shorter each time.
    while (i >= 0) {
        if (const char* result = Match(s + i, ep + 1))
            return result;
        --i;
    }
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails, so the
// shortest run wins, possibly an empty one.
const char* CPatternMatcher::MinExpand(const char* s, const char* p, const char* ep)
{
    for (;;) {
        if (const char* result = Match(s, ep + 1))
            return result;
        if (!SingleMatch(s, p, ep))
            return nullptr;
        ++s;
    }
}

const char* CPatternMatcher::StartCapture(const char* s, const char* p, int64_t what)
{
    if (m_level >= kMaxCaptures)
        luaL_error(m_L, "too many captures");
    m_captures[m_level].init = s;
    m_captures[m_level].length = what;
    ++m_level;
    const char* result = Match(s, p);
    // Takes the capture back on failure, so the next alternative finds the table as it was.
    if (!result)
        --m_level;
    return result;
}

// Searches from the newest capture down, so the innermost open one closes first: in "((a)b)" the
// first ')' closes the second capture.
int CPatternMatcher::CaptureToClose() const
{
    for (int level = m_level - 1; level >= 0; --level) {
        if (m_captures[level].length == kUnfinishedCapture)
            return level;
    }
    return luaL_error(m_L, "invalid pattern capture");
}

const char* CPatternMatcher::EndCapture(const char* s, const char* p)
{
    const int l = CaptureToClose();
    m_captures[l].length = s - m_captures[l].init;
    const char* result = Match(s, p);
    // Opened again on failure, because backtracking may close the same capture at another place.
    if (!result)
        m_captures[l].length = kUnfinishedCapture;
    return result;
}

// `p` is at the two delimiters after "%b". For "()" on "(a(b)c)d" the depth goes 1, 2, 1, 0 and
// the result points at the 'd'.
const char* CPatternMatcher::MatchBalance(const char* s, const char* p)
{
    if (p >= m_patternEnd - 1)
        luaL_error(m_L, "malformed pattern (missing arguments to '%%b')");
    if (s >= m_subjectEnd || *s != *p)
        return nullptr;
    const char open = *p, close = p[1];
    int depth = 1;
    while (++s < m_subjectEnd) {
        Step();
        // The closing delimiter is tested first, so a pair of equal delimiters ends at the next
        // one instead of nesting.
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* CPatternMatcher::MatchCapture(const char* s, int l)
{
    // Turns the digit into an index: '1' becomes 0. '0' becomes -1 and raises the error, as does a
    // capture that is still open.
    l -= '1';
    if (l < 0 || l >= m_level || m_captures[l].length == kUnfinishedCapture)
        luaL_error(m_L, "invalid capture index %%%d", l + 1);
    const auto length = static_cast<std::size_t>(m_captures[l].length);
    // The remaining length is compared first, which keeps memcmp from reading past the subject.
    if (static_cast<std::size_t>(m_subjectEnd - s) >= length && std::memcmp(m_captures[l].init, s, length) == 0)
        return s + length;
    return nullptr;
}

const char* CPatternMatcher::Match(const char* s, const char* p)
{
    // Counts down nested calls, not characters, and stops deep patterns before the C stack runs
    // out. Every normal exit goes through the increment at the end.
    if (m_depth-- == 0)
        luaL_error(m_L, "pattern too complex");
    Step();
    for (;;) {
        if (p == m_patternEnd)
            break;
        if (*p == '(') {
            // "()" records a position instead of text. StartCapture matches the whole rest of the
            // pattern itself, so nothing is left for this loop.
            s = p + 1 < m_patternEnd && p[1] == ')' ? StartCapture(s, p + 2, kPositionCapture)
                                                    : StartCapture(s, p + 1, kUnfinishedCapture);
            break;
        }
        if (*p == ')') {
            s = EndCapture(s, p + 1);
            break;
        }
        // Only a '$' at the very end is an anchor; elsewhere it falls through to the
        // single-character case and is literal.
        if (*p == '$' && p + 1 == m_patternEnd) {
            s = s == m_subjectEnd ? s : nullptr;
            break;
        }
        if (*p == kEscape && p + 1 < m_patternEnd) {
            const char kind = p[1];
            if (kind == 'b') {
                s = MatchBalance(s, p + 2);
                if (s) {
                    // Skips "%b" and its two delimiters.
                    p += 4;
                    continue;
                }
                break;
            }
            if (kind == 'f') {
                p += 2;
                if (p >= m_patternEnd || *p != '[')
                    luaL_error(m_L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(p);
                // Both ends of the subject count as a zero byte. So "%f[%w]" matches before the
                // 'c' of " cat", and also at offset 0 of "cat". Nothing is consumed: only `p`
                // moves.
                const int previous = s == m_subject ? '\0' : Byte(s - 1);
                const int current = s < m_subjectEnd ? Byte(s) : '\0';
                if (!MatchBracketClass(previous, p, ep - 1) && MatchBracketClass(current, p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = nullptr;
                break;
            }
            if (kind >= '0' && kind <= '9') {
                s = MatchCapture(s, Byte(p + 1));
                if (s) {
                    p += 2;
                    continue;
                }
                break;
            }
        }
        // A single character class and what may follow it.
        const char* ep = ClassEnd(p);
        const char next = ep < m_patternEnd ? *ep : '\0';
        if (!SingleMatch(s, p, ep)) {
            // These three allow zero repeats, so the pattern goes on without the character; '+'
            // needs at least one and fails.
            if (next == '*' || next == '?' || next == '-') {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (next == '?') {
            // Tries with the optional character first and, if the rest then fails, goes on without
            // it.
            if (const char* result = Match(s + 1, ep + 1)) {
                s = result;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (next == '+') {
            // The one required character has matched already, so the rest is the '*' case from the
            // next position.
            s = MaxExpand(s + 1, p, ep);
            break;
        }
        if (next == '*') {
            s = MaxExpand(s, p, ep);
            break;
        }
        if (next == '-') {
            s = MinExpand(s, p, ep);
            break;
        }
        // An item without a repeat sign moves on in the loop, so a long plain pattern uses no
        // extra depth.
        ++s;
        p = ep;
    }
    ++m_depth;
    return s;
}

void CPatternMatcher::PushCapture(int i, const char* s, const char* e)
{
    // With no captures in the pattern, index 0 stands for the whole match s..e; any other index is
    // an error.
    if (i >= m_level) {
        if (i != 0)
            luaL_error(m_L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(m_L, s, static_cast<std::size_t>(e - s));
        return;
    }
    const Capture& capture = m_captures[i];
    if (capture.length == kUnfinishedCapture)
        luaL_error(m_L, "unfinished capture");
    if (capture.length == kPositionCapture)
        lua_pushinteger(m_L, static_cast<lua_Integer>(capture.init - m_subject) + 1);
    else
        lua_pushlstring(m_L, capture.init, static_cast<std::size_t>(capture.length));
}

int CPatternMatcher::PushCaptures(const char* s, const char* e)
{
    // find passes null because it has pushed the positions itself; without captures nothing more
    // is then added. The others get the whole match as one value.
    const int count = m_level == 0 && s ? 1 : m_level;
    luaL_checkstack(m_L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(i, s, e);
    return count;
}

namespace {

// A position argument as Lua's string functions take it: negative counts from the end.
std::size_t RelativePosition(lua_Integer position, std::size_t length)
{
    if (position > 0)
        return static_cast<std::size_t>(position);
    if (position == 0)
        return 1;
    if (position < -static_cast<lua_Integer>(length))
        return 1;
    // The unsigned sum wraps to the right value: with length 5, -1 gives 5 and -4 gives 2.
    // Anything before the start, such as -9, has become 1 above.
    return length + static_cast<std::size_t>(position) + 1;
}

bool HasSpecials(const char* p, std::size_t length)
{
    std::size_t upto = 0;
    do {
        // strpbrk stops at a zero byte, so the pattern is searched piece by piece between its
        // zeros. Lua ends each string with a zero, which bounds the last piece.
        if (std::strpbrk(p + upto, kSpecials))
            return true;
        upto += std::strlen(p + upto) + 1; // a pattern may hold zeros
    } while (upto <= length);
    return false;
}

const char* FindPlain(const char* s, std::size_t ls, const char* p, std::size_t lp)
{
    if (lp == 0)
        return s;
    if (lp > ls)
        return nullptr;
    // Works by lengths, so zero bytes in either string are ordinary data.
    const void* found = memmem(s, ls, p, lp);
    return static_cast<const char*>(found);
}

int FindOrMatch(lua_State* L, bool find)
{
    std::size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const std::size_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    // A start exactly at the end is allowed, since an empty match can still be found there.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !HasSpecials(p, lp))) {
        if (const char* found = FindPlain(s + init, ls - init, p, lp)) {
            lua_pushinteger(L, static_cast<lua_Integer>(found - s) + 1);
            // Lua positions start at 1 and include the last character: "abc" in "xxabc" is at
            // offset 2 and gives 3 and 5.
            lua_pushinteger(L, static_cast<lua_Integer>(found - s + lp));
            return 2;
        }
        luaL_pushfail(L);
        return 1;
    }
    const bool anchor = lp > 0 && *p == '^';
    if (anchor) {
        ++p;
        --lp;
    }
    CPatternMatcher matcher(L, s, ls, p, lp, g_check);
    const char* s1 = s + init;
    // Also tries the subject's end, where an empty match is possible; an anchored pattern gets
    // only the first try.
    do {
        matcher.Reset();
        if (const char* end = matcher.Match(s1, p)) {
            if (find) {
                lua_pushinteger(L, static_cast<lua_Integer>(s1 - s) + 1);
                // No + 1 here: the offset just past the match equals the 1-based position of its
                // last character.
                lua_pushinteger(L, static_cast<lua_Integer>(end - s));
                return matcher.PushCaptures(nullptr, nullptr) + 2;
            }
            return matcher.PushCaptures(s1, end);
        }
    } while (s1++ < matcher.SubjectEnd() && !anchor);
    luaL_pushfail(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindOrMatch(L, false);
}

// The iterator of gmatch: upvalues subject, pattern, next position, end of the last match
// (-1: none).
int GmatchStep(lua_State* L)
{
    std::size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    const auto from = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    const lua_Integer last = lua_tointeger(L, lua_upvalueindex(4));
    // The pattern goes in whole, so a leading '^' is no anchor in gmatch but a literal character.
    CPatternMatcher matcher(L, s, ls, p, lp, g_check);
    for (const char* src = s + from; src <= s + ls; ++src) {
        matcher.Reset();
        const char* end = matcher.Match(src, p);
        // A match that ends where the previous one did is passed over. With "a*" on "ab" the first
        // is "a", the empty one at offset 1 is skipped, and the empty one at offset 2 is returned.
        if (end && end - s != last) {
            lua_pushinteger(L, static_cast<lua_Integer>(end - s));
            // The end of this match is both the next start and the value the next match is
            // compared with.
            lua_copy(L, -1, lua_upvalueindex(3));
            lua_copy(L, -1, lua_upvalueindex(4));
            lua_pop(L, 1);
            return matcher.PushCaptures(src, end);
        }
    }
    return 0;
}

int Gmatch(lua_State* L)
{
    std::size_t ls = 0;
    // Checked here so that a bad argument raises its error at the gmatch call. Numbers are turned
    // into strings in place, so the iterator's upvalues are strings.
    luaL_checklstring(L, 1, &ls);
    luaL_checkstring(L, 2);
    std::size_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init > ls)
        init = ls + 1; // start past the end: nothing is found
    // Leaves just subject and pattern, which with the two integers below make up the four upvalues
    // in the order GmatchStep reads them.
    lua_settop(L, 2);
    lua_pushinteger(L, static_cast<lua_Integer>(init));
    lua_pushinteger(L, -1);
    lua_pushcclosure(L, &GmatchStep, 4);
    return 1;
}

// Adds what replaces the match s..e to the buffer.
void AddReplacement(lua_State* L, CPatternMatcher& matcher, luaL_Buffer& buffer, const char* s, const char* e,
                    int kind)
{
    if (kind == LUA_TNUMBER || kind == LUA_TSTRING) {
        std::size_t length = 0;
        const char* news = lua_tolstring(L, 3, &length);
        const char* end = news + length;
        for (const char* p = news; p < end; ++p) {
            if (*p != kEscape) {
                luaL_addchar(&buffer, *p);
                continue;
            }
            ++p;
            if (p < end && *p == kEscape) {
                luaL_addchar(&buffer, kEscape);
            } else if (p < end && *p == '0') {
                luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
            } else if (p < end && std::isdigit(Byte(p))) {
                // %1 is index 0, which is the whole match when the pattern has no captures.
                matcher.PushCapture(*p - '1', s, e);
                // A position capture is an integer, so a string form is pushed and the original
                // beneath it removed; luaL_addvalue takes the one value on top.
                luaL_tolstring(L, -1, nullptr);
                lua_remove(L, -2);
                luaL_addvalue(&buffer);
            } else {
                luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
            }
        }
        return;
    }
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(L, count, 1);
    } else {
        // A table is looked up by the first capture only, while a function gets all of them.
        matcher.PushCapture(0, s, e);
        lua_gettable(L, 3);
    }
    // nil or false keeps the matched text unchanged; the match still counts.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        luaL_addvalue(&buffer);
    }
}

int Gsub(lua_State* L)
{
    std::size_t ls = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int kind = lua_type(L, 3);
    // The default cannot cut anything short: there is at most one match for each start position,
    // the end included.
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls) + 1);
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                     "string/function/table");
    const bool anchor = lp > 0 && *p == '^';
    if (anchor) {
        ++p;
        --lp;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    CPatternMatcher matcher(L, src, ls, p, lp, g_check);
    const char* lastMatch = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        matcher.Reset();
        const char* e = matcher.Match(src, p);
        // Each round replaces a match, copies one character or stops. "b*" replaced by "-" in
        // "abc" gives "-a-c-" with a count of 3: after the match "b", the empty match at the same
        // end is refused and 'c' is copied.
        if (e && e != lastMatch) {
            ++count;
            AddReplacement(L, matcher, buffer, src, e, kind);
            src = lastMatch = e;
        } else if (src < matcher.SubjectEnd()) {
            luaL_addchar(&buffer, *src++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    // Adds what the loop did not reach, after an anchored try or when the limit stopped it.
    luaL_addlstring(&buffer, src, static_cast<std::size_t>(matcher.SubjectEnd() - src));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, count);
    return 2;
}

} // namespace

void RegisterBoundedPatternFunctions(lua_State* L, CPatternMatcher::BudgetCheck check)
{
    g_check = check;
    lua_getglobal(L, LUA_STRLIBNAME);
    // Without a string table nothing is replaced. Otherwise the four entries are overwritten and
    // the library's other functions stay, so this has to run after the string library is opened.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    static const luaL_Reg functions[] = {
        {"find", &Find}, {"match", &MatchFunction}, {"gmatch", &Gmatch}, {"gsub", &Gsub}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}
