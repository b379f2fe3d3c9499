#pragma once
// The program's start: intro film, main window and message loop.

#include "CommandLine.h"

// Exit code when the main window or the device cannot be made.
constexpr int kExitStartFailure = 2;

// The command line's options for the run that follows (before WinMain).
void SetProgramOptions(const ProgramOptions& options);

// Plays the intro film, then runs the program; answers the exit code.
int WinMain(void* instance, const char* commandLine, bool show);
// Builds the loop and the main frame and runs the loop: the exit code of WM_QUIT, or
// kExitStartFailure (reason logged and on standard error) when the window or the
// device cannot be made. With a game to start straight away, the game starts before the
// first frame; a game that cannot go on ends the loop with its failure code, the reason
// on standard error.
int Run(void* instance, const char* commandLine, bool show);
