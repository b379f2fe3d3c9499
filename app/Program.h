#pragma once
// The program's start: intro film, main window and message loop.

// Exit code when the main window or the device cannot be made.
constexpr int kExitStartFailure = 2;

// Plays the intro film, then runs the program; answers the exit code.
int WinMain(void* instance, const char* commandLine, bool show);
// Builds the loop and the main frame and runs the loop: the exit code of WM_QUIT, or
// kExitStartFailure (reason logged and on standard error) when the window or the
// device cannot be made.
int Run(void* instance, const char* commandLine, bool show);
