#pragma once
#include <cstddef>
#include <deque>
#include <string>

#include "core/Locks.h"

// The console's list of lines, newest first; element 0 is the edit line. The console
// derives from it; LogMessage echoes into it under the log lock, so every other read or
// edit of the list takes LogLock() too (LockLines()).
class CConsoleLines {
public:
    // The list keeps at most this many lines, the edit line included; older lines go.
    static constexpr std::size_t kMaxLines = 4096;

    virtual ~CConsoleLines() = default;
    std::deque<std::string>& Lines() { return m_lines; }
    const std::deque<std::string>& Lines() const { return m_lines; }

    // Holds the log lock while the list is read or edited.
    [[nodiscard]] static CScopedLock LockLines();

private:
    std::deque<std::string> m_lines;
};

// The one lock of the log: formatting, the file append and the console echo.
CCriticalSection& LogLock();

// printf-style message to "log.txt" and the console's line list (console may be null:
// file only). At most 8191 characters of the formatted text are kept.
void LogMessage(CConsoleLines* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same for outside text (script output, file names, network text): never a format.
void LogText(CConsoleLines* console, const char* text);

// The log file, in the working folder. Past kMaxLogFileBytes it is renamed to the old
// log (replacing the one before) and a new one starts, so the two stay bounded.
constexpr const char* kLogFileName = "log.txt";
constexpr const char* kOldLogFileName = "log.old.txt";
constexpr std::size_t kMaxLogFileBytes = 4u << 20;

// Deletes "log.txt" under the log lock, so a new run starts a new log.
void DeleteLogFile();


// The console that reports without a console of their own write to (error reports).
// The engine sets it when its console exists and clears it before the console goes.
void SetLogConsole(CConsoleLines* console);
CConsoleLines* GetLogConsole();
