#pragma once

namespace platform {

// Asks the message loop to end with the exit code: posts the window system's quit
// event when its event queue runs, and always raises the quit request below.
void PostQuitMessage(int exitCode);

// Whether a quit was posted, and its exit code; headless loops poll these.
bool QuitRequested();
int QuitExitCode();
// Forgets a posted quit (tests, a new loop).
void ClearQuitRequest();

} // namespace platform
