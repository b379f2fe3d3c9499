#pragma once
#include <string>
#include <string_view>

// One line of the script-function reference: the arguments in order (defaults after
// '='), the results, and what the function does.
struct ScriptFunctionDoc {
    const char* name;
    const char* arguments;
    const char* results;
    const char* effect;
};

// The reference line of a function name, or null when the name has none.
const ScriptFunctionDoc* FindScriptFunctionDoc(std::string_view name);

// The reference of every registered function, one line each in registration order, as
// Markdown. A registered name without a reference line shows as undocumented.
std::string ScriptFunctionReferenceText();
