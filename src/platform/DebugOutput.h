#pragma once

namespace platform {

// Text for an attached debugger: written to standard error unless a handler is set.
void DebugOutput(const char* text);

// Sends debugger text to a handler instead (null restores standard error); returns the
// previous handler. Tests use it to see what was written.
using DebugOutputHandler = void (*)(const char* text);
DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler);

} // namespace platform
