#pragma once
#include <chrono>

namespace platform {

// Asks the message loop to end with the exit code: posts the window system's quit
// event when its event queue runs, and always raises the quit request below.
void PostQuitMessage(int exitCode);

// Whether a quit was posted, and its exit code; headless loops poll these.
bool QuitRequested();
int QuitExitCode();
// Forgets a posted quit (tests, a new loop).
void ClearQuitRequest();

// SIGINT and SIGTERM ask the program to end as the window system's quit does: the
// message pump closes every window when it next runs. After the first signal both take
// their default action again, so a second one ends a program that does not stop.
// Install before the window system starts.
void InstallQuitSignals();
// After the first SIGINT or SIGTERM the process ends within the grace time with the
// exit code, whatever the main thread does (a script stuck inside a library call): the
// message loop normally ends it before. The program arms it once; tests that raise the
// signals themselves do not.
void ArmQuitDeadline(std::chrono::milliseconds grace, int exitCode);
// Whether such a signal waits for the pump.
bool QuitSignalled();
// Takes a waiting signal (the pump); false when none waits.
bool TakeQuitSignal();

// A posted quit or a waiting signal: long-running work (a script) should stop.
bool QuitPending();

} // namespace platform
