#pragma once

namespace platform {

// Moves the calling thread to the idle scheduling class, so it runs only when nothing
// else wants the processor. Best effort: false when the system refuses.
bool SetCurrentThreadIdlePriority();

} // namespace platform
