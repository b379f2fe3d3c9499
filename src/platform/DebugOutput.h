#pragma once

namespace platform {

// Text for an attached debugger: written to standard error.
void DebugOutput(const char* text);

} // namespace platform
