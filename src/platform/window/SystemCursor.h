#pragma once

namespace platform {

// An opaque cursor handle; null for none.
using CursorHandle = void*;

// The system's standard arrow cursor, shared and never freed by the caller; null while
// the window system is not running.
CursorHandle LoadArrowCursor();

} // namespace platform
