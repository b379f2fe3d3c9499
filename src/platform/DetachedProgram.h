#pragma once
#include <string>
#include <vector>

namespace platform {

// Splits a command line into words at blanks and tabs; a double-quoted stretch belongs
// to its word with the quotes removed, and \" inside it is a literal quote.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts the program argv[0] (looked up in PATH) with the arguments, without a shell and
// without waiting for it; its output goes where ours does. Children started earlier that
// have ended are reaped here. False when nothing was started.
bool StartDetachedProgram(const std::vector<std::string>& argv);

} // namespace platform
