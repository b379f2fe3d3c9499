#pragma once
#include <cstdint>
#include <string>

// Error-report sections, as bits of the error level.
constexpr int kErrorLevelCode = 0x1;     // the result-code line
constexpr int kErrorLevelSource = 0x2;   // the source lines
constexpr int kErrorLevelExtended = 0x4; // the system's last-error text
constexpr int kDefaultErrorLevel = 7;

void SetErrorLevel(int mask);
int GetErrorLevel();

// printf-style text to the debugger output, cut to 2047 characters.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug-prints the text of the thread's last platform error.
void PrintLastError();

// The text of the thread's last platform error, or "No Error".
std::string LastErrorText();

// Logs a failed call's result code, source position and the last platform error to the
// log console, as far as the error level asks. The three texts may be null and a
// negative line means unknown. Without a log console nothing is written.
void ReportError(int32_t result, const char* file, int line, const char* date, const char* time);
